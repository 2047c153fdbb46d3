// Installations (ClsClient, table Clients) as registered with the server: a name, the build number and the
// database schema version. The process-wide current client stays blank in the application (id 0, both
// numbers 0); the installation's client id reaches id generation through ClsDatabase::SetClientId.
// Application loop thread only, including the current client; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsClient : public ClsDataObject<ClsClient> {
public:
    bool canInsert() const override { return true; }
    bool canUpdate() const override { return true; }

    // Only the current session's client loads: true on a row.
    bool Load();
    // In a transaction; id 0 lets the database choose the row id, which the client then takes.
    // "Failed to insert client".
    bool Insert() override;
    // False for id 0; "Failed to update client".
    bool Update() const override;
    // In a transaction; "Failed to delete client".
    bool Delete() override;

    // The process-wide current client (never null).
    static ClsClient* GetCurrentClient();
    // 0 makes the current client blank (true); otherwise the client with that id, blank and false when it
    // does not load.
    static bool SetCurrentClient(long long id);
    // "id" equals, "name" contains; other keys are passed over.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString name;
    long buildVersion = 0;      // the application's build number
    long databaseVersion = 0;   // the installation's schema version

    static const ClsDataTable<ClsClient> s_table;
};

class ClsClientSet : public ClsDataObjectSet<ClsClient> {
public:
    // The request key "all" with the value "true" sets all.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;
    // Outside server mode the rows of the condition; in server mode the current session's client, or with
    // all the clients of the current user's sessions. "Failed to load clients".
    bool Load(const ClsDataCondition& where) override;

    bool all = false;
};
