// Record and collection templates on a real database file, through a small record class declared the way
// every product record class is: synchronisation under each flag set, rights checks, request filters with
// bound values, id look-ups and the JSON of records and collections.
#include "dataObject.h"
#include "jsonParser.h"
#include "support.h"
#include "test_database.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A hymn-board entry: the table-driven record in its shortest form.
class ClsTestItem : public ClsDataObject<ClsTestItem> {
public:
    ClsTestItem() = default;
    ClsTestItem(long long id, const char* itemName, long itemCount = 0) : name(itemName), count(itemCount)
    {
        m_id = id;
    }

    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
    {
        return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals},
                                                {"name", ClsFilterForm::eEquals},
                                                {"text", ClsFilterForm::eContains, "name"},
                                                {"flags", ClsFilterForm::eBitTest, "count"}});
    }

    // Deletion may be refused per record, so the rights check has something to find.
    bool canDelete() const override { return !locked && ClsDataObject::canDelete(); }

    ClsString name;
    long long idParent = 0;
    double amount = 0.0;
    long count = 0;
    ClsDateTime added;
    bool locked = false;

    static const ClsDataTable<ClsTestItem> s_table;
};

const ClsDataTable<ClsTestItem> ClsTestItem::s_table("TestItems", {
    {"name", &ClsTestItem::name},
    {"idParent", &ClsTestItem::idParent, eFieldNullable},
    {"amount", &ClsTestItem::amount},
    {"count", &ClsTestItem::count},
    {"added", &ClsTestItem::added},
});

using ClsTestItemSet = ClsDataObjectSet<ClsTestItem>;
using ClsTestItemList = ClsDataObjectList<ClsTestItem>;
using ClsTestItemArray = ClsDataObjectArray<ClsTestItem>;

// Ids as another installation (the server) hands them out, so they never meet this installation's block.
constexpr long long s_server_block = 9LL << 32;
long long ServerId(int n) { return s_server_block + n; }

using Rows = std::vector<std::pair<long long, std::string>>;

class DataObjectTest : public ::testing::Test {
protected:
    DataObjectTest()
    {
        db.Run("CREATE TABLE TestItems (id INTEGER PRIMARY KEY,name TEXT NOT NULL,idParent INTEGER NULL,"
               "amount REAL NOT NULL,count INTEGER NOT NULL,added TEXT NOT NULL,"
               "FOREIGN KEY(idParent) REFERENCES TestItems(id))");
        db.Get().SetClientId(7);
        // Each test has a database of its own: counters are looked up there, never kept from an earlier one.
        db.Get().UseLastIdPointers(false);
    }

    // Stores rows directly, bypassing the code under test.
    void Seed(std::initializer_list<ClsTestItem> items)
    {
        for (const ClsTestItem& item : items) {
            ClsTestItem copy(item);
            ASSERT_TRUE(copy.Insert()) << item.name;
        }
    }
    void SeedStandard() { Seed({{ServerId(1), "Amazing Grace"}, {ServerId(2), "Be Thou My Vision"}, {ServerId(3), "Come Thou Fount"}}); }

    // (id, name) of every stored row, by id.
    Rows StoredRows()
    {
        Rows rows;
        ClsRecordset recordset;
        EXPECT_TRUE(recordset.Prepare("SELECT id, name FROM TestItems ORDER BY id"));
        while (recordset.GetNextRow(true)) {
            long long id = 0;
            ClsString name;
            recordset.GetColumn(0, id);
            recordset.GetColumn(1, name);
            rows.emplace_back(id, static_cast<const char*>(name));
        }
        return rows;
    }

    static ClsPointer<ClsTestItem> Item(long long id, const char* name, long count = 0)
    {
        return ClsPointer<ClsTestItem>(new ClsTestItem(id, name, count));
    }

    TestDatabase db;
    LogCapture log;
};

