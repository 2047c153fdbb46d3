// The playing queue on the real arrangement player, rendered through a pumped null output and ticked by
// hand every 100 ms: scenarios as tables of operator actions, each followed by the labels of every row
// ("," between rows, "/" between queue entries) and whether the player plays.
#include "playingQueue.h"

#include "playingFixture.h"

#include <string>
#include <vector>

namespace {

// Reports of the player reach the queue as the playing panel passes them on.
class QueueController : public ClsArrangementPlayerControllerTarget {
public:
    void movedToNextSection() override { m_queue->MoveToNextSection(); }
    void stopped() override { m_queue->LineUp(); }
    ClsPlayingQueue* m_queue = nullptr;
};

enum eAction { AddA, AddB, AddC, Click, AddPicture, Start, Wait, Select, Back, Forward, Talk, Full, GoToEnd, Resume, Clear };

struct Step {
    eAction action;
    double value = 0;   // seconds for Run; section * 10 + row for Select
    const char* labels = "";
    bool playing = false;
    long long at = 0;   // clock of a click, milliseconds
};

class PlayingQueueTest : public PlayingSongFixture {
protected:
    void SetUp() override
    {
        PlayingSongFixture::SetUp();
        m_controller.m_queue = &m_queue;
        m_player->SetController(&m_controller);
    }
    std::string Labels() const
    {
        std::string text;
        for (size_t s = 0; s < m_queue.Rows().size(); ++s) {
            if (s > 0)
                text += "/";
            for (size_t r = 0; r < m_queue.Rows()[s].size(); ++r)
                text += (r > 0 ? "," : "") + std::string(static_cast<const char*>(m_queue.Rows()[s][r].m_label));
        }
        return text;
    }
    void Play(const std::vector<Step>& steps)
    {
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            const auto section = static_cast<unsigned long long>(step.value) / 10;
            const auto row = static_cast<unsigned long long>(step.value) % 10;
            ClsPlayingListEntry picture;
            picture.m_picture = "cross.jpg";
            switch (step.action) {
            case AddA: m_queue.AddArrangement(Arrangement({"Intro", "Verse", "End"})); break;
            case AddC: m_queue.AddArrangement(Arrangement({"Intro", "Verse", "Intro", "Verse", "End"})); break;
            case Click: m_queue.OnRowClicked(section, row, step.at); break;
            case AddB: m_queue.AddArrangement(Arrangement({"Bridge", "End"})); break;
            case AddPicture: m_queue.AddEntry(picture); break;
            case Start: ASSERT_TRUE(m_player->Start()); break;
            case Wait: Pump(step.value); break;
            case Select: m_queue.OnRowSelected(section, row); break;
            case Back: m_queue.MoveNextSection(true); break;
            case Forward: m_queue.MoveNextSection(false); break;
            case Talk: m_queue.SetMode(playing::Talk); break;
            case Full: m_queue.SetMode(playing::Full); break;
            case GoToEnd: m_queue.GoToEnd(); break;
            case Resume: m_queue.resumeFromEnd(); break;
            case Clear: m_queue.ClearArrangements(); break;
            }
            EXPECT_EQ(Labels(), step.labels);
            EXPECT_EQ(m_player->isPlaying(), step.playing);
        }
    }

    ClsPlayingQueue m_queue;
    QueueController m_controller;
};

TEST_F(PlayingQueueTest, StoppedArrowsSkipRefusedRows)
{
    Play({
        {AddA, 0, "Next,,"},
        {AddB, 0, "Next,,/,"},
        {Forward, 0, ",,Next/,"},   // the verse cannot open a song
        {Forward, 0, ",,/Next,"},
        {Back, 0, ",,Next/,"},
        {Back, 0, "Next,,/,"},
        {Back, 0, "Next,,/,"},      // nothing before the first row
    });
}

TEST_F(PlayingQueueTest, PlaysThroughTwoArrangements)
{
    Play({
        {AddA, 0, "Next,,"},
        {AddB, 0, "Next,,/,"},
        {Start, 0, "Playing,Next,/,", true},   // the first tick takes the lined-up row
        {Wait, 1, "Playing,Next,/,", true},
        {Wait, 8, ",Playing,Next/,", true},
        {Wait, 4, ",,Playing/Next,", true},
        {Wait, 1, ",,/Playing,Next", true},
        {Select, 10, ",,/Play & Repeat,", true},
        {Select, 10, ",,/Keep Repeating,", true},
        {Wait, 16, ",,/Keep Repeating,", true},
        {Forward, 0, ",,/Keep Repeating,", true},   // nothing after the bridge may follow it
    });
}

TEST_F(PlayingQueueTest, TalkRepeatsTheBreakDownUntilFullStartsTheNextRow)
{
    ClsSettings::GetSingleton()->Set("talkVolume", 0.5);
    Play({
        {AddA, 0, "Next,,"},
        {Start, 0, "Playing,Next,", true},
        {Talk, 0, "Playing,,", true},   // the verse row plays as the break-down, labelled once it sounds
        {Wait, 9, ",Next,", true},      // talking: the row it was chosen on stays the one that follows
        {Wait, 4, ",Next,", true},
        {Full, 0, ",Next,", true},      // starts the verse at once
        {Wait, 5, ",Playing,Next", true},
    });
}

TEST_F(PlayingQueueTest, EndAndResume)
{
    Play({
        {AddC, 0, "Next,,,,"},
        {Start, 0, "Playing,Next,,,", true},
        {Wait, 9, ",Playing,Next,,", true},
        {GoToEnd, 0, ",Playing,,,Next", true},
        {Resume, 0, ",Playing,Next,,", true},
        {GoToEnd, 0, ",Playing,,,Next", true},
        {Wait, 4, ",,,,Playing", true},
        {Wait, 3, "Next,,,,"},   // nothing follows the last entry's End: stopped and lined up again
    });
}

TEST_F(PlayingQueueTest, EndChosenWhileTheNextSectionIsScheduledIsLinedUpBehindIt)
{
    Play({
        {AddC, 0, "Next,,,,"},
        {Start, 0, "Playing,Next,,,", true},
        {Wait, 8, "Playing,Next,,,", true},   // the intro's last 600 ms: the verse is scheduled
        {Select, 4, "Playing,Next,,,Lined Up", true},
        {Wait, 1, ",Playing,,,Next", true},
        {Wait, 4, ",,,,Playing", true},
    });
}

TEST_F(PlayingQueueTest, PicturesShowAndClearingEmptiesTheList)
{
    Play({
        {AddPicture, 0, "Next"},
        {AddA, 0, "Next/,,"},
        {Start, 0, "Showing/Next,,"},   // a picture holds until the operator goes on
        {Clear, 0, "", false},
    });
}

TEST_F(PlayingQueueTest, SecondClickWithinFourHundredMillisecondsTogglesThePreview)
{
    Play({
        {AddA, 0, "Next,,"},
        {Click, 2, "Next,,", false, 1000},
        {Click, 2, "Next,,Preview", false, 1399},
        {Click, 1, "Next,Preview,", false, 1399 + 600},   // a single click moves a shown preview
        {Click, 1, "Next,,", false, 2100},                // and a quick second one hides it
        {Click, 0, "Next,,", false, 2600},
    });
}

}   // namespace
