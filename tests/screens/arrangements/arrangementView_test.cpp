// The arrangement editor in a started application: the slider labels (a table), the rows of each mode,
// sliders that snap to whole steps and store and log only a real change, failed writes reported while the
// edit stays in memory, the background and its "Use default" row, the name, the play row's refusals, and in
// temporary mode a key change of the arrangement being played heard in the very next block (by frequency)
// and its tempo change applied at once, while an arrangement that is only queued leaves the sound alone.
#include "arrangementView.h"
#include "change.h"
#include "backgroundChoiceView.h"
#include "libraryFixture.h"
#include "multiPlayer.h"
#include "playingListRow.h"
#include "playlist.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ArrangementLabels, TransposeCapoAndTempoLabels)
{
    struct Transpose {
        const char* key;
        long n;
        const char* expected;
    } transposes[] = {
        {"G", 2, "+2 [A]"},   {"G", 0, "Original [G]"}, {"G", -3, "-3 [E]"},  {"F", -3, "-3 [D]"},
        {"Eb", -2, "-2 [Db]"}, {"E", -1, "-1 [D#]"},     {"Bb", 1, "+1 [B]"},  {"Am", 3, "+3 [Cm]"},
        // Keys as odd as a song may carry: none, a letter that names no note, a sharp minor, a slash key.
        {"", 2, "+2 []"},      {"H", 1, "+1 [H]"},        {"C#m", -3, "-3 [A#m]"}, {"Bb/D", -1, "-1 [A/Db]"},
    };
    for (const Transpose& c : transposes)
        EXPECT_EQ(Text(TransposeString(c.key, c.n)), c.expected) << c.key << " " << c.n;

    struct Capo {
        const char* key;
        long pitch, capo;
        const char* expected;
    } capos[] = {
        {"G", 2, 2, "2 [G]"}, {"G", 0, 2, "2 [F]"}, {"D", 0, 0, "0 [D]"}, {"E", -1, 3, "3 [C]"}, {"Eb", 0, 1, "1 [D]"},
        // The sliders' ends: a whole octave down, and up by the largest pitch.
        {"G", -3, 9, "9 [G]"}, {"G", 3, 0, "0 [A#]"}, {"", 3, 9, "9 []"},
    };
    for (const Capo& c : capos)
        EXPECT_EQ(Text(CapoString(c.key, c.pitch, c.capo)), c.expected) << c.key << " " << c.pitch << " " << c.capo;

    struct Tempo {
        long bpm, percent;
        const char* expected;
    } tempos[] = {
        {0, 0, "Original"}, {0, 5, "+5%"}, {0, -10, "-10%"}, {120, 5, "126"}, {90, -5, "86"}, {100, 0, "100"},
    };
    for (const Tempo& c : tempos)
        EXPECT_EQ(Text(tempoString(c.bpm, c.percent)), c.expected) << c.bpm << " " << c.percent;
}

class ArrangementEditorTest : public LibraryTest {
protected:
    static constexpr long long s_own = 5000;

    void SetUp() override
    {
        LibraryTest::SetUp();
        // Backgrounds that are not on disk are asked of a closed port on this machine.
        OnApp([] { return ClsSettings::GetSingleton()->Set("data_host", "127.0.0.1:9"); });
        Store({.id = 1000, .title = "Be Still", .key = "G"});
        StoreOwn(s_own, 1000, "Sunday");
    }
    void TearDown() override
    {
        OnApp([&] {
            m_editor.Free();
            return true;
        });
        LibraryTest::TearDown();
    }