// Names of a set's records, sorted, for order-free comparison.
std::vector<std::string> Names(const ClsTestItemSet& set)
{
    std::vector<std::string> names;
    for (auto* node = set.GetFirst(); node != nullptr; set.GetNext(node))
        names.emplace_back(static_cast<const char*>(node->m_value->name));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(DataObjectTest, GeneratesTheStatementTextsFromTheFields)
{
    const ClsDataTableBase& table = ClsTestItem::s_table;
    EXPECT_STREQ(table.GetSelect(), "SELECT id, name, idParent, amount, count, added FROM TestItems");
    EXPECT_STREQ(table.GetInsert(), "INSERT INTO TestItems(id, name, idParent, amount, count, added) VALUES(?, ?, ?, ?, ?, ?)");
    EXPECT_STREQ(table.GetUpdate(), "UPDATE TestItems SET name = ?, idParent = ?, amount = ?, count = ?, added = ? WHERE id = ?");
}

TEST_F(DataObjectTest, InsertUpdateDeleteAndLoadRoundTripEveryColumn)
{
    ClsTestItem item(0, "Amazing Grace", 3);
    item.amount = 2.5;
    item.added = ClsDateTime(2021, 5, 4, 10, 30, 0);
    ASSERT_TRUE(item.Insert());
    EXPECT_EQ(item.m_id, (7LL << 32) + 1);

    ClsTestItem child(0, "Verse 2");
    child.idParent = item.m_id;
    ASSERT_TRUE(child.Insert());
    EXPECT_EQ(child.m_id, (7LL << 32) + 2);

    // Nullable ids are stored as NULL and dates as their text.
    ClsRecordset raw;
    ASSERT_TRUE(raw.Prepare("SELECT typeof(idParent), added FROM TestItems ORDER BY id") && raw.GetNextRow(false));
    ClsString type, added;
    raw.GetColumn(0, type);
    raw.GetColumn(1, added);
    EXPECT_STREQ(type, "null");
    EXPECT_STREQ(added, "2021-05-04 10:30:00");
    raw.Close();

    ClsTestItemSet set;
    ASSERT_TRUE(set.Load(""));
    ASSERT_EQ(set.GetCount(), 2u);
    ClsPointer<ClsTestItem> loaded = set.Lookup(item.m_id)->m_value;
    EXPECT_FALSE(*loaded != item);
    EXPECT_EQ(set.Lookup(child.m_id)->m_value->idParent, item.m_id);

    item.name = "Amazing Grace (My Chains Are Gone)";
    ASSERT_TRUE(item.Update());
    ClsTestItem unsaved(0, "x");
    EXPECT_FALSE(unsaved.Update());
    ASSERT_TRUE(child.Delete());
    EXPECT_EQ(StoredRows(), Rows({{item.m_id, "Amazing Grace (My Chains Are Gone)"}}));
}

// A record's insert, update and delete statements stay prepared between rows; they must follow schema
// changes, never hold a connection open and never run on a connection they were not made on.
TEST_F(DataObjectTest, KeptStatementsFollowTheSchemaAndTheConnection)
{
    ClsTestItem parent(ServerId(1), "Amazing Grace");
    ClsTestItem child(ServerId(2), "Verse");
    child.idParent = parent.m_id;
    ASSERT_TRUE(parent.Insert() && child.Insert());
    db.Run("ALTER TABLE TestItems ADD COLUMN extra TEXT");
    child.idParent = 0;
    child.name = "Verse 2";
    ASSERT_TRUE(child.Update());
    ASSERT_TRUE(parent.Delete());   // the child no longer points at it
    EXPECT_EQ(StoredRows(), Rows({{child.m_id, "Verse 2"}}));

    // An ordinary statement still open keeps the connection, and the kept ones stay usable meanwhile.
    ClsRecordset open;
    ASSERT_TRUE(open.Prepare("SELECT id FROM TestItems") && open.GetNextRow(false));
    EXPECT_FALSE(db.Get().Disconnect());
    ClsTestItem third(ServerId(3), "Chorus");
    ASSERT_TRUE(third.Insert());
    open.Close();
    ASSERT_TRUE(db.Get().Disconnect());

    ASSERT_TRUE(db.Get().Connect(db.Path().c_str(), 1000));
    ClsTestItem fourth(ServerId(4), "Bridge");
    ASSERT_TRUE(fourth.Insert());
    child.name = "Verse 3";
    ASSERT_TRUE(child.Update());
    ASSERT_TRUE(third.Delete());
    EXPECT_EQ(StoredRows(), Rows({{child.m_id, "Verse 3"}, {fourth.m_id, "Bridge"}}));
}

TEST_F(DataObjectTest, SetSyncFollowsTheFlags)
{
    SeedStandard();
    struct Case {
        int flags;
        Rows expected;
    };
    const long long inserted = (7LL << 32) + 1;
    const Case cases[] = {
        {1, {{inserted, "Doxology"}, {ServerId(1), "Amazing Grace"}, {ServerId(2), "Be Thou My Vision"}, {ServerId(3), "Come Thou Fount"}}},
        {2, {{ServerId(1), "Amazing Grace"}, {ServerId(2), "Be Thou My Vision (Irish)"}, {ServerId(3), "Come Thou Fount"}}},
        {3, {{inserted, "Doxology"}, {ServerId(1), "Amazing Grace"}, {ServerId(2), "Be Thou My Vision (Irish)"}, {ServerId(3), "Come Thou Fount"}}},
        {4, {{ServerId(2), "Be Thou My Vision"}, {ServerId(3), "Come Thou Fount"}}},
        {7, {{inserted, "Doxology"}, {ServerId(2), "Be Thou My Vision (Irish)"}, {ServerId(3), "Come Thou Fount"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(db.Get().BeginTransaction());
        ClsTestItemSet stored;
        ASSERT_TRUE(stored.Load(""));
        ClsTestItemSet incoming;
        incoming.Add(Item(ServerId(2), "Be Thou My Vision (Irish)"));
        incoming.Add(Item(ServerId(3), "Come Thou Fount"));
        incoming.Add(Item(0, "Doxology"));
        EXPECT_TRUE(stored.canSync(incoming, c.flags));
        EXPECT_TRUE(stored.Sync(incoming, c.flags));
        EXPECT_EQ(StoredRows(), c.expected);
        // The stored set still holds what was loaded.
        EXPECT_EQ(Names(stored), std::vector<std::string>({"Amazing Grace", "Be Thou My Vision", "Come Thou Fount"}));
        // Undo, so every case starts from the same rows (and the same next id).
        ASSERT_TRUE(db.Get().Rollback());
        db.Get().SetClientId(7);
    }
}

TEST_F(DataObjectTest, FailedSyncLeavesTheTableAsItWas)
{
    SeedStandard();
    Rows before = StoredRows();
    ClsTestItemSet stored;
    ASSERT_TRUE(stored.Load(""));
    ClsTestItemSet incoming;
    incoming.Add(Item(ServerId(2), "Be Thou My Vision (Irish)"));
    ClsPointer<ClsTestItem> orphan = Item(0, "Orphan");
    orphan->idParent = ServerId(99);   // no such parent: the foreign key refuses the row
    incoming.Add(orphan);
    EXPECT_FALSE(stored.Sync(incoming, eSyncAll));
    EXPECT_EQ(StoredRows(), before);
    // The record whose insert failed has no row, so it has no id either.
    EXPECT_EQ(orphan->m_id, 0);
}

TEST_F(DataObjectTest, SyncOfEqualRecordsWritesNothing)
{
    SeedStandard();
    ClsTestItem inMemory(ServerId(1), "Amazing Grace");
    // The row changes behind the record's back; an equal incoming record must not rewrite it.
    db.Run("UPDATE TestItems SET name = 'Changed elsewhere' WHERE id = 38654705665");
    EXPECT_TRUE(inMemory.Sync(ClsTestItem(ServerId(1), "Amazing Grace")));
    EXPECT_EQ(StoredRows()[0].second, "Changed elsewhere");
    EXPECT_TRUE(inMemory.Sync(ClsTestItem(ServerId(1), "Amazing Grace", 4)));
    EXPECT_EQ(StoredRows()[0].second, "Amazing Grace");
    // The record pattern writes the incoming values and leaves this object as it was.
    EXPECT_EQ(inMemory.count, 0);
}

TEST_F(DataObjectTest, CanSyncAllowsAtMostFiveDeletions)
{
    for (int count : {5, 6}) {
        SCOPED_TRACE(count);
        ClsTestItemSet stored;
        for (int i = 1; i <= count; ++i)
            stored.Add(Item(ServerId(i), "Hymn"));
        ClsTestItemSet empty;
        EXPECT_EQ(stored.canSync(empty, eSyncDelete), count == 5);
        EXPECT_TRUE(stored.canSync(empty, eSyncInsert | eSyncUpdate));
    }
    ClsTestItemSet stored;
    stored.Add(Item(ServerId(1), "Hymn"));
    stored.Lookup(ServerId(1))->m_value->locked = true;
    EXPECT_FALSE(stored.canSync(ClsTestItemSet(), eSyncDelete));
    // The array form deletes without a limit.
    ClsTestItemArray many;
    for (int i = 1; i <= 8; ++i)
        many.Add(Item(ServerId(i), "Hymn"));
    EXPECT_TRUE(many.canSync(ClsTestItemArray()));
}

TEST_F(DataObjectTest, ServerModeRefusesWhatTheClassDoesNotAllow)
{
    ClsTestItem stored(ServerId(1), "Amazing Grace");
    ClsTestItem incoming(ServerId(1), "Amazing Grace (Chris Tomlin)");
    EXPECT_TRUE(stored.canSync(incoming));
    ClsTestItemSet mine, other;
    other.Add(Item(0, "New"));
    {
        struct ServerMode {
            ServerMode() { ClsDataObjectBase::setServer(true); }
            ~ServerMode() { ClsDataObjectBase::setServer(false); }
        } server;
        EXPECT_FALSE(stored.canSync(incoming));
        EXPECT_FALSE(mine.canSync(other, eSyncInsert));
    }
    EXPECT_TRUE(mine.canSync(other, eSyncInsert));
}

TEST_F(DataObjectTest, ListSyncInsertsARecordMetTwiceOnlyOnce)
{
    SeedStandard();
    ClsTestItemList stored;
    ASSERT_TRUE(stored.Load("", "name DESC"));
    ASSERT_EQ(stored.GetCount(), 3u);
    EXPECT_STREQ(stored.GetHead()->m_value->name, "Come Thou Fount");

    ClsTestItemList incoming;
    ClsPointer<ClsTestItem> added = Item(0, "Doxology");
    incoming.AddTail(Item(ServerId(1), "Amazing Grace"));
    incoming.AddTail(added);
    incoming.AddTail(added);
    ASSERT_TRUE(stored.Sync(incoming, eSyncAll));
    EXPECT_EQ(StoredRows(), Rows({{(7LL << 32) + 1, "Doxology"}, {ServerId(1), "Amazing Grace"}}));

    ClsTestItemArray array;
    ASSERT_TRUE(array.Load("", "id"));
    ClsTestItemArray next;
    next.Add(Item(ServerId(1), "Amazing Grace (Chris Tomlin)"));
    ASSERT_TRUE(array.Sync(next));
    EXPECT_EQ(StoredRows(), Rows({{ServerId(1), "Amazing Grace (Chris Tomlin)"}}));
}

// More new records than the stored side holds, each met twice: every one is inserted once beside the
// updated stored row, and a sync of the stored rows against a second load of themselves writes nothing.
TEST_F(DataObjectTest, SyncOfManyNewRecordsMetTwiceInsertsEachOnce)
{
    SeedStandard();
    ClsTestItemList incoming;
    incoming.AddTail(Item(ServerId(1), "Amazing Grace"));
    incoming.AddTail(Item(ServerId(2), "Be Thou My Vision (2)"));
    incoming.AddTail(Item(ServerId(3), "Come Thou Fount"));
    std::vector<ClsPointer<ClsTestItem>> added;
    Rows expected;
    for (int i = 0; i < 40; ++i) {
        std::string name = "New " + std::to_string(i);
        added.push_back(Item(0, name.c_str()));
        expected.emplace_back((7LL << 32) + 1 + i, name);
    }
    expected.insert(expected.end(), {{ServerId(1), "Amazing Grace"}, {ServerId(2), "Be Thou My Vision (2)"},
                                     {ServerId(3), "Come Thou Fount"}});
    for (int round = 0; round < 2; ++round)
        for (const auto& record : added)
            incoming.AddTail(record);

    ClsTestItemList stored;
    ASSERT_TRUE(stored.Load("", "id"));
    ASSERT_TRUE(stored.Sync(incoming, eSyncAll));
    EXPECT_EQ(StoredRows(), expected);

    ClsTestItemSet all, again;
    ASSERT_TRUE(all.Load(""));
    ASSERT_TRUE(again.Load(""));
    ASSERT_TRUE(all.Sync(again, eSyncAll));
    EXPECT_EQ(StoredRows(), expected);
}

TEST_F(DataObjectTest, SetRecordsUnderAnotherKeyThanTheirIdAreStillMatchedById)
{
    SeedStandard();
    ClsTestItemSet stored;
    ASSERT_TRUE(stored.Load(""));
    // Added new (under a temporary key), then stored: its id is no longer the key it sits under.
    ClsPointer<ClsTestItem> added = Item(0, "Doxology");
    ASSERT_TRUE(stored.Add(added));
    ASSERT_TRUE(added->Insert());
    ClsTestItemSet incoming;
    ASSERT_TRUE(incoming.Load(""));
    incoming.Lookup(added->m_id)->m_value->name = "Doxology (Old Hundredth)";
    ASSERT_TRUE(stored.canSync(incoming, eSyncAll));
    ASSERT_TRUE(stored.Sync(incoming, eSyncAll));
    Rows rows = StoredRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], std::make_pair(added->m_id, std::string("Doxology (Old Hundredth)")));

    // A new record without a row yet sits under a temporary key that an incoming temporary id also names:
    // the two are not the same record, so the incoming one is inserted.
    ClsTestItemSet loaded;
    ASSERT_TRUE(loaded.Load(""));
    ASSERT_TRUE(loaded.Add(Item(0, "Be Still")));
    const long long key = db.Get().GetTempId() + 1;
    ClsTestItemSet more;
    ASSERT_TRUE(more.Load(""));
    ASSERT_TRUE(more.Add(Item(key, "Be Still, My Soul")));
    ASSERT_TRUE(loaded.canSync(more, eSyncAll));
    ASSERT_TRUE(loaded.Sync(more, eSyncAll));
    rows = StoredRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].second, "Be Still, My Soul");
}

