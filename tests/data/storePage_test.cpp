// Store pages with their sections and rows on a real database: nesting in sequence order, the NULL
// links of rows, request filters and what a page's own operations write.
#include "jsonParser.h"
#include "songFixture.h"
#include "storePage.h"
#include "support.h"
#include "test_database.h"

#include <string>

namespace {

// Stores pages, sections and rows through their own classes and checks what comes back as JSON, as
// filtered sets and after a page's own writes. The fixture builds the tables, the Add helpers
// insert rows with ids chosen by the test, and a load then hangs rows under sections and sections
// under pages. Parents have to be inserted before their children, because foreign keys are
// enforced by the time a test body runs. The objects find the database without being handed it, so
// the helpers can be static.
ClsJson Parse(const char* text)
{
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text, json, error)) << text;
    return json;
}

// Builds a request with a single parameter, so that a match or a refusal can be put down to that
// one key.
ClsList<ClsHttpParameter> Parameters(const char* key, const char* value)
{
    ClsList<ClsHttpParameter> parameters;
    parameters.AddTail(ClsHttpParameter(key, value));
    return parameters;
}

class StorePageTest : public ::testing::Test {
protected:
    StorePageTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only
        db.Run("CREATE TABLE Products (id INTEGER PRIMARY KEY)");
        // Product 40 is the one that row 100 links to in AddStore.
        db.Run("INSERT INTO Products (id) VALUES (40)");
        // The steps run parents first, and && stops at the first that fails, so sections are not
        // created without pages, nor rows without sections.
        EXPECT_TRUE(ClsStorePage::Upgrade(13, 14) && ClsStoreSection::Upgrade(13, 14) && ClsStoreRow::Upgrade(13, 14));
        // SQLite keeps this switch per connection and ignores it inside a transaction, so it is a
        // statement of its own once the tables are there.
        db.Run("PRAGMA foreign_keys = ON");
        db.Get().SetClientId(7);
        db.Get().UseLastIdPointers(false);
    }

    // ASSERT_TRUE needs a void function and leaves only this helper when it fails; the test itself
    // goes on, and its later counts fail too.
    static void AddPage(long long id, const char* title)
    {
        ClsStorePage page;
        page.m_id = id;
        page.title = title;
        ASSERT_TRUE(page.Insert());
    }
    static void AddSection(long long id, long long page, long long sequence, const char* header)
    {
        ClsStoreSection section;
        section.m_id = id;
        section.idStorePage = page;
        section.sequence = sequence;
        section.header = header;
        ASSERT_TRUE(section.Insert());
    }
    // Zero for link or product means no link and is stored as NULL: row 101 reads back with null
    // for both, row 100 with 2 and 40.
    static void AddRow(long long id, long long section, long long sequence, const char* text, long long link = 0,
                       long long product = 0)
    {
        ClsStoreRow row;
        row.m_id = id;
        row.idStoreSection = section;
        row.sequence = sequence;
        row.text = text;
        row.idStorePage = link;
        row.idProduct = product;
        ASSERT_TRUE(row.Insert());
    }

    // Two pages: "Hymns" with sections in reverse sequence and rows out of order, and "Classic Hymns"
    // with one section without rows.
    void AddStore()
    {
        AddPage(1, "Hymns");
        AddPage(2, "xABCy");
        // Ids run against the sequence: section 10 has sequence 2 and section 11 has 1, so an
        // order by id would show up as "Second" before "First".
        AddSection(10, 1, 2, "Second");
        AddSection(11, 1, 1, "First");
        AddSection(12, 2, 0, "Only");
        // Row 100 belongs to page 1 through section 11 but links to page 2, which tells the link
        // apart from the parent. Its sequence 3 also puts it after row 101, although it is
        // inserted first.
        AddRow(100, 11, 3, "c", 2, 40);
        AddRow(101, 11, 1, "a");
        AddRow(102, 10, 0, "z");
    }

    TestDatabase db;
};

