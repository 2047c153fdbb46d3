// The schema upgrade on real files: a new database against the stored structure of the final schema,
// databases frozen at earlier versions with a row in every table, and a pass that fails part-way.
#include "database.h"
#include "recordset.h"
#include "settings.h"
#include "subscription.h"
#include "support.h"
#include "test_database.h"
#include "upgrade.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> Rows(const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    ClsRecordset recordset;
    EXPECT_TRUE(recordset.Prepare(sql.c_str())) << sql;
    while (recordset.GetNextRow(true)) {
        std::vector<std::string> row;
        for (int c = 0; c < recordset.GetColumns(); ++c) {
            ClsString value;
            recordset.GetColumn(c, value);
            row.push_back(recordset.isColumnNull(c) ? "NULL" : static_cast<const char*>(value));
        }
        rows.push_back(row);
    }
    return rows;
}

std::string Joined(const std::vector<std::string>& row)
{
    std::string text;
    for (const std::string& value : row)
        text += (text.empty() ? "" : "|") + value;
    return text;
}

std::vector<std::string> Tables()
{
    std::vector<std::string> names;
    for (const auto& row : Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name"))
        names.push_back(row[0]);
    return names;
}

// Columns, foreign keys and indexes of every table as the pragmas report them: the same structure gives the
// same text however ALTER and RENAME have reshaped the stored CREATE statements.
std::string Structure()
{
    std::string text;
    for (const std::string& table : Tables()) {
        text += "table " + table + "\n";
        for (const auto& row : Rows("SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo('" +
                                    table + "') ORDER BY cid"))
            text += "  column " + Joined(row) + "\n";
        for (const auto& row : Rows("SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM "
                                    "pragma_foreign_key_list('" + table + "') ORDER BY id, seq"))
            text += "  foreign key " + Joined(row) + "\n";
        for (const auto& row : Rows("SELECT l.\"unique\", l.origin, l.partial, group_concat(i.name) FROM "
                                    "pragma_index_list('" + table + "') l, pragma_index_info(l.name) i "
                                    "GROUP BY l.name ORDER BY l.origin, group_concat(i.name)"))
            text += "  index " + Joined(row) + "\n";
    }
    return text;
}

std::string Golden()
{
    return ReadFileText(std::string(VELMORA_FIXTURES_DIR) + "/schema/version69.txt");
}

long Version()
{
    auto rows = Rows("SELECT value FROM Settings WHERE key = 'version'");
    return rows.empty() ? 0 : std::stol(rows[0][0]);
}

// Every foreign key names a table the file holds (never a rebuild's temporary table), apart from the tables
// only the server creates.
void ExpectForeignKeysResolve()
{
    std::vector<std::string> tables = Tables();
    for (const std::string& table : tables) {
        for (const auto& row : Rows("SELECT \"table\" FROM pragma_foreign_key_list('" + table + "')")) {
            bool known = std::find(tables.begin(), tables.end(), row[0]) != tables.end();
            EXPECT_TRUE(known || row[0] == "PaymentMethods")
                << table << " refers to " << row[0];
        }
    }
}

// One row in every table, id 1 wherever there is an id, so each reference finds its row.
void SeedEveryTable()
{
    for (const std::string& table : Tables()) {
        std::string columns, values;
        for (const auto& row : Rows("SELECT name, upper(type) FROM pragma_table_info('" + table + "')")) {
            columns += (columns.empty() ? "" : ",") + row[0];
            bool text = row[1].find("TEXT") != std::string::npos || row[1].find("STRING") != std::string::npos;
            values += std::string(values.empty() ? "" : ",") + (text ? "'x'" : "1");
        }
        if (table == "Settings")
            continue;   // holds "version"
        ClsDatabase::GetSingleton()->ExecuteSQL(
            ("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")").c_str());
    }
}

class UpgradeTest : public ::testing::Test {
protected:
    UpgradeTest() { db.Run("PRAGMA synchronous = OFF"); }   // speed only
    ~UpgradeTest() override { ClsSettings::Free(); }

    TestDatabase db;
};

TEST_F(UpgradeTest, ANewDatabaseReachesTheFinalSchema)
{
    ClsString error("left over");
    ASSERT_TRUE(UpgradeDatabase(error));
    EXPECT_STREQ(error, "");
    EXPECT_EQ(Version(), 69);
    std::string structure = Structure();
    if (std::getenv("VELMORA_WRITE_GOLDEN") != nullptr)
        std::ofstream(std::string(VELMORA_FIXTURES_DIR) + "/schema/version69.txt") << structure;
    EXPECT_EQ(structure, Golden());
    ExpectForeignKeysResolve();
    EXPECT_EQ(Joined(Rows("PRAGMA foreign_keys")[0]), "1");
    EXPECT_EQ(Joined(Rows("PRAGMA legacy_alter_table")[0]), "0");
    EXPECT_EQ(Rows("SELECT * FROM CurrencyGroups").size(), 1u);
    // A second start runs no pass.
    ASSERT_TRUE(UpgradeDatabase(error));
    EXPECT_EQ(Structure(), structure);
}

TEST(UpgradeFrozenTest, FrozenDatabasesKeepTheirRows)
{
    for (long frozen : {17L, 30L, 45L, 52L, 64L, 67L}) {
        SCOPED_TRACE(frozen);
        TestDatabase file;
        file.Run("PRAGMA synchronous = OFF");   // speed only
        ClsSettings::Free();
        id_subscribable_legacy_songs = 0;
        ClsString error;
        ASSERT_TRUE(UpgradeDatabaseTo(frozen, error)) << error;
        ASSERT_EQ(Version(), frozen);
        SeedEveryTable();
        std::vector<std::string> seeded = Tables();
        ClsSettings::Free();
        ASSERT_TRUE(UpgradeDatabase(error)) << error;
        EXPECT_EQ(Version(), 69);
        EXPECT_EQ(Structure(), Golden());
        ExpectForeignKeysResolve();
        // The step from 19 empties the song data of older files: it is downloaded again.
        const std::vector<std::string> songData = {"ArrangementSections", "Arrangements", "Pages", "PlaylistItems",
                                                   "Playlists", "ProductItems", "Products", "Sections", "Songs",
                                                   "States", "Tracks", "Transitions"};
        for (const std::string& table : seeded) {
            if (table == "Settings" || table == "Tracks" || table.rfind("Temp", 0) == 0)
                continue;   // Tracks became Regions; a rebuild's leftover copy may go
            bool emptied = frozen < 20 && std::find(songData.begin(), songData.end(), table) != songData.end();
            EXPECT_EQ(Rows("SELECT count(*) FROM " + table + " WHERE rowid = 1")[0][0], emptied ? "0" : "1") << table;
        }
        ClsSettings::Free();
    }
}

TEST_F(UpgradeTest, AFailedPassLeavesTheFileAsItWasAndASecondRunCompletes)
{
    ClsString error;
    ASSERT_TRUE(UpgradeDatabaseTo(46, error));
    // The pass from 46 creates Subscribables; a table already of that name makes it fail.
    db.Run("CREATE TABLE Subscribables (x INTEGER)");
    std::string before = Structure();
    ClsSettings::Free();
    EXPECT_FALSE(UpgradeDatabase(error));
    EXPECT_STREQ(error, "Failed to upgrade subscribables from 46 to 47\n");
    EXPECT_EQ(Version(), 46);
    long cached = 0;
    EXPECT_TRUE(ClsSettings::GetSingleton()->Get("version", cached));
    EXPECT_EQ(cached, 46);
    EXPECT_EQ(Structure(), before);
    EXPECT_EQ(Joined(Rows("PRAGMA foreign_keys")[0]), "1");

    db.Run("DROP TABLE Subscribables");
    ASSERT_TRUE(UpgradeDatabase(error)) << error;
    EXPECT_EQ(Version(), 69);
    EXPECT_EQ(Structure(), Golden());
}

} // namespace
