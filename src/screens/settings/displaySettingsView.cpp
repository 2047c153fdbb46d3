// The display pages (see displaySettingsView.h). Rows are found by their tag, never by their place, so the
// handlers survive a change of the layout.
#include "displaySettingsView.h"

#include "textStyleView.h"

#include "arrangementPlayer.h"
#include "backgroundChoiceView.h"
#include "backgroundView.h"
#include "coreControl.h"
#include "settingsRows.h"
#include "viewHandles.h"

using namespace settingsRows;

namespace {

// The colours used while the store holds none: a background running from black to black, under
// white text.
constexpr colourRGB s_black {0, 0, 0};
constexpr colourRGB s_white {255, 255, 255};

// Makes the small preview at the end of a row. An empty name gives the gradient; passing the same
// colour twice, as the Text row does, gives a plain patch of that colour.
ClsPointer<ClsView> Swatch(colourRGB from, colourRGB to, const ClsString& name)
{
    ClsPointer<ClsBackgroundView> swatch(new ClsBackgroundView);
    swatch->Init();
    swatch->SetSize(ClsDisplaySettingsView::s_swatch_width, ClsDisplaySettingsView::s_swatch_height);
    if (name.IsEmpty())
        swatch->SetGradFill(from, to);
    else
        swatch->SetImageOrVideo(name, false);
    return swatch;
}

// Null while there is no application object. The pointer refers to a view the application owns, so
// callers fetch it for each change and do not keep it.
ClsMainView* Internal()
{
    ClsCoreControl* application = ClsCoreControl::GetSingleton();
    return application != nullptr ? &application->MainView() : nullptr;
}

// As Internal, for the external screen, which is a member of the application object and lives no
// longer than it does.
ClsExternalView* External()
{
    ClsCoreControl* application = ClsCoreControl::GetSingleton();
    return application != nullptr ? &application->m_externalView : nullptr;
}

}  // namespace

// ---- Display Settings

void ClsDisplaySettingsView::Init()
{
    SetTitle("Display Settings");
    ReloadAll();
    ClsTableView::Init();
}

// Runs from Init, on every reported data change and after a new background or text colour. It
// throws all rows away, so a row pointer taken before the call no longer belongs to the table.
void ClsDisplaySettingsView::ReloadAll()
{
    RemoveAllRows();
    AddHeaderText(*this, "Default Style");
    // Without a picture or video the swatch shows the gradient; with one, its small version.
    const ClsString picture = Read("background", ClsString()).IsEmpty() ? ClsString()
                                                                         : Read("backgroundSmall", ClsString());
    AddLink(*this, "Background", eBackground)
        ->SetEndView(Swatch(Read("colourFrom", s_black), Read("colourTo", s_black), picture));
    // Used for both ends of the gradient, so the swatch is a single colour.
    const colourRGB foreground = Read("foreground", s_white);
    AddLink(*this, "Text", eText)->SetEndView(Swatch(foreground, foreground, ClsString()));

    AddSection();
    AddHeaderText(*this, "Device Display");
    const std::initializer_list<Segment> onOff = {{"Off", false}, {"On", true}};
    // Segment numbers are the stored values: "Off" is 0, "On" 1, whatever order a toggle shows them in.
    AddToggle(*this, "Show chords", eShowChords, 100, onOff, Read("showChordsInternal", 0L));
    AddSlider(*this, "Background Brightness", eBrightness, 0.0, 1.0, Read("brightnessInternal", 1.0));
    AddToggle(*this, "Always show extra sections", eExtraSections, 100, onOff, Read("alwaysShowExtraSections", 0L));

    AddSection();
    AddHeaderText(*this, "External TV or Projector");
    AddToggle(*this, "Show lyrics", eShowLyrics, 100, onOff, Read("showLyrics", 1L));
    AddLink(*this, "Advanced Settings", eAdvanced);
    // Starts with two fixed segments, and the loop below adds one for each monitor. The 0 is only
    // a starting value; the stored choice is set once all the segments exist.
    ClsPointer<ClsTableToggleRowView> monitor =
        AddToggle(*this, "Display choice", eMonitor, 200, {{"Off", false}, {"Auto", true}}, 0);
    const ClsExternalView* external = External();
    // Without an application object one monitor is assumed, so the row still offers a numbered
    // choice.
    const int monitors = external != nullptr ? external->getNumberOfMonitors() : 1;
    // Monitors count from 1 and follow Off (0) and Auto (1), so monitor n is segment n + 1. With
    // two monitors the segments are 0 to 3, and monitor 2 is segment 3.
    for (long n = 1; n <= monitors; n++) {
        ClsString label;
        label.Format("  %ld  ", n);
        monitor->SetItem(static_cast<unsigned long>(n + 1), label, OnColour());
    }
    // Must follow the loop: a stored 3 means monitor 2, whose segment does not exist before the
    // loop has added it.
    monitor->SetValue(static_cast<unsigned long>(Read("monitorSelection", 1L)));
    AddToggle(*this, "Display type", eFullScreen, 200, {{"Window", false}, {"Full Screen", true}},
              Read("monitorFullScreen", 1L));
    AddFooterText(*this, "Using window can be useful when using with Zoom.");

    AddSection();
    ClsPointer<ClsTableEditRowView> ccli(new ClsTableEditRowView);
    // The tag is what OnRowChanged finds the row by; without it the typed number would not be
    // stored under ccliNumber.
    ccli->m_tag = eCcli;
    ccli->SetText("CCLI Number");
    ccli->SetHintText("Enter here");
    ccli->SetEditText(Read("ccliNumber", ClsString()));
    AddRow(ccli, true);
    FinishedRows();
}