    // The editor on the stored arrangement, stored or temporary, as its openers make it.
    void Open(bool temporary, long long id = s_own)
    {
        OnApp([&] {
            ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(id);
            ClsPointer<ClsChange> change(new ClsChange);
            if (!temporary) {
                change->idTable = 3;
                change->change = 0;
                change->idObject = arrangement->m_id;
                change->idUser = arrangement->idUser;
            }
            m_editor = ClsPointer<ClsArrangementView>(new ClsArrangementView);
            m_editor->SetThis(m_editor);
            m_editor->SetSize(ClsInternalView::s_panel_width, 900);
            return m_editor->Init(arrangement, change, temporary);
        });
    }
    // The tags of the rows, section by section.
    std::vector<std::vector<int>> Tags()
    {
        return OnApp([&] {
            std::vector<std::vector<int>> tags;
            const ClsArray<ClsTableSection>& sections = TablePeek::Sections(*m_editor);
            for (unsigned long s = 0; s < sections.GetCount(); s++) {
                tags.emplace_back();
                for (unsigned long r = 0; r < sections[s].m_rows.GetCount(); r++)
                    tags.back().push_back(sections[s].m_rows[r]->m_tag);
            }
            return tags;
        });
    }
    // Application thread: the first row with the tag.
    template <class Row>
    Row* Find(int tag)
    {
        const ClsArray<ClsTableSection>& sections = TablePeek::Sections(*m_editor);
        for (unsigned long s = 0; s < sections.GetCount(); s++)
            for (unsigned long r = 0; r < sections[s].m_rows.GetCount(); r++)
                if (sections[s].m_rows[r]->m_tag == tag)
                    return dynamic_cast<Row*>(sections[s].m_rows[r].GetData());
        return nullptr;
    }
    // Drags the slider of the tag to value as the row reports it; the slider's value and label afterwards.
    std::pair<double, std::string> Slide(int tag, double value)
    {
        return OnApp([&] {
            ClsTableSliderRowView* row = Find<ClsTableSliderRowView>(tag);
            row->SetValue(value);
            m_editor->OnRowChanged(row->m_section, row->m_row);
            return std::pair<double, std::string>(row->GetValue(), Label(tag));
        });
    }
    // Types name into the name row as the user does.
    void Rename(const char* name)
    {
        OnApp([&] {
            ClsTableEditRowView* row = Find<ClsTableEditRowView>(ClsArrangementView::eName);
            row->SetEditText(name);
            return m_editor->OnRowChanged(row->m_section, row->m_row);
        });
    }
    // Application thread: a slider row's label.
    std::string Label(int tag) { return Text(Find<ClsTableSliderRowView>(tag)->GetText()); }
    bool Select(int tag)
    {
        return OnApp([&] {
            ClsTableRowView* row = Find<ClsTableRowView>(tag);
            return row != nullptr && m_editor->OnRowSelected(row->m_section, row->m_row);
        });
    }
    std::string Stored(const char* column)
    {
        return Query(std::string("SELECT ") + column + " FROM Arrangements WHERE id = " + std::to_string(s_own));
    }
    long long ChangeId() { return OnApp([&] { return m_editor->Change()->m_id; }); }
    // Every later UPDATE of the arrangements fails, as a full or read-only disk would.
    void BreakUpdates()
    {
        ASSERT_TRUE(OnApp([] {
            return ClsDatabase::GetSingleton()->ExecuteSQL(
                "CREATE TRIGGER refuse BEFORE UPDATE ON Arrangements BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }));
    }

    ClsPointer<ClsArrangementView> m_editor;
};

TEST_F(ArrangementEditorTest, EachModeBuildsItsRowsInNineSections)
{
    using E = ClsArrangementView;
    struct Case {
        bool temporary;
        std::vector<std::vector<int>> tags;
        std::string footer;
    } cases[] = {
        {false,
         {{E::ePlay}, {E::eName}, {E::eSection}, {E::eTranspose}, {E::eCapo}, {E::eTempo}, {E::eBackground},
          {E::eDelete}, {}},
         " "},
        {true,
         {{}, {}, {}, {E::eTranspose}, {E::eCapo}, {E::eTempo}, {E::eBackground}, {}, {}},
         "Changes made here are temporary. To make permanent changes please use the main 'Arrangements' screen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temporary ? "temporary" : "stored");
        Open(c.temporary);
        EXPECT_EQ(Tags(), c.tags);
        EXPECT_EQ(OnApp([&] { return Text(TablePeek::Sections(*m_editor)[8].m_footer->GetText()); }), c.footer);
        EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_editor); }), "Sunday");
        EXPECT_EQ(OnApp([&] { return Label(ClsArrangementView::eTranspose) + "|" + Label(ClsArrangementView::eCapo) +
                                     "|" + Label(ClsArrangementView::eTempo); }),
                  "Original [G]|0 [G]|Original");
        OnApp([&] { return m_editor.Free(); });
    }
}

TEST_F(ArrangementEditorTest, SlidersSnapToWholeStepsAndStoreAndLogOnlyARealChange)
{
    Open(false);
    struct Case {
        int tag;
        double dragged;
        double snapped;
        const char* column;
        const char* stored;
        std::string label;
        bool logs;
    } cases[] = {
        {ClsArrangementView::eTranspose, 1.5, 2, "pitchChange", "2", "+2 [A]", true},
        {ClsArrangementView::eTranspose, 2.4, 2, "pitchChange", "2", "+2 [A]", false},
        {ClsArrangementView::eTranspose, -2.5, -3, "pitchChange", "-3", "-3 [E]", true},
        {ClsArrangementView::eCapo, 2.2, 2, "capoPosition", "2", "2 [D]", true},
        {ClsArrangementView::eTempo, 4.5, 5, "tempoChange", "5", "+5%", true},
        {ClsArrangementView::eTempo, -10, -10, "tempoChange", "-10", "-10%", true},
        {ClsArrangementView::eTempo, -9.6, -10, "tempoChange", "-10", "-10%", false},
    };
    long long change = ChangeId();
    EXPECT_EQ(change, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " to " + std::to_string(c.dragged));
        const auto [value, label] = Slide(c.tag, c.dragged);
        EXPECT_EQ(value, c.snapped);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(Stored(c.column), c.stored);
        const long long now = ChangeId();
        EXPECT_EQ(now != change, c.logs);
        EXPECT_NE(now, 0);
        change = now;
    }
    // A key change relabels the capo row at once: capo 2 on a song in G moved to F.
    Slide(ClsArrangementView::eTranspose, 0);
    EXPECT_EQ(OnApp([&] { return Label(ClsArrangementView::eCapo); }), "2 [F]");
    EXPECT_EQ(Query("SELECT count(*) FROM Changes WHERE idTable = 3 AND idObject = " + std::to_string(s_own)), "1");
    EXPECT_TRUE(OnApp([&] { return m_editor->hasDataChanged(); }));
    EXPECT_EQ(MessageText(), "");
}

