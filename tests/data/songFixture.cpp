// The sample song package and its database (see songFixture.h).
#include "songFixture.h"

#include "arrangement.h"
#include "jsonParser.h"
#include "page.h"
#include "play.h"
#include "playlist.h"
#include "recordset.h"
#include "song.h"
#include "state.h"
#include "transition.h"

#include <algorithm>
#include <cstdio>
#include <vector>

ClsJson ReadJsonFixture(const std::string& name)
{
    std::string text = ReadFileText(std::string(VELMORA_FIXTURES_DIR) + "/" + name);
    EXPECT_FALSE(text.empty()) << name;
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    EXPECT_TRUE(parser.Parse(text.c_str(), json, error)) << name << ": " << static_cast<const char*>(error);
    return json;
}

void ReadSampleSong(ClsSong& song, const char* file)
{
    EXPECT_TRUE(song.FromJson(ReadJsonFixture(file))) << static_cast<const char*>(song.m_error);
}

SongTestDatabase::SongTestDatabase(bool arrangements, long version) : m_arrangements(arrangements)
{
    Run("PRAGMA synchronous = OFF");   // speed only
    // Stand-ins with the columns that the song and arrangement steps and loaders name.
    if (arrangements) {
        Run("CREATE TABLE Users (id INTEGER PRIMARY KEY)");
        Run("CREATE TABLE Changes (id INTEGER PRIMARY KEY,idTable INTEGER NOT NULL,idObject INTEGER NOT NULL,idUser "
            "INTEGER NULL,datetime TEXT NOT NULL,change INTEGER NOT NULL)");
    } else {
        // Songs and Sections do not exist yet at this point; SQLite accepts a foreign key to an
        // absent table when the table is created and needs it only once rows are written.
        Run("CREATE TABLE Arrangements (id INTEGER PRIMARY KEY,idSong INTEGER NOT NULL,idUser INTEGER NULL,FOREIGN "
            "KEY(idSong) REFERENCES Songs(id))");
        Run("CREATE TABLE ArrangementSections (id INTEGER PRIMARY KEY,idArrangement INTEGER NOT NULL,idSection "
            "INTEGER NOT NULL,FOREIGN KEY(idArrangement) REFERENCES Arrangements(id),FOREIGN KEY(idSection) "
            "REFERENCES Sections(id))");
        Run("CREATE TABLE Playlists (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL)");
        Run("CREATE TABLE PlaylistItems (id INTEGER PRIMARY KEY,idPlaylist INTEGER NOT NULL,idArrangement INTEGER "
            "NOT NULL)");
    }
    Run("CREATE TABLE Products (id INTEGER PRIMARY KEY)");
    Run("CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,idSong INTEGER NOT NULL)");
    UpgradeTo(version);
    Get().SetClientId(7);
    Get().UseLastIdPointers(false);
}

void SongTestDatabase::UpgradeTo(long version)
{
    // One version at a time goes through all the classes before the next begins, so a step finds
    // the other tables at the same stage. A database built with version 5 and then taken to 69
    // runs 5 to 6 up to 68 to 69; a version already reached runs nothing.
    for (long v = m_version; v < version; ++v) {
        // The order of the classes is part of the step, and the first one to fail keeps the later
        // ones from running in that round.
        bool ok = ClsSong::Upgrade(v, v + 1) && ClsSongFact::Upgrade(v, v + 1) && ClsSection::Upgrade(v, v + 1) &&
                  ClsState::Upgrade(v, v + 1) && ClsRegion::Upgrade(v, v + 1) && ClsPage::Upgrade(v, v + 1) &&
                  ClsTransition::Upgrade(v, v + 1);
        if (m_arrangements)
            ok = ok && ClsArrangement::Upgrade(v, v + 1) && ClsArrangementSection::Upgrade(v, v + 1) &&
                 ClsPlaylist::Upgrade(v, v + 1) && ClsPlaylistItem::Upgrade(v, v + 1) && ClsPlay::Upgrade(v, v + 1);
        EXPECT_TRUE(ok) << "step " << v;
    }
    m_version = version;
}

long long SongTestDatabase::Count(const char* sql) const
{
    ClsRecordset recordset;
    // Stays -1 when the query fails or has no row, which no COUNT can give, so a failed query is
    // not taken for zero.
    long long count = -1;
    EXPECT_TRUE(recordset.Prepare(sql) && recordset.GetNextRow(true) && recordset.GetColumn(0, count)) << sql;
    return count;
}

std::string CanonicalJson(const ClsJson& json)
{
    switch (json.GetType()) {
    case ClsJson::eInteger:
    case ClsJson::eReal: {
        char number[64];
        // Integers and reals share one form, so 2 and 2.0 both become 2, and 17 significant digits
        // keep different doubles apart.
        snprintf(number, sizeof number, "%.17g", json.GetReal());
        return number;
    }
    case ClsJson::eString:
        return "\"" + std::string(json.GetString(true)) + "\"";
    case ClsJson::eBool:
        return json.GetBoolean() ? "true" : "false";
    case ClsJson::eNull:
        return "null";
    case ClsJson::eArray: {
        std::vector<std::string> elements;
        for (unsigned long i = 0; i < json.GetCount(); ++i)
            elements.push_back(CanonicalJson(json[i]));
        // Each element is followed by a comma, also the last: [1,2] becomes [1,2,]. The text is
        // meant for comparison, not for parsing again.
        std::string text = "[";
        for (const std::string& element : elements)
            text += element + ",";
        return text + "]";
    }
    case ClsJson::eObject: {
        std::vector<std::pair<std::string, std::string>> members;
        // The value is const and GetMap hands out a modifiable map, so a copy is walked.
        ClsJson copy(json);
        ClsMap<ClsString, ClsJson>& map = copy.GetMap();
        for (auto* node = map.GetFirst(); node != nullptr; map.GetNext(node)) {
            std::string value = CanonicalJson(node->m_value);
            std::string name = static_cast<const char*>(node->m_key);
            // The name decides at any depth, because nested objects come through here too; under
            // one of these names a value that is no array keeps its ordinary form.
            if ((name == "states" || name == "transitions" || name == "regions") &&
                node->m_value.GetType() == ClsJson::eArray) {
                std::vector<std::string> elements;
                for (unsigned long i = 0; i < node->m_value.GetCount(); ++i)
                    elements.push_back(CanonicalJson(node->m_value[i]));
                // Sorting the finished texts makes the order of arrival irrelevant: [2,1] and
                // [1,2] both end as {set:1,2,}.
                std::sort(elements.begin(), elements.end());
                value = "{set:";
                for (const std::string& element : elements)
                    value += element + ",";
                value += "}";
            }
            members.emplace_back(name, value);
        }
        // Members are sorted by name after their values are complete, so {"b":1,"a":2} gives
        // {"a":2,"b":1,}.
        std::sort(members.begin(), members.end());
        std::string text = "{";
        for (const auto& [name, value] : members)
            text += "\"" + name + "\":" + value + ",";
        return text + "}";
    }
    }
    return "?";
}