// A set searched through its own map must meet exactly the records a flat index of it meets, whatever the
// keys: records under other keys than their ids, empty pointers, ids 0, temporary ids resolved (to a record
// of the set or to none) and unresolved, and records inserted after filling.
TEST_F(DataObjectTest, SetLookupsThroughTheMapMatchAnIndexOfTheSameSet)
{
    const long long unresolved = db.Get().GetTempId();
    const long long toRecord = db.Get().GetTempId();
    const long long toNothing = db.Get().GetTempId();
    db.Get().RestoreTempId(toRecord, 3);
    db.Get().RestoreTempId(toNothing, 99);
    const std::vector<long long> ids = {0, 1, 2, 3, 4, unresolved, toRecord, toNothing, 99};
    std::vector<ClsPointer<ClsTestItem>> records;
    for (long long id : ids)
        records.push_back(Item(id, "x"));
    std::mt19937 random(17);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int round = 0; round < 3000; ++round) {
        ClsTestItemSet set;
        const size_t count = pick(6);
        for (size_t i = 0; i < count; ++i) {
            // Mostly under the record's own id, so the map is searched; sometimes elsewhere, or empty.
            ClsPointer<ClsTestItem> record = pick(8) == 0 ? ClsPointer<ClsTestItem>() : records[pick(records.size())];
            long long key = !record.IsNull() && pick(4) != 0 ? record->m_id : ids[pick(ids.size())];
            set.Insert(key, record);
        }
        const ClsMap<long long, ClsPointer<ClsTestItem>>& map = set;
        ClsDataRecords::IdFinder<ClsTestItem> finder;
        ClsDataRecords::IdIndex<ClsTestItem> index;
        ASSERT_TRUE(finder.Fill(map) && index.Fill(map));
        for (int insert = 0; insert < 2; ++insert) {
            for (long long probe : ids)
                ASSERT_EQ(finder.Find(probe), index.Find(probe)) << "round " << round << " probe " << probe;
            ClsTestItem* added = records[pick(records.size())].GetData();
            long long id = ClsDataRecords::MatchId(added->m_id);
            if (id != 0) {
                ASSERT_TRUE(finder.Insert(id, added) && index.Insert(id, added));
            }
        }
    }
}