TEST_F(ArrangementEditorTest, FailedWritesAreReportedAndTheEditStaysInMemory)
{
    Open(false);
    BreakUpdates();
    struct Case {
        const char* label;
        std::function<void()> edit;
        std::function<bool(const ClsArrangement&)> kept;
    } cases[] = {
        {"slider", [&] { Slide(ClsArrangementView::eTranspose, 1); },
         [](const ClsArrangement& a) { return a.pitchChange == 1; }},
        {"name",
         [&] { Rename("Evening"); },
         [](const ClsArrangement& a) { return a.name == "Evening"; }},
        {"background",
         [&] {
             OnApp([&] {
                 ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
                 chooser->SetThis(chooser);
                 chooser->m_background = "visual/Hills.jpg";
                 return m_editor->OnBackgroundChange(chooser);
             });
         },
         [](const ClsArrangement& a) { return a.background == "visual/Hills.jpg"; }},
        {"use default", [&] { Select(ClsArrangementView::eUseDefault); },
         [](const ClsArrangement& a) { return a.background.IsEmpty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnApp([] { return ClsMessageView::Free(); });
        c.edit();
        EXPECT_EQ(MessageText(), "Failed to update Arrangement.");
        EXPECT_TRUE(OnApp([&] { return c.kept(*m_editor->Arrangement()); }));
    }
    EXPECT_EQ(Stored("pitchChange"), "0");
    EXPECT_EQ(Stored("name"), "Sunday");
    EXPECT_EQ(ChangeId(), 0) << "nothing stored, nothing logged";
    // The title follows only a stored name.
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_editor); }), "Sunday");
}

