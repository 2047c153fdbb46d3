// Store pages, sections and rows (see storePage.h).
#include "storePage.h"

// Loads a whole page tree with one query per level and joins the levels in memory. A loader reads
// its own objects first, then the level below with a condition that wraps its own as a subquery,
// and files each child under its parent by id. The page loader goes through the section list's
// loader, which goes on to the rows, so one call fills all three levels. The tables map members to
// columns; the child lists stand outside them, and the ToJson overrides add them to the output.
const ClsDataTable<ClsStoreRow> ClsStoreRow::s_table("StoreRows", {
    {"idStoreSection", &ClsStoreRow::idStoreSection},
    {"sequence", &ClsStoreRow::sequence, eFieldInteger},
    {"text", &ClsStoreRow::text},
    {"detailText", &ClsStoreRow::detailText},
    {"idStorePage", &ClsStoreRow::idStorePage, eFieldNullable},
    {"idProduct", &ClsStoreRow::idProduct, eFieldNullable},
});

const ClsDataTable<ClsStoreSection> ClsStoreSection::s_table("StoreSections", {
    {"idStorePage", &ClsStoreSection::idStorePage},
    {"sequence", &ClsStoreSection::sequence, eFieldInteger},
    {"header", &ClsStoreSection::header},
    {"footer", &ClsStoreSection::footer},
});

const ClsDataTable<ClsStorePage> ClsStorePage::s_table("StorePages", {
    {"title", &ClsStorePage::title},
});

namespace {

// Appends each loaded child, in list order, to the child list that childrenOf finds for its parent id;
// a child whose parent is not loaded is dropped.
template <class Child, class ChildrenOf>
void Attach(const ClsDataObjectList<Child>& loaded, long long Child::*parentId, ChildrenOf childrenOf)
{
    // Children are appended in the order they are met, so a query sorted by parent id and then
    // sequence leaves every parent's list in sequence order. Rows loaded as (section 4, sequence
    // 1), (4, 2), (7, 1) give section 4 two rows in that order and section 7 one.
    for (auto* node = loaded.GetHead(); node != nullptr; node = node->m_next) {
        if (node->m_value.IsNull())
            continue;
        if (auto* children = childrenOf((*node->m_value).*parentId))
            children->AddTail(node->m_value);
    }
}

// The rows of the sections that where selects (all rows for an empty one), each appended to its section
// in the index.
bool LoadRows(const ClsDataCondition& where, const ClsMap<long long, ClsStoreSection*>& sections)
{
    ClsStoreRowList rows;
    // An empty condition has no text to put in place of %s, so it is passed on as it is. A
    // condition "id = 7" on sections selects the rows whose idStoreSection is in (SELECT id FROM
    // StoreSections WHERE id = 7). In a page load, where is already such a subquery and is wrapped
    // a second time.
    ClsDataCondition condition =
        where.IsEmpty() ? where : where.Within("idStoreSection IN (SELECT id FROM StoreSections WHERE %s)");
    if (!rows.Load(condition, "idStoreSection, sequence"))
        return false;
    Attach(rows, &ClsStoreRow::idStoreSection, [&](long long id) -> ClsStoreRowList* {
        const auto* node = sections.Lookup(id);
        return node != nullptr ? &node->m_value->rows : nullptr;
    });
    return true;
}

// The children's JSON array; no children give an empty array rather than null, so a client can always
// walk "sections" and "rows".
template <class Collection>
ClsJson ChildrenJson(const Collection& children)
{
    ClsJson json = children.ToJson();
    if (children.IsEmpty())
        json.ChangeType(ClsJson::eArray);
    return json;
}

// Sections by their ids, for the rows to find them.
template <class Collection>
ClsMap<long long, ClsStoreSection*> IndexSections(const Collection& sections)
{
    // The index holds bare pointers into the collection, so it is valid only while the sections
    // live and stay in place. Both loaders build it as a temporary that ends with their LoadRows
    // call.
    ClsMap<long long, ClsStoreSection*> index;
    sections.ForEach([&](ClsStoreSection& section) { return index.Insert(section.m_id, &section); });
    return index;
}

} // namespace

bool ClsStoreRow::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"idStoreSection", ClsFilterForm::eEquals}});
}