bool ClsDisplaySettingsView::OnRowSelected(unsigned long section, unsigned long row)
{
    const ClsTableRowView* selected = RowAt<ClsTableRowView>(*this, section, row);
    if (selected == nullptr)
        return true;
    switch (selected->m_tag) {
    case eBackground: {
        ClsPointer<ClsBackgroundChoiceView> page(new ClsBackgroundChoiceView);
        page->Init(ClsString());
        // Set before the page is shown. The page passes itself as sender, and OnBackgroundChange
        // reads the choice from its members.
        page->SetCallback(GetThis(), Callback(&ClsDisplaySettingsView::OnBackgroundChange));
        Push(*this, page);
        break;
    }
    case eText:
        ShowTextStyle();
        break;
    case eAdvanced: {
        ClsPointer<ClsDisplayAdvancedSettingsView> page(new ClsDisplayAdvancedSettingsView);
        page->Init();
        Push(*this, page);
        break;
    }
    default:
        break;
    }
    return true;
}

// The page gets its own handle and its size before Init, and its callback before it is pushed. The
// size is the final value of this page's width and height.
void ClsDisplaySettingsView::ShowTextStyle()
{
    ClsPointer<ClsTextChoiceView> page(new ClsTextChoiceView);
    page->SetThis(page);
    page->SetSize(static_cast<int>(GetWidth().FinalValue()), static_cast<int>(GetHeight().FinalValue()));
    page->Init();
    page->SetCallback(GetThis(), static_cast<ClsTextChoiceView::Callback>(&ClsDisplaySettingsView::OnForegroundChange));
    Push(*this, page);
}

// Each case writes the setting first and then updates the view that shows it. The write does not
// depend on the view: with no application object the change is still stored.
bool ClsDisplaySettingsView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsTableRowView* changed = RowAt<ClsTableRowView>(*this, section, row);
    if (changed == nullptr)
        return true;
    ClsSettings* settings = ClsSettings::GetSingleton();
    ClsMainView* internal = Internal();
    ClsExternalView* external = External();
    auto* toggle = dynamic_cast<ClsTableToggleRowView*>(changed);
    const long value = toggle != nullptr ? static_cast<long>(toggle->GetValue()) : 0;
    switch (changed->m_tag) {
    case eShowChords:
        settings->Set("showChordsInternal", value);
        // SetLyricSettings takes chords and brightness together, so the one that did not change is
        // read from the view and passed back. The brightness case does the same the other way
        // round.
        if (internal != nullptr)
            internal->SetLyricSettings(value != 0, internal->Brightness());
        break;
    case eBrightness: {
        // The unchecked cast relies on ReloadAll giving eBrightness to a slider row alone; the
        // CCLI case relies on its edit row in the same way.
        const double brightness = static_cast<ClsTableSliderRowView*>(changed)->GetValue();
        settings->Set("brightnessInternal", brightness);
        if (internal != nullptr)
            internal->SetLyricSettings(internal->ShowChords(), brightness);
        break;
    }
    case eExtraSections:
        // Stored only; no view is told here.
        settings->Set("alwaysShowExtraSections", value);
        break;
    case eShowLyrics:
        settings->Set("showLyrics", value);
        if (external != nullptr)
            external->m_lyrics.setShowLyrics(value != 0);
        break;
    case eMonitor:
        // The segment number is stored and passed on unshifted, so setMonitor gets 0 for Off, 1
        // for Auto and 3 for the second monitor.
        settings->Set("monitorSelection", value);
        if (external != nullptr)
            external->setMonitor(static_cast<int>(value));
        break;
    case eFullScreen:
        settings->Set("monitorFullScreen", value);
        if (external != nullptr)
            external->setFullScreen(value != 0);
        break;
    case eCcli:
        // Kept as text, and ReloadAll reads it back as text.
        settings->Set("ccliNumber", static_cast<ClsTableEditRowView*>(changed)->GetEditText());
        break;
    default:
        break;
    }
    return true;
}

