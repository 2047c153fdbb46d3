// Brings client.db from the schema version in the setting "version" to the final version, one version
// per pass, each table's step in a fixed order, then switches foreign keys on, consolidates the change log
// and runs the optimiser. Application loop thread, before anything else uses the database.
#pragma once

#include "string2.h"

#include <cstddef>

constexpr long s_final_schema_version = 69;

// Every pass runs in one transaction: it completes with its "version" or leaves the file as it was.
// Foreign keys are off for the whole run. False with the failure text in `error`; success empties it.
bool UpgradeDatabase(ClsString& error);
// The passes only, up to version `last` (at most the final version), without the closing statements.
// Databases frozen at an earlier version are made with it.
bool UpgradeDatabaseTo(long last, ClsString& error);
// Consolidates the change log with the cut-off advanced by one day, then runs the optimiser.
bool DailyDatabase(ClsString& error);

// One table's schema step from one version to the next, as a pass runs it; words name the table in the
// failure message.
struct ClsUpgradeStep {
    const char* words;
    bool (*step)(long from, long to);
};

// The steps of the tables that only the server has and whose record classes live in the server library.
// Server-mode passes run them after the record classes' own steps (no other table refers to theirs). The
// server library hands them in (RegisterServerTables) before it upgrades a database. Main thread, before any
// upgrade; steps must outlive every later upgrade.
void SetServerUpgradeSteps(const ClsUpgradeStep* steps, std::size_t count);