// Stored but not logged, an edit would never reach the server and the tab would not even rebuild: the write
// is undone with its log and the user is told, as for a failed write.
TEST_F(ArrangementEditorTest, EditsThatCannotBeLoggedAreUndoneAndReported)
{
    Open(false);
    ASSERT_TRUE(OnApp([] {
        return ClsDatabase::GetSingleton()->ExecuteSQL(
            "CREATE TRIGGER refuse BEFORE INSERT ON Changes BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }));
    struct Case {
        const char* label;
        std::function<void()> edit;
        const char* column;
        const char* stored;
    } cases[] = {
        {"slider", [&] { Slide(ClsArrangementView::eTempo, 5); }, "tempoChange", "0"},
        {"name",
         [&] { Rename("Evening"); },
         "name", "Sunday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OnApp([] { return ClsMessageView::Free(); });
        c.edit();
        EXPECT_EQ(Stored(c.column), c.stored);
        EXPECT_EQ(MessageText(), "Failed to update Arrangement.");
    }
}

TEST_F(ArrangementEditorTest, NameAndBackgroundAreStoredAndUseDefaultComesAndGoes)
{
    Open(false);
    EXPECT_EQ(OnApp([&] { return Find<ClsTableRowView>(ClsArrangementView::eUseDefault) == nullptr; }), true);
    Rename("Evening");
    EXPECT_EQ(Stored("name"), "Evening");
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_editor); }), "Evening");

    // A picture, and a gradient (no picture) up from black: either is the arrangement's own.
    struct Choice {
        const char* background;
        colourRGB from, to;
    } choices[] = {{"visual/Hills.jpg", {10, 20, 30}, {}}, {"", {}, {0, 0, 200}}};
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.background);
        OnApp([&] {
            ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
            chooser->SetThis(chooser);
            chooser->m_background = c.background;
            chooser->m_colourFrom = c.from;
            chooser->m_colourTo = c.to;
            return m_editor->OnBackgroundChange(chooser);
        });
        EXPECT_EQ(Stored("background"), c.background);
        long packed = 0;
        RGBtoLong(c.to, packed);
        EXPECT_EQ(Stored("colourTo"), std::to_string(packed));
        EXPECT_TRUE(OnApp([&] { return Find<ClsTableRowView>(ClsArrangementView::eUseDefault) != nullptr; }));

        EXPECT_TRUE(Select(ClsArrangementView::eUseDefault));
        EXPECT_EQ(Stored("background"), "");
        EXPECT_EQ(Stored("colourFrom"), "0");
        EXPECT_EQ(Stored("colourTo"), "0");
        EXPECT_TRUE(OnApp([&] { return Find<ClsTableRowView>(ClsArrangementView::eUseDefault) == nullptr; }));
        EXPECT_EQ(MessageText(), "");
    }
}

// A synchronisation stored another installation's renames under the open editor before it was told: a tempo
// change made afterwards builds on them, in the database and in what is logged. Once the arrangement is
// deleted under it, an edit is refused with a message and nothing is logged.
TEST_F(ArrangementEditorTest, EditAfterAnUnannouncedSynchronisationBuildsOnTheStoredArrangement)
{
    Open(false);
    auto tempo = [&](double value) {
        OnApp([&] {
            ClsTableSliderRowView* row = Find<ClsTableSliderRowView>(ClsArrangementView::eTempo);
            row->SetValue(value);
            return m_editor->OnRowChanged(row->m_section, row->m_row);
        });
    };
    ASSERT_TRUE(Execute({"UPDATE Arrangements SET name = 'Sunday choir' WHERE id = 5000",
                         "UPDATE ArrangementSections SET name = 'Choir verse' WHERE idArrangement = 5000"}));
    tempo(10);
    EXPECT_EQ(Stored("name"), "Sunday choir");
    EXPECT_EQ(Stored("tempoChange"), "10");
    EXPECT_EQ(Query("SELECT name FROM ArrangementSections WHERE idArrangement = 5000"), "Choir verse");
    const std::string logged = Query("SELECT object FROM Changes WHERE id = " + std::to_string(ChangeId()));
    EXPECT_NE(logged.find("Sunday choir"), std::string::npos);
    EXPECT_NE(logged.find("Choir verse"), std::string::npos);
    EXPECT_EQ(OnApp([&] { return TablePeek::Title(*m_editor); }), "Sunday choir");
    EXPECT_EQ(OnApp([&] { return Label(ClsArrangementView::eTempo); }), "+10%");
    EXPECT_EQ(OnApp([&] { return Text(Find<ClsPlayingListRowView>(ClsArrangementView::eSection)->GetText()); }),
              "Choir verse");

    const long long change = ChangeId();
    ASSERT_TRUE(OnApp([] {
        ClsPointer<ClsArrangement> gone = LoadFullArrangement(s_own);
        return !gone.IsNull() && gone->Delete();
    }));
    tempo(20);
    EXPECT_EQ(MessageText(), "This arrangement was deleted on another computer.");
    EXPECT_EQ(ChangeId(), change);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Arrangements WHERE id = 5000"), "0");
}

TEST_F(ArrangementEditorTest, NothingLoggedMeansUnchangedUnlessNobodyIsSignedIn)
{
    Open(false);
    EXPECT_FALSE(OnApp([&] { return m_editor->hasDataChanged(); }));
    OnApp([] { return ClsSession::SetCurrentSession(ClsSession()); });
    EXPECT_TRUE(OnApp([&] { return m_editor->hasDataChanged(); }));
}

