// Shared by the arrangement player, playing list and panel tests: a song of click tracks (intro, verse, end,
// bridge and the talk-over "Soft Break Down") on disk and in memory, arrangements of it, and the real
// arrangement player over a pumped null output, ticked by hand every 100 ms.
#pragma once

#include "arrangementPlayer.h"
#include "audioFiles.h"
#include "jsonParser.h"
#include "multiPlayer.h"
#include "playerTestSupport.h"
#include "settings.h"
#include "support.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace playing_fixture {

constexpr unsigned long s_rate = 44100;
constexpr unsigned long s_tick_frames = s_rate / 10;

const char* const s_song_json = R"json({
  "id": 77, "directory": "Clicks", "title": "Click Song", "composer": "Someone Else", "version": 1, "key": "D",
  "facts": [
    {"id": 1, "idSong": 77, "name": "Writer(s)", "value": "A", "sequence": 1},
    {"id": 2, "idSong": 77, "name": "CCLI", "value": "123", "sequence": 2}
  ],
  "sections": [
    {"id": 401, "idSong": 77, "name": "Intro", "sequence": 1},
    {"id": 402, "idSong": 77, "name": "Verse", "sequence": 2},
    {"id": 403, "idSong": 77, "name": "End", "sequence": 3},
    {"id": 404, "idSong": 77, "name": "Bridge", "sequence": 4},
    {"id": 405, "idSong": 77, "name": "Soft Break Down", "sequence": 5}
  ],
  "states": [
    {"id": 600, "idSong": 77, "name": "Start", "duration": 0.0, "levelAcoustic": 1.0, "regions": [], "pages": null},
    {"id": 601, "idSong": 77, "name": "Intro", "duration": 8.0, "levelAcoustic": 1.0,
     "regions": [{"id": 1, "idState": 601, "type": 1, "filename": "intro.ogg", "offset": 0.0}],
     "pages": [{"id": 1, "idState": 601, "idArrangementSection": null, "lyrics": "Intro page", "offset": 0.0}]},
    {"id": 602, "idSong": 77, "name": "Verse", "duration": 4.0, "levelAcoustic": 1.0,
     "regions": [{"id": 2, "idState": 602, "type": 1, "filename": "verse.ogg", "offset": 0.0},
                 {"id": 3, "idState": 602, "type": 3, "filename": "verse_vocals.ogg", "offset": 0.0}],
     "pages": [{"id": 2, "idState": 602, "idArrangementSection": null, "lyrics": "Verse page", "offset": 0.0}]},
    {"id": 603, "idSong": 77, "name": "End", "duration": 1.0, "levelAcoustic": 1.0,
     "regions": [{"id": 4, "idState": 603, "type": 1, "filename": "end.ogg", "offset": 0.0}],
     "pages": null},
    {"id": 604, "idSong": 77, "name": "Lead-in", "duration": 2.0, "levelAcoustic": 1.0,
     "regions": [{"id": 5, "idState": 604, "type": 1, "filename": "end.ogg", "offset": -5.0}],
     "pages": null},
    {"id": 605, "idSong": 77, "name": "Bridge", "duration": 16.0, "levelAcoustic": 1.0,
     "regions": [{"id": 6, "idState": 605, "type": 1, "filename": "bridge.ogg", "offset": 0.0}],
     "pages": [{"id": 3, "idState": 605, "idArrangementSection": null, "lyrics": "Bridge one", "offset": 0.0},
               {"id": 4, "idState": 605, "idArrangementSection": null, "lyrics": "Bridge two", "offset": 12.0}]},
    {"id": 606, "idSong": 77, "name": "Soft Break Down", "duration": 4.0, "levelAcoustic": 1.0,
     "regions": [{"id": 7, "idState": 606, "type": 1, "filename": "verse.ogg", "offset": 0.0}], "pages": null}
  ],
  "transitions": [
    [1, 600, 401, 601, 1],
    [2, 601, 402, 602, 1],
    [3, 602, 403, 603, 1],
    [4, 600, 403, 604, 1],
    [5, 600, 404, 605, 1],
    [6, 605, 404, 605, 1],
    [7, 602, 401, 601, 1],
    [8, 601, 405, 606, 1],
    [9, 606, 405, 606, 1],
    [10, 606, 402, 602, 1]
  ]
})json";

// A click at the first sample (two of them together stay below the output's limit), then silence, for seconds.
inline std::vector<float> ClickTrack(double seconds)
{
    std::vector<float> samples(static_cast<size_t>(seconds * s_rate) * 2, 0.0f);
    samples[0] = samples[1] = 0.4f;
    return samples;
}

}   // namespace playing_fixture

// The click song read from JSON (its files written to the data folder as Ogg), the tables a play looks up,
// and the real arrangement player over a pumped null output.
class ClickSongFixture : public ::testing::Test {
protected:
    static constexpr unsigned long s_rate = playing_fixture::s_rate;
    static constexpr unsigned long s_tick_frames = playing_fixture::s_tick_frames;

