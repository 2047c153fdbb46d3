// Shared by the application-object tests with and without windows: a data folder of its own
// (XDG_DATA_HOME in a temporary folder, taken in by SetApplicationFolders) with the application's styles set
// as the shell sets them before the application object exists, files in it, and what the main view's
// sheets say, read on the application thread.
#pragma once

#include "audioTestUnits.h"
#include "playerTestSupport.h"
#include "playingFixture.h"
#include "velmoraApplication.h"
#include "playingFixture.h"
#include "styles.h"
#include "support.h"
#include "settings.h"
#include "view/platform.h"
#include "widgets/messageView.h"
#include "windowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Makes networkAvailable() false while it lives (a routing table that does not exist).
class ScopedOffline {
public:
    ScopedOffline() { SetNetworkRouteTable(m_folder.File("route").c_str()); }
    ~ScopedOffline() { SetNetworkRouteTable(nullptr); }
    ScopedOffline(const ScopedOffline&) = delete;
    ScopedOffline& operator=(const ScopedOffline&) = delete;

private:
    TempFolder m_folder;
};

class AppFolder {
public:
    AppFolder()
    {
        SetApplicationFolders();
        setStyles();
    }
    ~AppFolder()
    {
        g_directoryData = g_directoryContent = ClsString();
    }

    std::string Data() const { return std::string(g_directoryData); }
    std::string Database() const { return Data() + s_databaseName; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Data() + name, std::ios::binary) << bytes;
    }
    // The names of the data folder's files that begin with prefix, sorted.
    std::vector<std::string> Files(const std::string& prefix) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Data())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TempFolder m_folder;
    ScopedEnvironment m_xdg {"XDG_DATA_HOME", m_folder.Path().string().c_str()};
    // Offline, so the start-up's server requests stay queued and nothing leaves the machine.
    ScopedOffline m_offline;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One sheet over the main view: its title, text and buttons.
struct Sheet {
    std::string title, message;
    std::vector<std::string> buttons;
};

// Application thread: the question sheets over the main view, bottom first.
inline std::vector<Sheet> Sheets(ClsCoreControl& application)
{
    std::vector<Sheet> sheets;
    for (auto* node = application.MainView().GetModals().GetHead(); node != nullptr; node = node->m_next) {
        auto* question = dynamic_cast<ClsQuestionView*>(node->m_value.GetData());
        if (question == nullptr)
            continue;
        Sheet sheet {std::string(question->Title()), std::string(question->Message()), {}};
        for (unsigned long i = 0; i < question->Buttons().GetCount(); i++) {
            const ClsButtonView& button = *question->Buttons()[i].m_pButton;
            sheet.buttons.push_back(std::string(button.Title().Text()));
        }
        sheets.push_back(sheet);
    }
    return sheets;
}

// Application thread: an arrangement of the playing fixture's click song, read from JSON with its states and
// sections given the song (as the loaders do), one slot for each of its first sections (up to count); null
// when the song does not parse.
inline ClsPointer<ClsArrangement> ClickSongArrangement(size_t count = SIZE_MAX)
{
    ClsPointer<ClsSong> song(new ClsSong());
    ClsJsonParser parser;
    ClsJson json;
    ClsString error;
    if (!parser.Parse(playing_fixture::s_song_json, json, error) || !song->FromJson(json))
        return ClsPointer<ClsArrangement>();
    song->states.ForEach([&](ClsState& state) {
        state.song = song.GetData();
        return true;
    });
    ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
    arrangement->idSong = song->m_id;
    arrangement->m_pSong = song;
    for (auto* node = song->sections.GetHead(); node != nullptr && count > 0; node = node->m_next, --count) {
        node->m_value->song = song.GetData();
        ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection());
        slot->m_pSection = node->m_value;
        slot->idSection = node->m_value->m_id;
        slot->m_pArrangement = arrangement.GetData();
        arrangement->m_sections.AddTail(slot);
    }
    return arrangement;
}

// An application object started on its own data folder over the null audio outputs.
class AppTest : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }

    // Starts an application object on the folder; false when its start-up failed.
    bool Start()
    {
        m_app = std::make_unique<ClsVelmoraApplication>();
        return m_app->Init();
    }
    void Stop()
    {
        if (!m_app)
            return;
        m_app->Exit();
        m_app.reset();
    }
    template <class F>
    auto OnApp(F f)
    {
        return RunOnApplication(*m_app, f);
    }
    template <class T>
    T Stored(const char* key, T value)
    {
        return OnApp([&] {
            ClsSettings::GetSingleton()->Get(key, value);
            return value;
        });
    }

    // Starts the click song of the playing fixture on the arrangement player, its tracks written below the
    // data folder; false when it does not play.
    bool PlayClickSong()
    {
        const std::string folder = m_folder.Data() + "audio/Clicks/";
        std::filesystem::create_directories(folder);
        for (const char* file : {"intro.ogg", "verse.ogg", "verse_vocals.ogg", "end.ogg", "bridge.ogg"})
            if (!WriteOggVorbis(folder + file, playing_fixture::ClickTrack(1.0), 2, 44100))
                return false;
        return OnApp([&] {
            m_clickArrangement = ClickSongArrangement(1);
            if (m_clickArrangement.IsNull())
                return false;
            ClsPointer<ClsArrangement>& arrangement = m_clickArrangement;
            ClsPointer<ClsArrangementSection> slot = arrangement->m_sections.GetHead()->m_value;
            ClsString background;
            ClsArrangementPlayer* player = ClsArrangementPlayer::GetSingleton();
            // Started on the player itself, outside the playing panel's queue: the panel would stop a song it
            // does not hold.
            player->SetController(nullptr);
            return player->SetNextSection(arrangement, slot, slot->m_pSection, background, colourRGB(), colourRGB()) &&
                   player->Start();
        });
    }

    AppFolder m_folder;
    ScopedNullOutputs m_outputs;
    std::unique_ptr<ClsVelmoraApplication> m_app;
    ClsPointer<ClsArrangement> m_clickArrangement;
};