TEST_F(ArrangementEditorTest, PlayRefusesASongNotDownloadedAndOneWhoseFilesAreGone)
{
    Open(false);
    // A song whose files are there goes to the playing panel, which slides in.
    EXPECT_TRUE(Select(ClsArrangementView::ePlay));
    EXPECT_TRUE(OnApp([&] {
        return m_app->m_internalView.m_pages.IsRightShown() &&
               m_app->m_internalView.m_playing.List().Queue().HasArrangements();
    }));
    EXPECT_EQ(MessageText(), "");

    std::filesystem::remove(SongFolder(1000) + TrackFiles()[0]);
    Select(ClsArrangementView::ePlay);
    EXPECT_EQ(MessageText(), "Some songs files are missing. Please download again from Velmora store.");
    EXPECT_FALSE(StoredDownloaded(1000));

    OnApp([] { return ClsMessageView::Free(); });
    Select(ClsArrangementView::ePlay);
    EXPECT_EQ(MessageText(), "Please download this song again from the Velmora store.");
}

TEST_F(ArrangementEditorTest, SectionRowsNameTheArrangementsSlots)
{
    Open(false);
    EXPECT_EQ(OnApp([&] {
                  auto* row = Find<ClsPlayingListRowView>(ClsArrangementView::eSection);
                  return row != nullptr ? Text(row->GetText()) + (row->IsSelectable() ? " (selectable)" : "")
                                        : std::string();
              }),
              "Verse (selectable)");
}

// The playing song's key through the temporary editor that the playing list's info icon opens: a sine of
// 440 Hz moves two semitones up in the next 100 ms block; a key change of an arrangement that is only
// queued leaves the sound as it is.
class TemporaryKeyTest : public ArrangementEditorTest {
protected:
    static constexpr double s_hz = 440.0;

    void SetUp() override
    {
        ArrangementEditorTest::SetUp();
        // The verse's main track a steady sine; the vocals silent, so only one tone sounds.
        ASSERT_TRUE(WriteOggVorbis(SongFolder(1000) + TrackFiles()[0], SineSamples(s_hz, 0.4f, 44100 * 6, 2, 44100),
                                   2, 44100));
        ASSERT_TRUE(WriteOggVorbis(SongFolder(1000) + TrackFiles()[1], std::vector<float>(44100 * 12, 0.0f), 2, 44100));
    }
    // Pumps blocks of 100 ms through the null output, ticking the player after each; the left channel heard.
    std::vector<float> Pump(int blocks)
    {
        std::vector<float> heard;
        for (int block = 0; block < blocks; ++block) {
            ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
            std::vector<float> frames =
                PumpPaced(player->GetOutput(), 4410, [&](unsigned long n) { return player->isPrefetched(n); });
            std::vector<float> left = ChannelOf(frames, 2, 0);
            heard.insert(heard.end(), left.begin(), left.end());
            OnApp([] { ClsArrangementPlayer::GetSingleton()->OnMessage(0, nullptr); });
        }
        return heard;
    }
    // Opens the temporary editor through the info icon of the queue's entry.
    void OpenFromQueue(unsigned long entry)
    {
        OnApp([&] {
            ClsPlayingListView& list = m_app->m_internalView.m_playing.List();
            auto* header = dynamic_cast<ClsPlayingListHeaderView*>(TablePeek::Sections(list)[entry].m_header.GetData());
            ASSERT_NE(header, nullptr);
            list.OnInfo(header->GetIconView().GetThis());
            ClsStackView& panel = m_app->m_internalView.m_panel;
            m_editor = panel.GetStack().GetTail()->m_value.m_pView.DynamicCast<ClsArrangementView>();
            ASSERT_FALSE(m_editor.IsNull());
            EXPECT_TRUE(m_editor->IsTemporary());
            EXPECT_EQ(m_editor->Arrangement().GetData(), header->m_pArrangement.GetData());
        });
    }
    // The power of the shifted tone over that of the original one.
    static double Shifted(const std::vector<float>& heard, int semitones)
    {
        return GoertzelPower(heard, s_hz * std::exp2(semitones / 12.0)) / GoertzelPower(heard, s_hz);
    }
};

