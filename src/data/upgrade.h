// Brings client.db from the schema version in the setting "version" to the final version, one version
// per pass, each table's step in a fixed order, then switches foreign keys on, consolidates the change log
// and runs the optimiser. Application loop thread, before anything else uses the database.
#pragma once

#include "string2.h"

constexpr long s_final_schema_version = 69;

// Every pass runs in one transaction: it completes with its "version" or leaves the file as it was.
// Foreign keys are off for the whole run. False with the failure text in `error`; success empties it.
bool UpgradeDatabase(ClsString& error);
// The passes only, up to version `last` (at most the final version), without the closing statements.
// Databases frozen at an earlier version are made with it.
bool UpgradeDatabaseTo(long last, ClsString& error);
// Consolidates the change log with the cut-off advanced by one day, then runs the optimiser.
bool DailyDatabase(ClsString& error);
