// The pages of the song store as data (server mode only): a page (ClsStorePage, table StorePages) holds
// sections in sequence order (ClsStoreSection, table StoreSections), and a section rows in sequence order
// (ClsStoreRow, table StoreRows); a row may lead to another page and to a product. A page's JSON nests its
// "sections" and each section's its "rows". Children are loaded with their parents but written only by
// their own operations. Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsStoreRow : public ClsDataObject<ClsStoreRow> {
public:
    // "id" and "idStoreSection" equal; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Step 13 → 14: the table. True for every other step.
    static bool Upgrade(long from, long to);

    long long idStoreSection = 0;   // stored as it is, 0 included
    long long sequence = 0;         // the place within the section
    ClsString text;
    ClsString detailText;
    long long idStorePage = 0;      // a page the row leads to; 0 (none) stored as NULL
    long long idProduct = 0;        // a product the row offers; 0 (none) stored as NULL

    static const ClsDataTable<ClsStoreRow> s_table;
};

class ClsStoreRowSet : public ClsDataObjectSet<ClsStoreRow> {};
class ClsStoreRowList : public ClsDataObjectList<ClsStoreRow> {};

class ClsStoreSection : public ClsDataObject<ClsStoreSection> {
public:
    ClsStoreSection() = default;
    // Copies and assignments take the row's own fields; the rows stay behind (an assigned section keeps
    // the rows it had).
    ClsStoreSection(const ClsStoreSection& other);
    ClsStoreSection& operator=(const ClsStoreSection& other);

    // The row's fields and "rows", the rows' own JSON in list order.
    bool ToJson(ClsJson& json) const override;
    // "id" and "idStorePage" equal; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idStorePage = 0;   // stored as it is, 0 included
    long long sequence = 0;      // the place within the page
    ClsString header;
    ClsString footer;
    ClsStoreRowList rows;        // in sequence order; filled by the section loaders only

    static const ClsDataTable<ClsStoreSection> s_table;
};

// Sections by id, each with its rows. False when a statement fails.
class ClsStoreSectionSet : public ClsDataObjectSet<ClsStoreSection> {
public:
    bool Load(const ClsDataCondition& where) override;
};

// Sections in query order, each with its rows. False when a statement fails.
class ClsStoreSectionList : public ClsDataObjectList<ClsStoreSection> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};

class ClsStorePage : public ClsDataObject<ClsStorePage> {
public:
    ClsStorePage() = default;
    // Copies and assignments take id and title; the sections stay behind (an assigned page keeps the
    // sections it had).
    ClsStorePage(const ClsStorePage& other);
    ClsStorePage& operator=(const ClsStorePage& other);

    // The row's fields and "sections", the sections' own JSON in list order.
    bool ToJson(ClsJson& json) const override;
    // "id" equals, "title" contains (the value's own "%" and "_" match as wildcards); any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString title;
    ClsStoreSectionList sections;   // in sequence order; filled by the page loader only

    static const ClsDataTable<ClsStorePage> s_table;
};

// Pages by id with their sections and rows: three queries in all. False when a statement fails.
class ClsStorePageSet : public ClsDataObjectSet<ClsStorePage> {
public:
    bool Load(const ClsDataCondition& where) override;
};