TEST_F(TemporaryKeyTest, KeyChangeOfThePlayingArrangementIsHeardInTheNextBlock)
{
    // Without advanced buffering the next block is at the new key. With it, what the prefetch ring held
    // when the key changed plays first: topped up to at most 8100 frames while the device reads, it is gone
    // within two blocks of 4410.
    struct Case {
        long doubleBuffer;
        int latestBlock;
    } cases[] = {{0, 0}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doubleBuffer ? "advanced buffering" : "plain");
        OnApp([&] {
            ClsSettings::GetSingleton()->Set("useDoubleBuffer", c.doubleBuffer);
            // The player reads the setting when it is made.
            ClsMultiPlayer::Free();
            ClsMultiPlayer::GetSingleton()->SetTarget(&m_app->m_internalView, &m_app->m_messageLoop);
            ClsPlayingView& panel = m_app->m_internalView.m_playing;
            ClsPointer<ClsArrangement> arrangement = LoadFullArrangement(s_own);
            EXPECT_TRUE(panel.AddArrangement(arrangement));
            panel.OnPlay(ClsPointer<ClsView>());
            ClsPointer<ClsArrangement> second = LoadFullArrangement(s_own);
            EXPECT_TRUE(panel.AddArrangement(second));
            return ClsArrangementPlayer::GetSingleton()->isPlaying();
        });
        const std::vector<float> before = Pump(12);
        ASSERT_LT(Shifted(std::vector<float>(before.end() - 4410, before.end()), 2), 0.01) << "the song's own key first";

        // The queued second entry: its copy changes, the sound does not.
        OpenFromQueue(1);
        Slide(ClsArrangementView::eTranspose, 2);
        EXPECT_EQ(OnApp([&] { return m_editor->Arrangement()->pitchChange; }), 2);
        Slide(ClsArrangementView::eTempo, 10);
        EXPECT_LT(Shifted(Pump(1), 2), 0.01);
        EXPECT_EQ(OnApp([] { return ClsMultiPlayer::GetSingleton()->GetTimeRatio(); }), 1.0);
        OnApp([&] { return m_app->m_internalView.m_panel.PopView(ClsPointer<ClsView>()); });

        OpenFromQueue(0);
        Slide(ClsArrangementView::eTranspose, 2);
        int block = 0;
        while (block < 5 && Shifted(Pump(1), 2) < 10.0)
            block++;
        EXPECT_LE(block, c.latestBlock);
        Slide(ClsArrangementView::eTempo, 10);
        EXPECT_DOUBLE_EQ(OnApp([] { return ClsMultiPlayer::GetSingleton()->GetTimeRatio(); }), 1.0 / 1.1);
        EXPECT_EQ(Stored("pitchChange"), "0") << "temporary: nothing stored";
        OnApp([&] {
            m_app->m_internalView.m_panel.PopView(ClsPointer<ClsView>());
            ClsArrangementPlayer::GetSingleton()->Stop(true);
            return m_app->m_internalView.m_playing.List().ClearArrangements();
        });
    }
}

// A playlist that plays the arrangement twice, as the opening song and as a reprise: a key change through
// the reprise's information changes the reprise alone, so the opening song, playing, keeps its key.
TEST_F(TemporaryKeyTest, RepriseKeyChangeLeavesThePlayingOpeningSongAlone)
{
    ASSERT_TRUE(OnApp([&] {
        ClsSettings::GetSingleton()->Set("useDoubleBuffer", 0L);
        ClsMultiPlayer::Free();
        ClsMultiPlayer::GetSingleton()->SetTarget(&m_app->m_internalView, &m_app->m_messageLoop);
        ClsList<ClsPointer<ClsPlaylistItem>> items;
        for (int i = 0; i < 2; i++) {
            ClsPointer<ClsPlaylistItem> item(new ClsPlaylistItem);
            item->idArrangement = s_own;
            item->m_pArrangement = ClsPointer<ClsArrangementSimple>(new ClsArrangementSimple);
            item->m_pArrangement->m_id = s_own;
            items.AddTail(item);
        }
        ClsPlayingView& panel = m_app->m_internalView.m_playing;
        if (!panel.AddPlaylistItems(items))
            return false;
        panel.OnPlay(ClsPointer<ClsView>());
        return ClsArrangementPlayer::GetSingleton()->isPlaying();
    }));
    Pump(12);
    OpenFromQueue(1);
    Slide(ClsArrangementView::eTranspose, -2);
    EXPECT_LT(Shifted(Pump(2), -2), 0.01) << "the opening song's key is heard as it was";
    EXPECT_EQ(OnApp([&] {
                  std::vector<long> pitches;
                  for (const auto& group : m_app->m_internalView.m_playing.List().Queue().Rows())
                      pitches.push_back(group.front().m_pArrangement->pitchChange);
                  return pitches;
              }),
              (std::vector<long> {0, -2}));
    OnApp([&] {
        m_app->m_internalView.m_panel.PopView(ClsPointer<ClsView>());
        ClsArrangementPlayer::GetSingleton()->Stop(true);
        return m_app->m_internalView.m_playing.List().ClearArrangements();
    });
}

}  // namespace