    void SetUp() override
    {
        const std::string folder = m_data.Path().string() + "/Velmora/audio/Clicks/";
        std::filesystem::create_directories(folder);
        for (const auto& [file, seconds] : {std::pair{"intro.ogg", 8.0}, {"verse.ogg", 4.0}, {"verse_vocals.ogg", 4.0},
                                            {"end.ogg", 1.0}, {"bridge.ogg", 16.0}})
            ASSERT_TRUE(WriteOggVorbis(folder + file, playing_fixture::ClickTrack(seconds), 2, s_rate));
        m_database.Run("CREATE TABLE ProductItems (id INTEGER PRIMARY KEY,idProduct INTEGER NOT NULL,idSong INTEGER "
                       "NOT NULL)");
        m_database.Run("CREATE TABLE TransactionItems (id INTEGER PRIMARY KEY,idTransaction,idUser,idProduct,"
                       "idSubscribable,idPlan,externalID,idCurrency,amount,fxRate,datetime)");
        ClsSettings::GetSingleton()->Set("useDoubleBuffer", 0L);
        ClsSettings::GetSingleton()->Set("pitchChoice", -1L);
        ClsMultiPlayer::GetSingleton()->SetTarget(&m_reports, nullptr);
        ClsMultiPlayer::GetSingleton()->SetFadeTime(0.0f);

        m_song = ClsPointer<ClsSong>(new ClsSong());
        ClsJsonParser parser;
        ClsJson json;
        ClsString error;
        ASSERT_TRUE(parser.Parse(playing_fixture::s_song_json, json, error)) << static_cast<const char*>(error);
        ASSERT_TRUE(m_song->FromJson(json)) << static_cast<const char*>(m_song->m_error);
        // The loaders give states and sections their song; a song read from JSON alone does not.
        m_song->states.ForEach([&](ClsState& state) {
            state.song = m_song.GetData();
            return true;
        });
        for (auto* node = m_song->sections.GetHead(); node != nullptr; node = node->m_next)
            node->m_value->song = m_song.GetData();
        m_player = ClsArrangementPlayer::GetSingleton();
    }
    void TearDown() override
    {
        ClsArrangementPlayer::Free();
        ClsMultiPlayer::Free();
        ClsSettings::Free();
    }

    // The song's section of that name, or null.
    ClsPointer<ClsSection> Section(const char* name)
    {
        for (auto* node = m_song->sections.GetHead(); node != nullptr; node = node->m_next) {
            if (node->m_value->name == name)
                return node->m_value;
        }
        return ClsPointer<ClsSection>();
    }
    // An arrangement of the song playing the named sections in order, with tempo change in percent.
    ClsPointer<ClsArrangement> Arrangement(std::initializer_list<const char*> sections, long tempo = 0)
    {
        ClsPointer<ClsArrangement> arrangement(new ClsArrangement());
        arrangement->idSong = m_song->m_id;
        arrangement->tempoChange = tempo;
        arrangement->m_pSong = m_song;
        for (const char* name : sections) {
            ClsPointer<ClsArrangementSection> slot(new ClsArrangementSection());
            slot->m_pSection = Section(name);
            slot->idSection = slot->m_pSection->m_id;
            slot->m_pArrangement = arrangement.GetData();
            arrangement->m_sections.AddTail(slot);
        }
        return arrangement;
    }
    // Pumps 100 ms of audio and ticks the player, for seconds; the left channel of what was rendered is
    // appended to heard when given.
    void Pump(double seconds, std::vector<float>* heard = nullptr)
    {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
            std::vector<float> frames = PumpPaced(player->GetOutput(), s_tick_frames,
                                                  [&](unsigned long block) { return player->isPrefetched(block); });
            if (heard != nullptr) {
                for (size_t f = 0; f < s_tick_frames; ++f)
                    heard->push_back(frames[2 * f]);
            }
            m_player->OnMessage(0, nullptr);
        }
    }

    TempFolder m_data;
    ScopedEnvironment m_xdg {"XDG_DATA_HOME", m_data.Path().string().c_str()};
    TestDatabase m_database;
    ScopedNullOutputs m_outputs;
    RecordingReportTarget m_reports;
    ClsPointer<ClsSong> m_song;
    ClsArrangementPlayer* m_player = nullptr;
};

// For the playing list and panel: arrangements keep the talk-over section as unused.
class PlayingSongFixture : public ClickSongFixture {
protected:
    // An arrangement of the song playing the named sections; the talk-over section is left unused.
    ClsPointer<ClsArrangement> Arrangement(std::initializer_list<const char*> sections, long tempo = 0)
    {
        ClsPointer<ClsArrangement> arrangement = ClickSongFixture::Arrangement(sections, tempo);
        arrangement->m_unused_sections.AddTail(Section("Soft Break Down"));
        return arrangement;
    }
};