TEST_F(DataObjectTest, LoadsByIdAndByIds)
{
    SeedStandard();
    ClsTestItemSet set;
    ClsPointer<ClsTestItem> found;
    EXPECT_FALSE(set.LoadById(ServerId(42), found));
    EXPECT_STREQ(set.m_error, "Not Found");
    EXPECT_TRUE(found.IsNull());
    ASSERT_TRUE(set.LoadById(ServerId(2), found));
    EXPECT_STREQ(found->name, "Be Thou My Vision");
    EXPECT_EQ(found, set.Lookup(ServerId(2))->m_value);   // shared, not copied

    ClsTestItemList list;
    EXPECT_FALSE(list.LoadById(ServerId(42), found));
    EXPECT_STREQ(list.m_error, "Not Found");

    ClsList<long long> ids;
    ids.AddTail(ServerId(1));
    ids.AddTail(ServerId(3));
    ClsTestItemSet some;
    ASSERT_TRUE(some.LoadByIds(ids));
    EXPECT_EQ(Names(some), std::vector<std::string>({"Amazing Grace", "Come Thou Fount"}));
    ClsTestItemSet same;
    ASSERT_TRUE(same.LoadByIds(some));
    EXPECT_EQ(Names(same), Names(some));

    // A statement that fails while stepping fails the load.
    ClsTestItemSet failing;
    EXPECT_FALSE(failing.Load("abs(-9223372036854775807 - 1) > 0"));

    // No ids: no query at all, so it succeeds even without a database.
    ASSERT_TRUE(db.Get().Disconnect());
    ClsTestItemSet none;
    EXPECT_TRUE(none.LoadByIds(ClsList<long long>()));
    EXPECT_TRUE(none.LoadByIds(ClsTestItemSet()));
    EXPECT_FALSE(none.Load(""));
}