bool ClsStoreRow::Upgrade(long from, long to)
{
    if (from != 13 || to != 14)
        return true;
    // The two links are nullable because 0 is stored as NULL: a foreign key exempts NULL, while a
    // stored 0 would count as a reference to a row with id 0.
    return ClsDataExecute({"CREATE TABLE StoreRows (id INTEGER PRIMARY KEY,idStoreSection INTEGER NOT NULL,"
                           "sequence INTEGER NOT NULL,text TEXT NOT NULL,detailText TEXT NOT NULL,"
                           "idStorePage INTEGER NULL,idProduct INTEGER NULL,"
                           "FOREIGN KEY(idStoreSection) REFERENCES StoreSections(id),"
                           "FOREIGN KEY(idStorePage) REFERENCES StorePages(id),"
                           "FOREIGN KEY(idProduct) REFERENCES Products(id))"});
}

// The rows are not in the initialiser list, so the copy starts with an empty list. A new column
// has to be added here and in the assignment, or copies lose its value.
ClsStoreSection::ClsStoreSection(const ClsStoreSection& other)
    : ClsDataObject(other), idStorePage(other.idStorePage), sequence(other.sequence), header(other.header),
      footer(other.footer)
{
}

ClsStoreSection& ClsStoreSection::operator=(const ClsStoreSection& other)
{
    ClsDataObject::operator=(other);
    idStorePage = other.idStorePage;
    sequence = other.sequence;
    header = other.header;
    footer = other.footer;
    return *this;
}

bool ClsStoreSection::ToJson(ClsJson& json) const
{
    // The rows come from memory and are not fetched here: a section that no section loader filled
    // gives an empty array.
    ClsDataObject::ToJson(json);
    json["rows"] = ChildrenJson(rows);
    return true;
}

bool ClsStoreSection::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"idStorePage", ClsFilterForm::eEquals}});
}

bool ClsStoreSection::Upgrade(long from, long to)
{
    if (from != 13 || to != 14)
        return true;
    return ClsDataExecute({"CREATE TABLE StoreSections (id INTEGER PRIMARY KEY,idStorePage INTEGER NOT NULL,"
                           "sequence INTEGER NOT NULL,header TEXT NOT NULL,footer TEXT NOT NULL,"
                           "FOREIGN KEY(idStorePage) REFERENCES StorePages(id))"});
}

bool ClsStoreSectionSet::Load(const ClsDataCondition& where)
{
    // The left side must finish first, since the index points at the sections it loads. When it
    // fails, no row query is sent.
    return ClsDataObjectSet::Load(where) && LoadRows(where, IndexSections(*this));
}

bool ClsStoreSectionList::Load(const ClsDataCondition& where, const ClsString& order)
{
    // The order given by the caller arranges the sections only; the rows have their own fixed
    // order in LoadRows.
    return ClsDataObjectList::Load(where, order) && LoadRows(where, IndexSections(*this));
}

ClsStorePage::ClsStorePage(const ClsStorePage& other) : ClsDataObject(other), title(other.title) {}

ClsStorePage& ClsStorePage::operator=(const ClsStorePage& other)
{
    ClsDataObject::operator=(other);
    title = other.title;
    return *this;
}

bool ClsStorePage::ToJson(ClsJson& json) const
{
    ClsDataObject::ToJson(json);
    json["sections"] = ChildrenJson(sections);
    return true;
}

bool ClsStorePage::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return where.AndParameters(parameters, {{"id", ClsFilterForm::eEquals}, {"title", ClsFilterForm::eContains}});
}

bool ClsStorePage::Upgrade(long from, long to)
{
    if (from != 13 || to != 14)
        return true;
    return ClsDataExecute({"CREATE TABLE StorePages (id INTEGER PRIMARY KEY,title TEXT NOT NULL)"});
}

bool ClsStorePageSet::Load(const ClsDataCondition& where)
{
    if (!ClsDataObjectSet::Load(where))
        return false;
    ClsStoreSectionList sections;
    ClsDataCondition condition =
        where.IsEmpty() ? where : where.Within("idStorePage IN (SELECT id FROM StorePages WHERE %s)");
    // Loading through ClsStoreSectionList brings each section's rows along, and sorting by page
    // before sequence gives Attach each page's sections in their final order.
    if (!sections.Load(condition, "idStorePage, sequence"))
        return false;
    Attach(sections, &ClsStoreSection::idStorePage, [&](long long id) -> ClsStoreSectionList* {
        // An entry of the set may hold no object, so both the node and its value are tested before
        // the page's list is taken.
        auto* node = Lookup(id);
        return node != nullptr && !node->m_value.IsNull() ? &node->m_value->sections : nullptr;
    });
    return true;
}