TEST_F(StorePageTest, PagesNestTheirSectionsAndRowsInSequenceOrder)
{
    AddStore();
    ClsStorePageSet pages;
    // An empty condition selects all pages.
    ASSERT_TRUE(pages.Load(ClsDataCondition()));
    ASSERT_EQ(pages.GetCount(), 2u);
    ClsJson json;
    ASSERT_TRUE(pages.Lookup(1)->m_value->ToJson(json));
    EXPECT_EQ(CanonicalJson(json),
              CanonicalJson(Parse(R"({"id":1,"title":"Hymns","sections":[
                {"id":11,"idStorePage":1,"sequence":1,"header":"First","footer":"","rows":[
                  {"id":101,"idStoreSection":11,"sequence":1,"text":"a","detailText":"","idStorePage":null,"idProduct":null},
                  {"id":100,"idStoreSection":11,"sequence":3,"text":"c","detailText":"","idStorePage":2,"idProduct":40}]},
                {"id":10,"idStorePage":1,"sequence":2,"header":"Second","footer":"","rows":[
                  {"id":102,"idStoreSection":10,"sequence":0,"text":"z","detailText":"","idStorePage":null,"idProduct":null}]}]})")));
    ASSERT_TRUE(pages.Lookup(2)->m_value->ToJson(json));
    // Section 12 has no rows, and the array is written as empty rather than left out.
    EXPECT_EQ(CanonicalJson(json["sections"][0UL]["rows"]), "[]");

    // A page without sections still carries the array.
    AddPage(3, "Empty");
    ClsStorePageSet empty;
    ASSERT_TRUE(empty.Load("id = 3"));
    ASSERT_TRUE(empty.Lookup(3)->m_value->ToJson(json));
    EXPECT_EQ(CanonicalJson(json["sections"]), "[]");
}

TEST_F(StorePageTest, RequestFiltersSelectPagesWithOnlyTheirOwnChildren)
{
    AddStore();
    ClsStorePageSet pages;
    // The filter matches inside the title: "abc" finds "xABCy" and passes over "Hymns".
    ASSERT_TRUE(pages.LoadFromRequest(Parameters("title", "abc")));   // LIKE ignores ASCII case
    ASSERT_EQ(pages.GetCount(), 1u);
    ClsStorePage& page = *pages.Lookup(2)->m_value;
    ASSERT_EQ(page.sections.GetCount(), 1u);
    // Sections 10 and 11 are in the table too, but belong to a page the filter left out.
    EXPECT_EQ(page.sections.GetHead()->m_value->m_id, 12);

    // A value is bound, never spliced into the SQL.
    ClsStorePageSet injected;
    // As SQL text this would close the condition and make it true for each page. As a bound value
    // it is just a title that no page has, so the load succeeds and finds nothing.
    ASSERT_TRUE(injected.LoadFromRequest(Parameters("title", "') OR 1=1 --")));
    EXPECT_TRUE(injected.IsEmpty());

    ClsStorePageSet refused;
    // A key that is no page filter makes the load fail, unlike a known key without matches, which
    // gives an empty set.
    EXPECT_FALSE(refused.LoadFromRequest(Parameters("sequence", "1")));
    EXPECT_STREQ(refused.m_error, "Bad Request");

    ClsStoreSectionList sections;
    ASSERT_TRUE(sections.LoadFromRequest(Parameters("idStorePage", "1")));
    ASSERT_EQ(sections.GetCount(), 2u);
    unsigned long rows = 0;
    // The running total is above zero from the first section on, whichever comes first: 2 then 3,
    // or 1 then 3. The lambda therefore returns true for both sections.
    sections.ForEach([&](ClsStoreSection& section) { return (rows += section.rows.GetCount()) > 0; });
    EXPECT_EQ(rows, 3u);

    ClsStoreRowSet rowSet;
    ASSERT_TRUE(rowSet.LoadFromRequest(Parameters("idStoreSection", "11")));
    EXPECT_EQ(rowSet.GetCount(), 2u);
    EXPECT_FALSE(ClsStoreRowSet().LoadFromRequest(Parameters("text", "a")));
}