TEST_F(DataObjectTest, RequestValuesAreBoundNeverWrittenIntoTheStatement)
{
    Seed({{ServerId(1), "1 OR 1=1", 1}, {ServerId(2), "Amazing Grace", 3}, {ServerId(3), "Grace Alone", 4},
          {ServerId(4), "it's \"quoted\" -- ; DROP TABLE TestItems", 0}});
    struct Case {
        std::vector<std::pair<const char*, const char*>> parameters;
        std::vector<std::string> names;
    } const cases[] = {
        {{{"name", "1 OR 1=1"}}, {"1 OR 1=1"}},
        {{{"id", "1 OR 1=1"}}, {}},
        {{{"name", "x' OR '1'='1"}}, {}},
        {{{"name", "it's \"quoted\" -- ; DROP TABLE TestItems"}}, {"it's \"quoted\" -- ; DROP TABLE TestItems"}},
        {{{"text", "Grace"}}, {"Amazing Grace", "Grace Alone"}},
        {{{"text", "Grace"}, {"flags", "1"}}, {"Amazing Grace"}},
        {{{"id", "38654705667"}}, {"Grace Alone"}},
        {{}, {"1 OR 1=1", "Amazing Grace", "Grace Alone", "it's \"quoted\" -- ; DROP TABLE TestItems"}},
    };
    for (const Case& c : cases) {
        ClsList<ClsHttpParameter> parameters;
        for (const auto& [name, value] : c.parameters)
            parameters.AddTail(ClsHttpParameter(name, value));
        ClsTestItemSet set;
        EXPECT_TRUE(set.LoadFromRequest(parameters));
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(set), expected) << (c.parameters.empty() ? "" : c.parameters[0].second);
    }
    EXPECT_EQ(StoredRows().size(), 4u);
}