bool ClsDisplaySettingsView::OnBackgroundChange(ClsPointer<ClsView> sender)
{
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(sender.GetData());
    if (chooser == nullptr)
        return true;
    ClsSettings* settings = ClsSettings::GetSingleton();
    // These four values describe one background and are stored together: ReloadAll looks at
    // "background" to decide between the small picture and the two colours.
    settings->Set("backgroundSmall", chooser->m_backgroundSmall);
    settings->Set("background", chooser->m_background);
    settings->Set("colourFrom", chooser->m_colourFrom);
    settings->Set("colourTo", chooser->m_colourTo);
    // Comes after all four writes, so that anything reading the store in response finds the
    // complete new choice and not a mix of old and new.
    ClsArrangementPlayer::GetSingleton()->OnChange();
    ReloadAll();
    return true;
}

bool ClsDisplaySettingsView::OnForegroundChange(ClsPointer<ClsView> sender)
{
    // A sender of another kind skips only the write. The player is still told and the rows are
    // still rebuilt, unlike OnBackgroundChange, which returns at once.
    if (const auto* page = dynamic_cast<const ClsTextChoiceView*>(sender.GetData()))
        ClsSettings::GetSingleton()->Set("foreground", static_cast<colourRGB>(page->GetColour()));
    ClsArrangementPlayer::GetSingleton()->OnChange();
    ReloadAll();
    return true;
}

// ---- Advanced Settings (external screen)

void ClsDisplayAdvancedSettingsView::Init()
{
    SetTitle("Advanced Settings");
    ReloadAll();
    ClsTableView::Init();
}

void ClsDisplayAdvancedSettingsView::ReloadAll()
{
    RemoveAllRows();
    AddHeaderText(*this, ClsString());
    // A setting of its own, apart from the main window's showChordsInternal, so chords can show on
    // one screen and not on the other.
    AddToggle(*this, "Show chords", eShowChords, 100, {{"Off", false}, {"On", true}}, Read("showChordsExternal", 0L));
    // Three states by segment number: Off 0, Auto 1, On 2, with Auto as the default.
    AddToggle(*this, "Smooth lyric changes", eSmoothChanges, 150, {{"Off", false}, {"Auto", true}, {"On", true}},
              Read("smoothChanges", 1L));
    AddSlider(*this, "Background Brightness", eBrightness, 0.0, 1.0, Read("brightnessExternal", 1.0));
    AddSection();
    AddHeaderText(*this, "Overscan");
    // The slider can only shrink the picture: 1.0 is full size and 0.9 the smallest.
    AddSlider(*this, "Zoom", eZoom, 0.9, 1.0, Read("zoom", 1.0));
    AddFooterText(*this, "Some displays show the output too large. Use slider to reduce the size to fit.");
    AddSection();
    AddToggle(*this, "Show screen", eShowScreen, 200, {{"When playing", false}, {"Always", true}},
              Read("showExternalAlways", 1L));
    FinishedRows();
}

// The tags here are this page's own enum and do not match those of ClsDisplaySettingsView:
// eShowChords is 0 here and 2 there.
bool ClsDisplayAdvancedSettingsView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsTableRowView* changed = RowAt<ClsTableRowView>(*this, section, row);
    if (changed == nullptr)
        return true;
    ClsSettings* settings = ClsSettings::GetSingleton();
    ClsExternalView* external = External();
    auto* toggle = dynamic_cast<ClsTableToggleRowView*>(changed);
    auto* slider = dynamic_cast<ClsTableSliderRowView*>(changed);
    const long value = toggle != nullptr ? static_cast<long>(toggle->GetValue()) : 0;
    const double level = slider != nullptr ? slider->GetValue() : 0.0;
    switch (changed->m_tag) {
    case eShowChords:
        settings->Set("showChordsExternal", value);
        if (external != nullptr)
            external->m_lyrics.setShowChords(value != 0);
        break;
    case eSmoothChanges:
        settings->Set("smoothChanges", value);
        // Passed as the number, not as a yes or no like the other toggles, because Auto (1) and On
        // (2) must stay distinct.
        if (external != nullptr)
            external->m_lyrics.setSmoothChanges(value);
        break;
    case eBrightness:
        settings->Set("brightnessExternal", level);
        if (external != nullptr)
            external->m_lyrics.setBrightness(level);
        break;
    case eZoom:
        settings->Set("zoom", level);
        if (external != nullptr)
            external->setZoom(level);
        break;
    case eShowScreen: {
        settings->Set("showExternalAlways", value);
        ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
        // During playback only the setting is stored. Otherwise choosing "When playing" in the
        // middle of a song would tell the screen not to show while it is in use. No player at all
        // counts as not playing.
        if (external != nullptr && (player == nullptr || !player->isPlaying()))
            external->setShouldShow(value != 0);
        break;
    }
    default:
        break;
    }
    return true;
}
