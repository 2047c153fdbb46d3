// The audio pages (see audioSettingsView.h).
#include "audioSettingsView.h"

#include "multiPlayer.h"
#include "settingsRows.h"

using namespace settingsRows;

namespace {

// The place in this list is the stored value: "Off" is 0 and "On" is 1. Swapping the two would
// turn round the meaning of settings already stored.
const std::initializer_list<Segment> s_on_off = {{"Off", false}, {"On", true}};

}  // namespace

// ---- Audio Settings

ClsString ClsAudioSettingsView::TalkLabel(double value)
{
    // The value is a fraction and is rounded to whole per cent: 0.5 gives "50%", 0.456 gives
    // "46%".
    ClsString label;
    label.Format("%.0lf%%", value * 100);
    return label;
}

void ClsAudioSettingsView::Init()
{
    SetTitle("Audio Settings");
    ReloadAll();
    ClsTableView::Init();
}

// Also runs on every reported data change, so it starts from an empty table. It replaces
// m_trackMain and m_trackAcoustic each time, which keeps SwitchTrack pointing at the rows now
// shown.
void ClsAudioSettingsView::ReloadAll()
{
    RemoveAllRows();
    AddHeaderText(*this, "Tracks");
    m_trackMain = AddToggle(*this, "Track", eTrackMain, 100, s_on_off, Read("trackMain", 1L));
    m_trackAcoustic = AddToggle(*this, "Acoustic guitars", eTrackAcoustic, 100, s_on_off, Read("trackAcoustic", 1L));
    AddSlider(*this, "Vocals", eVocals, 0.0, 1.0, Read("trackVocals", 1.0));

    AddSection();
    AddHeaderText(*this, "Main Volume");
    AddSlider(*this, ClsString(), eMainVolume, 0.0, 1.0, Read("mainVolume", 1.0));
    AddFooterText(*this, "(This is the overall volume of the app. It may be preferrable to leave this on maximum and "
                     "control the volume using your sound system's own settings.)");

    AddSection();
    AddHeaderText(*this, "Talk Volume");
    // Read once, because the label and the slider's position must show the same value.
    const double talk = Read("talkVolume", 0.5);
    AddSlider(*this, TalkLabel(talk), eTalkVolume, 0.0, 1.0, talk);
    AddFooterText(*this, "(This is the relative volume when the 'Talk' button is pressed.)");

    AddSection();
    AddHeaderText(*this, ClsString());
    AddLink(*this, "Advanced Settings", eAdvanced);
    AddFooterText(*this, " ");
    FinishedRows();
}

bool ClsAudioSettingsView::OnRowSelected(unsigned long section, unsigned long row)
{
    const ClsTableRowView* selected = RowAt<ClsTableRowView>(*this, section, row);
    if (selected == nullptr || selected->m_tag != eAdvanced)
        return true;
    ClsPointer<ClsAudioAdvancedSettingsView> page(new ClsAudioAdvancedSettingsView);
    page->Init();
    Push(*this, page);
    return true;
}

// Switching the main track off stores trackMain 0 and silences its region, then stores
// trackAcoustic 1, sets that region to full volume and moves its toggle. Switching a track on
// leaves the other as it is, so both may be on.
void ClsAudioSettingsView::SwitchTrack(bool main, long value)
{
    ClsSettings* settings = ClsSettings::GetSingleton();
    ClsMultiPlayer* player = ClsMultiPlayer::GetSingleton();
    const ClsRegion::Type type = main ? ClsRegion::eMain : ClsRegion::eAcoustic;
    settings->Set(main ? "trackMain" : "trackAcoustic", value);
    // The toggle's 0 or 1 doubles as the volume: silent or full.
    player->SetVolume(type, static_cast<float>(value));
    if (value != 0)
        return;
    const ClsRegion::Type other = main ? ClsRegion::eAcoustic : ClsRegion::eMain;
    settings->Set(main ? "trackAcoustic" : "trackMain", 1L);
    player->SetVolume(other, 1.0f);
    ClsPointer<ClsTableToggleRowView>& otherRow = main ? m_trackAcoustic : m_trackMain;
    // Only the toggle's position is left to correct, since the setting and the volume are already
    // done. Should SetValue report a change, SwitchTrack would be called with 1 and end at its
    // early return, so the two rows cannot switch each other in a loop.
    if (otherRow)
        otherRow->SetValue(1);
}