TEST_F(DataObjectTest, UnknownRequestParameterIsABadRequest)
{
    ClsList<ClsHttpParameter> parameters;
    parameters.AddTail(ClsHttpParameter("name", "Amazing Grace"));
    parameters.AddTail(ClsHttpParameter("order", "name"));
    ClsTestItemSet set;
    EXPECT_FALSE(set.LoadFromRequest(parameters));
    EXPECT_STREQ(set.m_error, "Bad Request");
    ClsTestItemList list;
    EXPECT_FALSE(list.LoadFromRequest(parameters));
    EXPECT_STREQ(list.m_error, "Bad Request");
}

TEST_F(DataObjectTest, RebuildCopiesTheRowsAndAFailedOneStillTurnsForeignKeysBackOn)
{
    SeedStandard();
    EXPECT_FALSE(ClsDataRebuildTable("TestItems", "TempTestItems", "CREATE TABLE TestItems (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
                                     "INSERT INTO TestItems (id, name) SELECT id, title FROM TempTestItems"));
    ClsRecordset pragma;
    long enabled = 0;
    ASSERT_TRUE(pragma.Prepare("PRAGMA foreign_keys") && pragma.GetNextRow(true) && pragma.GetColumn(0, enabled));
    EXPECT_EQ(enabled, 1);

    db.Run("DROP TABLE TestItems");
    db.Run("ALTER TABLE TempTestItems RENAME TO TestItems");
    ASSERT_TRUE(ClsDataRebuildTable("TestItems", "TempTestItems", "CREATE TABLE TestItems (id INTEGER PRIMARY KEY,name TEXT NOT NULL)",
                                    "INSERT INTO TestItems (id, name) SELECT id, name FROM TempTestItems"));
    EXPECT_EQ(StoredRows().size(), 3u);
}

TEST_F(DataObjectTest, ConditionsKeepTheirValuesWhenFramed)
{
    ClsDataCondition where;
    where.And("idUser = 5");
    where.And("name", ClsFilterForm::eContains, "Grace");
    where.And("flags", ClsFilterForm::eBitTest, "2");
    EXPECT_STREQ(where.GetText(), "idUser = 5 AND name LIKE ? AND (flags & ?) <> 0");
    ClsDataCondition framed = where.Within("idSong IN (SELECT id FROM Songs WHERE %s)");
    EXPECT_STREQ(framed.GetText(), "idSong IN (SELECT id FROM Songs WHERE idUser = 5 AND name LIKE ? AND (flags & ?) <> 0)");
    EXPECT_EQ(framed.GetValueCount(), 2u);
}

TEST_F(DataObjectTest, RecordJsonUsesTheColumnNames)
{
    ClsTestItem item(ServerId(1), "Amazing Grace", 3);
    item.amount = 2.5;
    item.added = ClsDateTime(2021, 5, 4, 10, 30, 0);
    ClsJson json;
    ASSERT_TRUE(item.ToJson(json));
    EXPECT_EQ(json["id"].GetInteger(), ServerId(1));
    EXPECT_STREQ(json["name"].GetString(false), "Amazing Grace");
    EXPECT_EQ(json["idParent"].GetType(), ClsJson::eNull);
    EXPECT_EQ(json["amount"].GetReal(), 2.5);
    EXPECT_EQ(json["count"].GetInteger(), 3);
    EXPECT_STREQ(json["added"].GetString(false), "2021-05-04T10:30:00Z");

    ClsTestItem back(42, "stale", 9);
    back.idParent = 5;
    ASSERT_TRUE(back.FromJson(json));
    EXPECT_FALSE(back != item);

    // Every field is overwritten: missing keys give defaults.
    ClsJson sparse;
    sparse["name"] = ClsJson("Doxology");
    ASSERT_TRUE(back.FromJson(sparse));
    EXPECT_EQ(back.m_id, 0);
    EXPECT_EQ(back.count, 0);
    EXPECT_TRUE(back.added.IsNull());

    // A value that is no object is no record.
    EXPECT_FALSE(back.FromJson(ClsJson("Amazing Grace")));
    EXPECT_FALSE(back.FromJson(ClsJson()));
}