TEST_F(StorePageTest, SectionsAndRowsWhoseParentsAreNotLoadedAreDropped)
{
    AddStore();
    ClsStoreSectionSet sections;
    // No page is loaded here, and section 11 still receives its rows 100 and 101.
    ASSERT_TRUE(sections.Load("id = 11"));
    ASSERT_EQ(sections.GetCount(), 1u);
    EXPECT_EQ(sections.Lookup(11)->m_value->rows.GetCount(), 2u);

    // A row whose section is missing from the loaded sections goes nowhere.
    ClsStorePageSet pages;
    // Section 12 names page 2, which this condition leaves out, so just sections 10 and 11 find
    // their parent.
    ASSERT_TRUE(pages.Load("title = 'Hymns'"));
    ASSERT_EQ(pages.GetCount(), 1u);
    EXPECT_EQ(pages.Lookup(1)->m_value->sections.GetCount(), 2u);
}

TEST_F(StorePageTest, APagesOwnOperationsWriteOnlyItsOwnRow)
{
    ClsStorePage page;
    ASSERT_TRUE(page.FromJson(Parse(R"({"id":5,"title":"New","sections":[{"id":9,"idStorePage":5,"sequence":1,
                                         "header":"h","footer":"f"}]})")));
    // The "sections" array in the JSON is passed over: it reaches neither the object nor, after
    // the insert, the table.
    EXPECT_TRUE(page.sections.IsEmpty());
    ASSERT_TRUE(page.Insert());
    ClsStoreSectionSet sections;
    ASSERT_TRUE(sections.Load(ClsDataCondition()));
    EXPECT_TRUE(sections.IsEmpty());

    ClsStorePage unsaved;
    unsaved.title = "Nothing";
    // This page was never inserted, so there is no row to change and Update reports failure.
    EXPECT_FALSE(unsaved.Update());

    // Copies take the row's fields and leave the children behind.
    AddSection(20, 5, 1, "h");
    ClsStorePageSet pages;
    ASSERT_TRUE(pages.Load("id = 5"));
    ClsStorePage& loaded = *pages.Lookup(5)->m_value;
    ASSERT_EQ(loaded.sections.GetCount(), 1u);
    ClsStorePage copy(loaded);
    EXPECT_EQ(copy.m_id, 5);
    EXPECT_STREQ(copy.title, "New");
    EXPECT_TRUE(copy.sections.IsEmpty());
    ClsStorePage other;
    other = page;
    // Assignment leaves the target's children alone: other has no sections, yet loaded keeps the
    // one it had.
    loaded = other;
    EXPECT_EQ(loaded.sections.GetCount(), 1u);
    // The comparison looks at the page's fields and not its children, since loaded has a section
    // and page has none.
    EXPECT_FALSE(loaded != page);

    // A page that sections still name cannot go.
    EXPECT_FALSE(loaded.Delete());
    ClsStoreSection section;
    // The id alone is enough for Delete to find the row.
    section.m_id = 20;
    ASSERT_TRUE(section.Delete());
    EXPECT_TRUE(loaded.Delete());
}

TEST_F(StorePageTest, ARowWithoutLinksStoresNullsAndReadsZeros)
{
    AddPage(1, "p");
    AddSection(10, 1, 0, "s");
    ClsStoreRow row;
    // One link is null and the other is missing from the JSON; both are read as 0.
    ASSERT_TRUE(row.FromJson(Parse(R"({"id":0,"idStoreSection":10,"sequence":4,"text":"t","detailText":"d",
                                       "idStorePage":null})")));
    EXPECT_EQ(row.idProduct, 0);
    ASSERT_TRUE(row.Insert());
    ClsRecordset stored;
    // The AND gives 1 only if both columns are NULL, so a stored 0 in either would fail the check.
    ASSERT_TRUE(stored.Prepare("SELECT idStorePage IS NULL AND idProduct IS NULL FROM StoreRows") &&
                stored.GetNextRow(true));
    bool nulls = false;
    stored.GetColumn(0, nulls);
    EXPECT_TRUE(nulls);
    ClsStoreRowList rows;
    ASSERT_TRUE(rows.Load(ClsDataCondition(), ClsString()));
    ASSERT_EQ(rows.GetCount(), 1u);
    // The stored NULLs come back as zeros, so the loaded row equals the one that was inserted.
    EXPECT_FALSE(*rows.GetHead()->m_value != row);
}

}
