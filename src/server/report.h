// Reports (server mode only): named queries the administrator stores in the database (table Reports) with
// their parameters (ReportItems, each with a default value) and the accounts allowed to run them
// (ReportPermissions, one row per account and report; the administrator runs every report). A client
// lists what it may run and runs one by a POST or PATCH whose items are bound, by position, to the
// query's placeholders; the answer is the result as a JSON table, column names first. The query never
// travels in JSON and nothing here writes the tables.
// Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"
#include "http.h"

class ClsReportItem : public ClsDataObject<ClsReportItem> {
public:
    // The stored default of a parameter that always takes the signed-in account's id: the value a client
    // sends in its place is never bound.
    static constexpr const char* s_callerId = "@idUser";

    bool Insert() override { return false; }
    bool Update() const override { return false; }
    bool Delete() override { return false; }

    // "id" and "idReport" equal; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Server mode, step 34 → 35: the table. True for every other step.
    static bool Upgrade(long from, long to);

    long long idReport = 0;
    ClsString name;    // the parameter's label
    ClsString value;   // the stored default, or the value of a run

    static const ClsDataTable<ClsReportItem> s_table;
};

// A report's parameters in id order. A stored value that starts with "SELECT" is run as a query when
// loaded, and the first column of its first row becomes the value (unchanged when it gives none).
class ClsReportItemList : public ClsDataObjectList<ClsReportItem> {
public:
    // Appends the items satisfying where. Always true.
    bool Load(const ClsDataCondition& where);
    bool Load(const ClsDataCondition& where, const ClsString&) override { return Load(where); }
};

class ClsReport : public ClsDataObject<ClsReport> {
public:
    bool Insert() override { return false; }
    bool Update() const override { return false; }
    bool Delete() override { return false; }
    // Reads "items" (in array order, replacing the list) besides id and name. False for no object.
    bool FromJson(const ClsJson& json) override;
    // id, name and items; never the query.
    bool ToJson(ClsJson& json) const override;
    bool operator!=(const ClsReport& other) const;

    // "id" equals, "name" contains; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Server mode, step 34 → 35: the table. True for every other step.
    static bool Upgrade(long from, long to);

    ClsString name;
    ClsString sql;   // "?" placeholders numbered from 0 in order
    ClsReportItemList items;

    static const ClsDataTable<ClsReport> s_table;
};

// Grants of reports to accounts; only the table exists here.
class ClsReportPermission {
public:
    // Server mode, step 47 → 48: the table. True for every other step.
    static bool Upgrade(long from, long to);
};

// The reports the current account may run, by id, each with its items.
class ClsReportSet : public ClsDataObjectSet<ClsReport> {
public:
    // Always true.
    bool Load(const ClsDataCondition& where) override;
    // A POST or PATCH of one report runs it; every other request goes to the generic handling (listing,
    // one report, OPTIONS; changes refused). Always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);

private:
    // The stored query with the items bound by position; stored says which positions take the caller's id.
    bool Run(const ClsReport& report, const ClsReportItemList& stored, ClsHttpResponse& response,
             ClsString& responseBody);
};