TEST_F(DataObjectTest, CollectionJsonRoundTripsAndRefusesWhatIsNoArrayOfRecords)
{
    ClsTestItemSet set;
    set.Add(Item(ServerId(1), "Amazing Grace", 1));
    set.Add(Item(ServerId(2), "Be Thou My Vision", 2));
    ClsJson json = set.ToJson();
    ASSERT_EQ(json.GetType(), ClsJson::eArray);
    ASSERT_EQ(json.GetCount(), 2u);
    ClsTestItemSet back;
    ASSERT_TRUE(back.FromJson(json));
    EXPECT_EQ(Names(back), Names(set));
    EXPECT_EQ(back.Lookup(ServerId(2))->m_value->count, 2);

    EXPECT_EQ(ClsTestItemSet().ToJson().GetType(), ClsJson::eNull);   // an empty collection travels as null

    ClsJson error;
    error["error"] = ClsJson("Session expired");
    ClsJson thirdFails = json;
    thirdFails[2] = ClsJson("not a record");
    struct Case {
        const char* what;
        ClsJson value;
        bool ok;
    } const cases[] = {
        {"null", ClsJson(), true},
        {"error object", error, false},
        {"text", ClsJson("Internal Server Error"), false},
        {"number", ClsJson(404), false},
        {"third element fails", thirdFails, false},
    };
    for (const Case& c : cases) {
        ClsTestItemSet target(set);
        EXPECT_EQ(target.FromJson(c.value), c.ok) << c.what;
        EXPECT_TRUE(target.IsEmpty()) << c.what;
        ClsTestItemList list;
        list.AddTail(Item(ServerId(5), "kept?"));
        EXPECT_EQ(list.FromJson(c.value), c.ok) << c.what;
        EXPECT_TRUE(list.IsEmpty()) << c.what;
    }
}

TEST_F(DataObjectTest, ServerReplyThatIsNoArrayNeverDeletesStoredRows)
{
    SeedStandard();
    Rows before = StoredRows();
    ClsJson error;
    error["error"] = ClsJson("Not signed in");
    for (const ClsJson& reply : {error, ClsJson("Bad Gateway"), ClsJson(0)}) {
        ClsTestItemSet stored;
        ASSERT_TRUE(stored.Load(""));
        EXPECT_FALSE(stored.SyncFromJson(reply, eSyncAll));
        EXPECT_STREQ(stored.m_error, "Bad Request");
        ClsTestItemList list;
        ASSERT_TRUE(list.Load("", ""));
        EXPECT_FALSE(list.SyncFromJson(reply, eSyncDelete));
        EXPECT_EQ(StoredRows(), before);
    }

    // Null is the empty list: the user removed their last rows.
    ClsTestItemSet stored;
    ASSERT_TRUE(stored.Load(""));
    EXPECT_TRUE(stored.SyncFromJson(ClsJson(), eSyncDelete));
    EXPECT_TRUE(StoredRows().empty());
}

namespace {
ClsJson Parse(const char* text)
{
    ClsJsonParser parser;
    ClsJson value;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text, value, error)) << text;
    return value;
}
} // namespace

TEST_F(DataObjectTest, ServerReplyThatWouldDeleteMoreThanFiveRecordsIsRefused)
{
    Seed({{ServerId(1), "Amazing Grace"}, {ServerId(2), "Be Thou My Vision"}, {ServerId(3), "Come Thou Fount"},
          {ServerId(4), "Doxology"}, {ServerId(5), "Eternal Father"}, {ServerId(6), "For All the Saints"}});
    const Rows before = StoredRows();
    struct Case {
        const char* reply;
        int flags;
        bool applied;
        size_t rowsAfter;
    } const cases[] = {
        {"", eSyncAll, false, 6},   // an empty body
        {"{}", eSyncAll, false, 6},
        {"[]", eSyncDelete, false, 6},
        {"null", eSyncInsert | eSyncUpdate, true, 6},   // nothing to delete under these flags
        {"[{\"id\": 38654705665, \"name\": \"Amazing Grace\"}]", eSyncAll, true, 1},   // five deletions pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ClsJson reply = *c.reply == 0 ? ClsJson() : Parse(c.reply);
        ASSERT_TRUE(db.Get().BeginTransaction());
        ClsTestItemSet set;
        ASSERT_TRUE(set.Load(""));
        EXPECT_EQ(set.SyncFromJson(reply, c.flags), c.applied);
        EXPECT_STREQ(set.m_error, c.applied ? "" : "Forbidden");
        EXPECT_EQ(StoredRows().size(), c.rowsAfter);
        ClsTestItemList list;
        ASSERT_TRUE(list.Load("", ""));
        if (!c.applied) {
            EXPECT_FALSE(list.SyncFromJson(reply, c.flags));
        }
        EXPECT_EQ(StoredRows().size(), c.rowsAfter);
        ASSERT_TRUE(db.Get().Rollback());
        EXPECT_EQ(StoredRows(), before);
    }
}

