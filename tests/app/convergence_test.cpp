// Seeded random use of one account on three computers against the development server: arrangements and
// playlists made, renamed, given a new key, entries added and removed, records deleted, some of it offline;
// synchronisations in random order, Refresh All Data among them, replies refused, cut short or delayed
// while the user goes on editing. Once every computer has synchronised twice more, the server and every
// installation must hold the same records. CI runs a fixed set of seeds; VELMORA_CONVERGENCE_SEEDS runs
// others by hand ("7", "1,5,9" or "1-200"), VELMORA_CONVERGENCE_STEPS longer runs, and a failure prints
// the seed's story.
#include "syncFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

namespace {

// The seeds given by VELMORA_CONVERGENCE_SEEDS, else the fixed ones.
std::vector<unsigned> Seeds()
{
    std::vector<unsigned> seeds;
    const char* text = std::getenv("VELMORA_CONVERGENCE_SEEDS");
    std::stringstream list(text != nullptr ? text : "");
    for (std::string item; std::getline(list, item, ',');) {
        const size_t dash = item.find('-');
        const unsigned first = static_cast<unsigned>(std::stoul(item.substr(0, dash)));
        const unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(item.substr(dash + 1)));
        for (unsigned seed = first; seed <= last; seed++)
            seeds.push_back(seed);
    }
    if (seeds.empty())
        seeds = {1, 2};
    return seeds;
}

// How many steps a run takes: VELMORA_CONVERGENCE_STEPS, else a count CI runs quickly.
int Steps()
{
    const char* text = std::getenv("VELMORA_CONVERGENCE_STEPS");
    return text != nullptr ? std::atoi(text) : 5;
}

class ConvergenceTest : public SynchronisationTest, public ::testing::WithParamInterface<unsigned> {
protected:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    std::vector<long long> Ids(const char* table)
    {
        std::vector<long long> ids;
        std::stringstream list(Query(std::string("SELECT group_concat(id) FROM (SELECT id FROM ") + table +
                                     " WHERE idUser = " + std::to_string(User()) + " ORDER BY id)"));
        for (std::string id; std::getline(list, id, ',');)
            if (id != "<none>")
                ids.push_back(std::stoll(id));
        return ids;
    }
    // One random edit on the installation in use, told in the story.
    void Edit()
    {
        const std::vector<long long> arrangements = Ids("Arrangements");
        const std::vector<long long> playlists = Ids("Playlists");
        const std::string name = "N" + std::to_string(++m_names);
        int kind = Pick(9);
        if ((kind >= 1 && kind <= 4 && arrangements.empty()) || (kind >= 6 && playlists.empty()))
            kind = kind <= 4 ? 0 : 5;
        const long long arrangement = arrangements.empty() ? 0 : arrangements[Pick(static_cast<int>(arrangements.size()))];
        const long long playlist = playlists.empty() ? 0 : playlists[Pick(static_cast<int>(playlists.size()))];
        switch (kind) {
        case 0:
            m_story << " make arrangement " << MakeArrangement(name.c_str()) << ";";
            return;
        case 1:
        case 2:
            m_story << " rename " << arrangement << " " << name << ";";
            Rename(arrangement, name.c_str());
            return;
        case 3: {
            const int key = Pick(5) - 2;
            m_story << " key " << key << " on " << arrangement << ";";
            EditArrangement(arrangement, [&](ClsArrangement& edited) { edited.pitchChange = key; });
            return;
        }
        case 4:
            m_story << " delete arrangement " << arrangement << ";";
            DeleteRecord(ClsChange::s_table_arrangements, arrangement);
            return;
        case 5: {
            std::vector<long long> entries;
            for (int i = Pick(3); i > 0 && !arrangements.empty(); i--)
                entries.push_back(arrangements[Pick(static_cast<int>(arrangements.size()))]);
            m_story << " make playlist " << MakePlaylist(name.c_str(), entries) << " of " << entries.size() << ";";
            return;
        }
        case 6:
            m_story << " rename playlist " << playlist << " " << name << ";";
            EditPlaylist(playlist, [&](ClsPlaylist& edited) { edited.name = name.c_str(); });
            return;
        case 7:
            if (arrangements.empty() || Pick(2) == 0) {
                m_story << " drop first entry of " << playlist << ";";
                EditPlaylist(playlist, [](ClsPlaylist& edited) { edited.m_items.Remove(edited.m_items.GetHead()); });
            } else {
                m_story << " add " << arrangement << " to " << playlist << ";";
                EditPlaylist(playlist, [&](ClsPlaylist& edited) {
                    ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
                    item->idArrangement = arrangement;
                    edited.m_items.AddTail(item);
                });
            }
            return;
        default:
            m_story << " delete playlist " << playlist << ";";
            DeleteRecord(ClsChange::s_table_playlists, playlist);
            return;
        }
    }
    // One synchronisation of the installation in use, its reply refused, cut short (the server has the
    // changes, the installation never hears so) or delayed while the user edits on, or none at all.
    void Synchronise()
    {
        switch (Pick(6)) {
        case 0:
            m_story << " refresh all;";
            RefreshAll();
            return;
        case 1:
        case 2:
            m_story << " sync;";
            SyncNow();
            return;
        case 3:
        case 4: {
            const bool delayed = Pick(3) == 0;
            const char* fault = delayed ? "/changes/ delay=300\n" : Pick(2) == 0 ? "/changes/ status=500\n" : "/changes/ cut=20\n";
            m_story << " sync with " << fault << ";";
            m_server.SetFaults(fault);
            const size_t patches = Patches();
            OnApp([] { Manager()->SyncChanges(false, true); });
            if (delayed) {
                ASSERT_TRUE(PumpUntil([&] { return Patches() > patches; }));
                Edit();
            }
            ASSERT_TRUE(Settle());
            m_server.SetFaults("");
            return;
        }
        default:
            m_story << " no sync;";
            return;
        }
    }

    std::mt19937 m_random {GetParam()};
    std::ostringstream m_story;
    int m_names = 0;
};

TEST_P(ConvergenceTest, EverySideEndsAlikeOnceAllHaveSynchronised)
{
    TestClock clock;
    const std::vector<TempFolder*> computers {&m_first, &m_second, &m_third};
    for (TempFolder* computer : computers) {
        StartIn(*computer, true);
        SignInThroughTheForm();
    }
    for (int step = 0, steps = Steps(); step < steps; step++) {
        const int computer = Pick(3);
        const bool online = Pick(4) != 0;
        m_story << "\n" << (online ? "computer " : "offline computer ") << computer << ":";
        StartIn(*computers[computer], online);
        for (int edits = 1 + Pick(3); edits > 0; edits--)
            Edit();
        clock.Advance(1000 + Pick(2000));
        if (online)
            Synchronise();
        ASSERT_FALSE(HasFatalFailure()) << m_story.str();
    }
    // Everyone synchronises in turn, the first two once more: every change is then on the server after the
    // last one's turn, and on every computer after the second round.
    std::vector<std::string> states(computers.size());
    for (const size_t computer : {0, 1, 2, 0, 1}) {
        StartIn(*computers[computer], true);
        SyncNow();
        states[computer] = State();
    }
    const std::string server = ServerState(User());
    for (size_t i = 0; i < states.size(); i++)
        EXPECT_EQ(states[i], server) << "computer " << i << ", seed " << GetParam() << m_story.str();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceTest, ::testing::ValuesIn(Seeds()));

} // namespace