bool ClsAudioSettingsView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsTableRowView* changed = RowAt<ClsTableRowView>(*this, section, row);
    if (changed == nullptr)
        return true;
    // A row is one kind or the other, so the cast that does not fit gives null and its value stays
    // 0. Each case below uses the value that belongs to the kind of row ReloadAll gave that tag.
    auto* toggle = dynamic_cast<ClsTableToggleRowView*>(changed);
    auto* slider = dynamic_cast<ClsTableSliderRowView*>(changed);
    const long value = toggle != nullptr ? static_cast<long>(toggle->GetValue()) : 0;
    const double level = slider != nullptr ? slider->GetValue() : 0.0;
    switch (changed->m_tag) {
    case eTrackMain:
    case eTrackAcoustic:
        SwitchTrack(changed->m_tag == eTrackMain, value);
        break;
    case eVocals:
        ClsSettings::GetSingleton()->Set("trackVocals", level);
        ClsMultiPlayer::GetSingleton()->SetVolume(ClsRegion::eVocals, static_cast<float>(level));
        break;
    case eMainVolume:
        ClsSettings::GetSingleton()->Set("mainVolume", level);
        ClsMultiPlayer::GetSingleton()->SetVolume(static_cast<float>(level));
        break;
    case eTalkVolume:
        // Stored and relabelled only; unlike the other levels, this one is not passed to the
        // player here.
        ClsSettings::GetSingleton()->Set("talkVolume", level);
        slider->SetText(TalkLabel(level));
        break;
    default:
        break;
    }
    return true;
}

// ---- Advanced Settings (audio)

ClsString ClsAudioAdvancedSettingsView::FadeLabel(double seconds)
{
    // One decimal place: 2.0 gives "2.0 Seconds".
    ClsString label;
    label.Format("%.1lf Seconds", seconds);
    return label;
}

void ClsAudioAdvancedSettingsView::Init()
{
    SetTitle("Advanced Settings");
    ReloadAll();
    ClsTableView::Init();
}

void ClsAudioAdvancedSettingsView::ReloadAll()
{
    RemoveAllRows();
    AddHeaderText(*this, "Pitch/Tempo Setting");
    // pitchChoice is stored one lower than the segment number: Fast is -1, Auto 0, Quality 1.
    // Adding 1 gives segments 0 to 2, and the default of 0 therefore shows Auto. OnRowChanged
    // takes the 1 off again, so both places must change together.
    AddToggle(*this, "Algorithm to use", eAlgorithm, 200, {{"Fast", false}, {"Auto", true}, {"Quality", false}},
              static_cast<unsigned long>(Read("pitchChoice", 0L) + 1));
    AddFooterText(*this, "'Quality' provides the best sound but requires a powerful device. 'Auto' selects 'Quality' on "
                     "desktops and laptops, and 'Fast' on mobile devices for optimal performance. If you experience "
                     "audio stuttering, switch to 'Fast' for smoother playback. Note: In 'Fast' mode, vocals only "
                     "play one semitone either side of their original key. For more details, visit our support "
                     "website.");
    AddSection();
    AddToggle(*this, "Use advanced buffering", eDoubleBuffer, 100, s_on_off, Read("useDoubleBuffer", 1L));
    AddFooterText(*this, "Normally keep this value 'On' unless problems persist.");
    AddSection();
    AddHeaderText(*this, "Fade Time");
    const double fade = Read("fadeTime", 2.0);
    AddSlider(*this, FadeLabel(fade), eFadeTime, 1.0, 5.0, fade);
    AddFooterText(*this, "Fade time when switching track or acoustic guitars on/off.");
    FinishedRows();
}

bool ClsAudioAdvancedSettingsView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsTableRowView* changed = RowAt<ClsTableRowView>(*this, section, row);
    if (changed == nullptr)
        return true;
    ClsSettings* settings = ClsSettings::GetSingleton();
    // The fade slider is dealt with completely here, so the code after this block has only toggles
    // to handle.
    if (auto* slider = dynamic_cast<ClsTableSliderRowView*>(changed); slider != nullptr && changed->m_tag == eFadeTime) {
        const double seconds = slider->GetValue();
        settings->Set("fadeTime", seconds);
        // The player gets the new time at once, in the same seconds that are stored and shown.
        ClsMultiPlayer::GetSingleton()->SetFadeTime(static_cast<float>(seconds));
        slider->SetText(FadeLabel(seconds));
        return true;
    }
    auto* toggle = dynamic_cast<ClsTableToggleRowView*>(changed);
    if (toggle == nullptr)
        return true;
    const long value = static_cast<long>(toggle->GetValue());
    if (changed->m_tag == eAlgorithm) {
        // Back from segment to stored value: Quality, segment 2, is stored as 1.
        settings->Set("pitchChoice", value - 1);
        // A new engine deserves a fresh chance: the player may ask its audio-problem question again.
        settings->Unset("changeAudioIgnore");
    } else if (changed->m_tag == eDoubleBuffer) {
        // Read when the player is made, at the next start.
        settings->Set("useDoubleBuffer", value);
    }
    return true;
}