TEST_F(DataObjectTest, LocalInsertAfterARecordOfThisInstallationsBlockArrived)
{
    ClsTestItem local(0, "Amazing Grace");
    ASSERT_TRUE(local.Insert());
    EXPECT_EQ(local.m_id, (7LL << 32) + 1);
    // A restored backup on the server sends back a record this installation made in an earlier life.
    ClsTestItemSet stored;
    ASSERT_TRUE(stored.Load(""));
    ASSERT_TRUE(stored.SyncFromJson(Parse("[{\"id\": 30064771077, \"name\": \"Be Thou My Vision\"}]"),
                                    eSyncInsert | eSyncUpdate));
    EXPECT_TRUE(log.Contains("Warning: another client is using this client id\n"));
    for (long long expected : {(7LL << 32) + 6, (7LL << 32) + 7}) {
        ClsTestItem next(0, "Come Thou Fount");
        ASSERT_TRUE(next.Insert());
        EXPECT_EQ(next.m_id, expected);
    }
    EXPECT_EQ(StoredRows().size(), 4u);
}

TEST_F(DataObjectTest, FailedInsertGivesTheRecordBackItsId)
{
    for (long client : {0L, 7L}) {
        for (bool temporary : {false, true}) {
            SCOPED_TRACE(testing::Message() << "client " << client << (temporary ? ", temporary id" : ", id 0"));
            ASSERT_TRUE(db.Get().SetClientId(client));
            log.Clear();
            const long long given = temporary ? db.Get().GetTempId() : 0;
            ClsTestItem item(given, "Verse 2");
            item.idParent = ServerId(99);   // no such parent: the foreign key refuses the row
            EXPECT_FALSE(item.Insert());
            EXPECT_EQ(item.m_id, given);
            EXPECT_EQ(db.Get().ResolveId(given), given);   // the temporary id names no row

            item.idParent = 0;
            ASSERT_TRUE(item.Insert());
            EXPECT_EQ(ClsDatabase::GetClientIdFromId(item.m_id), client);
            EXPECT_FALSE(log.Contains("another client"));
            if (temporary) {
                EXPECT_EQ(db.Get().GetIdFromTempId(given), item.m_id);
            }
        }
    }
    EXPECT_EQ(StoredRows().size(), 4u);
}

TEST_F(DataObjectTest, SetFromAReplyKeepsEveryNewRecord)
{
    ClsTestItemSet incoming;
    ASSERT_TRUE(incoming.FromJson(Parse("[{\"name\": \"Doxology\"}, {\"id\": 38654705665, \"name\": \"Amazing Grace\"},"
                                        " {\"name\": \"Be Thou My Vision\"}, {\"id\": null, \"name\": \"Come Thou Fount\"}]")));
    EXPECT_EQ(incoming.GetCount(), 4u);
    EXPECT_EQ(incoming.ToJson().GetCount(), 4u);
    ClsTestItemSet stored;
    ASSERT_TRUE(stored.Sync(incoming, eSyncAll));
    // The set's order is its hash order: the three new rows take the block's first three ids in it.
    Rows rows = StoredRows();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> names;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].first, (7LL << 32) + 1 + static_cast<long long>(i));
        names.push_back(rows[i].second);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"Be Thou My Vision", "Come Thou Fount", "Doxology"}));
    EXPECT_EQ(rows[3], std::make_pair(ServerId(1), std::string("Amazing Grace")));
}

TEST_F(DataObjectTest, NewRecordMetTwiceUnderOneTemporaryIdIsInsertedOnce)
{
    const long long temp = db.Get().GetTempId();
    ClsTestItemList stored;
    ClsTestItemList incoming;
    incoming.AddTail(Item(temp, "Doxology"));
    incoming.AddTail(Item(temp, "Doxology (last verse)"));
    ASSERT_TRUE(stored.Sync(incoming, eSyncAll));
    const long long id = db.Get().GetIdFromTempId(temp);
    EXPECT_EQ(StoredRows(), Rows({{id, "Doxology (last verse)"}}));

    // A later synchronisation meets it again under the temporary id: the row it already has is updated.
    ClsTestItemSet loaded;
    ASSERT_TRUE(loaded.Load(""));
    ClsTestItemSet again;
    again.Add(Item(temp, "Doxology (Old Hundredth)"));
    EXPECT_TRUE(loaded.canSync(again, eSyncAll));
    ASSERT_TRUE(loaded.Sync(again, eSyncAll));
    EXPECT_EQ(StoredRows(), Rows({{id, "Doxology (Old Hundredth)"}}));
}
