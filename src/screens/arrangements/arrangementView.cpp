// The arrangement editor (see arrangementView.h). Nine table sections, always in this order, so that a
// row's section never depends on the mode: play, name, sections, transpose, capo, tempo, background,
// delete, closing footer; a group the mode leaves out leaves its section empty.
#include "arrangementView.h"

#include "arrangementPlayer.h"
#include "backgroundChoiceView.h"
#include "backgroundView.h"
#include "chordUtilities.h"
#include "colourRGB.h"
#include "coreControl.h"
#include "multiPlayer.h"
#include "playingListRow.h"
#include "session.h"
#include "settingsRows.h"
#include "songLibrary.h"
#include "utilities.h"
#include "viewHandles.h"
#include "widgets/messageView.h"

namespace {

// Edits one arrangement through table rows whose tags, not their positions, decide what a
// selection or change does. In stored mode an edit first calls Refresh to take in what the
// database holds now, then alters m_pArrangement and writes it through Save, which also logs it in
// the shared change record. In temporary mode Refresh does nothing and edits stay in memory,
// passed on to the player and displays instead. ReloadAll rebuilds the rows from m_pArrangement,
// so it has to follow the edit. The section list and section screens report back through
// OnPopView.
const char* const s_failed_update = "Failed to update Arrangement.";
const char* const s_gone = "This arrangement was deleted on another computer.";

// Each part is narrowed to a byte, so the arguments must lie in 0 to 255; 256 would wrap to 0.
ClsColour Rgb(int red, int green, int blue)
{
    return ClsColour(static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                     static_cast<unsigned char>(blue));
}

// The tag is what OnRowSelected switches on, so it must be one of the view's eTag values with a
// case there.
ClsPointer<ClsTableButtonRowView> ButtonRow(const char* text, ClsColour colour, int tag)
{
    ClsPointer<ClsTableButtonRowView> row(new ClsTableButtonRowView);
    row->SetText(text);
    row->SetColour(colour);
    row->SetSelectable(true);
    row->m_tag = tag;
    return row;
}

// The key transposed by semitones, spelled as the key is stored.
ClsString SpelledKey(const ClsString& key, long semitones)
{
    return codeToChord(chordToCode(key), static_cast<int>(semitones), keyToSharp(key));
}

}  // namespace

// The sign is always written for a shift: key G with n 2 gives "+2 [A]", and with n 0 "Original
// [G]".
ClsString TransposeString(const ClsString& key, long n)
{
    ClsString text;
    const ClsString spelled = SpelledKey(key, n);
    if (n != 0)
        text.Format("%+ld [%s]", n, static_cast<const char*>(spelled));
    else
        text.Format("Original [%s]", static_cast<const char*>(spelled));
    return text;
}

// A capo raises the sound of the strings, so the chords to be played lie that many semitones below
// the sounding key. Key G with pitch 0 and capo 2 is shifted by -2 and gives "2 [F]"; with pitch 2
// the two cancel and it gives "2 [G]".
ClsString CapoString(const ClsString& key, long pitch, long capo)
{
    ClsString text;
    text.Format("%ld [%s]", capo, static_cast<const char*>(SpelledKey(key, pitch - capo)));
    return text;
}

// With a known bpm the text is the resulting tempo: 120 with percent 10 is 110 * 120 / 100, so
// "132". A bpm of 0 means that no tempo is known, and only the change is shown: "+10%", "-10%", or
// "Original" for 0.
ClsString tempoString(long bpm, long percent)
{
    ClsString text;
    if (bpm != 0)
        text.Format("%ld", static_cast<long>(Round(static_cast<double>(percent + 100) * static_cast<double>(bpm) / 100.0)));
    else if (percent != 0)
        text.Format("%+ld%%", percent);
    else
        text = "Original";
    return text;
}

// The caller must have called SetThis first, because ReloadAll hands GetThis() to the "Edit"
// button. The change may be null, in which case edits are stored without being logged. The three
// fields are set before ReloadAll, which reads the arrangement and the mode.
bool ClsArrangementView::Init(ClsPointer<ClsArrangement> arrangement, ClsPointer<ClsChange> change, bool temporary)
{
    m_pArrangement = arrangement;
    m_pChange = change;
    m_temporary = temporary;
    SetTitle(m_pArrangement->name);
    // Made once and shown again by ShowSectionList each time, so it has to be kept in step with
    // the arrangement through Follow.
    m_sectionEditor = ClsPointer<ClsSectionListEditView>(new ClsSectionListEditView);
    m_sectionEditor->SetThis(m_sectionEditor);
    m_sectionEditor->Init(m_pArrangement);
    ReloadAll();
    ClsTableView::Init();
    return true;
}

const ClsString& ClsArrangementView::SongKey() const
{
    // The method returns a reference, so the empty key for a missing song must outlive the call.
    static const ClsString s_none;
    return m_pArrangement->m_pSong.IsNull() ? s_none : m_pArrangement->m_pSong->key;
}

// A change record with a nonzero id counts as a logged edit. With nobody signed in the answer is
// true even if nothing was edited, so the list that opened the editor then rebuilds each time.
bool ClsArrangementView::hasDataChanged() const
{
    if (!m_pChange.IsNull() && m_pChange->m_id != 0)
        return true;
    return ClsSession::GetCurrentSession()->idUser == 0;
}

// Builds from the copy in memory and does not read the arrangement again; callers that need the
// stored state call Refresh first. The sections are added in both modes and only their contents
// depend on m_temporary.
bool ClsArrangementView::ReloadAll()
{
    RemoveAllRows();
    // The row it referred to has just been removed. AddSliderRow sets it again when the capo
    // slider is built.
    m_pCapoRow = ClsPointer<ClsTableSliderRowView>();
    ClsArrangement& arrangement = *m_pArrangement;

    AddSection();
    if (!m_temporary) {
        AddHeader(settingsRows::EmptyHeader());
        AddRow(ButtonRow("Play Arrangement", Rgb(50, 255, 50), ePlay));
    }

    AddSection();
    if (!m_temporary) {
        AddHeader(settingsRows::EmptyHeader());
        ClsPointer<ClsTableEditRowView> name(new ClsTableEditRowView);
        name->SetText("Name");
        name->SetEditText(arrangement.name);
        name->m_tag = eName;
        AddRow(name);
    }

    AddSection();
    if (!m_temporary) {
        ClsPointer<ClsTableHeaderButtonView> header(new ClsTableHeaderButtonView(false, ""));
        header->SetText("Sections");
        header->SetButton("Edit", GetThis(), Callback(&ClsArrangementView::OnEdit));
        AddHeader(header);
        for (auto* node = arrangement.m_sections.GetHead(); node != nullptr; node = node->m_next) {
            // The row carries its own slot, which OnRowSelected takes from it rather than looking
            // it up by index.
            ClsPointer<ClsPlayingListRowView> row(new ClsPlayingListRowView(m_pArrangement, node->m_value));
            row->SetIcon(1);
            row->SetSelectable(true);
            row->m_tag = eSection;
            AddRow(row);
        }
    }

    AddSection();
    settingsRows::AddHeaderText(*this, "Transpose (Music Key)");
    AddSliderRow(TransposeString(SongKey(), arrangement.pitchChange), eTranspose, -3, 3, arrangement.pitchChange);
    settingsRows::AddFooterText(
        *this, ClsString("It is highly recommended to keep the song in the original key as this is the best for "
                         "congregational worship.\n\nHowever the key can be changed here if being used in all female "
                         "or all male groups.") +
                   (ClsMultiPlayer::GetSingleton()->GetPitchEngine() == 1
                        ? "\n\nPlease note that the vocals only play two semitones either side of the original key."
                        : "\n\nPlease note that the vocals only play one semitone either side of the original key."));

    AddSection();
    settingsRows::AddHeaderText(*this, "Guitar Capo (Displayed Key)");
    // The label depends on the transposition as well as the capo, which is why ApplySlider
    // rewrites it when either slider moves.
    AddSliderRow(CapoString(SongKey(), arrangement.pitchChange, arrangement.capoPosition), eCapo, 0, 9,
                 arrangement.capoPosition);
    settingsRows::AddFooterText(*this, "This changes key in which chords are displayed only");

    AddSection();
    settingsRows::AddHeaderText(*this, "Tempo");
    // The bpm is passed as 0, so the label gives the relative change, such as "+10%", and not a
    // tempo.
    AddSliderRow(tempoString(0, arrangement.tempoChange), eTempo, -10, 50, arrangement.tempoChange);

    AddSection();
    AddBackgroundRows();

    AddSection();
    if (!m_temporary) {
        AddHeader(settingsRows::EmptyHeader());
        AddRow(ButtonRow("Delete Arrangement", Rgb(255, 50, 50), eDelete));
    }

    AddSection();
    settingsRows::AddFooterText(*this, m_temporary ? "Changes made here are temporary. To make permanent changes "
                                                     "please use the main 'Arrangements' screen."
                                                   : " ");
    return FinishedRows();
}

// Keeps a handle to the capo row alone, since that is the one whose label changes when another
// slider, the transposition, moves.
void ClsArrangementView::AddSliderRow(const ClsString& label, eTag tag, double min, double max, long value)
{
    ClsPointer<ClsTableSliderRowView> row =
        settingsRows::AddSlider(*this, label, tag, min, max, static_cast<double>(value));
    row->SetSliderWidth(s_slider_width);
    if (tag == eCapo)
        m_pCapoRow = row;
}

void ClsArrangementView::AddBackgroundRows()
{
    const ClsArrangement& arrangement = *m_pArrangement;
    // No background of its own is stored as an empty name with both colours 0, the same state that
    // "Use default" writes. One of the three being set is enough to make it the arrangement's own,
    // and otherwise the preview shows the background from the settings.
    const bool own = !arrangement.background.IsEmpty() || arrangement.colourFrom != 0 || arrangement.colourTo != 0;
    ClsString name;
    colourRGB from, to;
    if (own) {
        name = arrangement.background;
        longtoRGB(arrangement.colourFrom, from);
        longtoRGB(arrangement.colourTo, to);
    } else {
        name = settingsRows::Read("background", ClsString());
        from = settingsRows::Read("colourFrom", colourRGB());
        to = settingsRows::Read("colourTo", colourRGB());
    }
    ClsPointer<ClsBackgroundView> preview(new ClsBackgroundView);
    preview->Init();
    preview->SetSize(s_preview_width, s_preview_height);
    // A name wins over the colours, which are used only when there is no image or video to show.
    if (name.IsEmpty())
        preview->SetGradFill(from, to);
    else
        preview->SetImageOrVideo(name, false);

    settingsRows::AddHeaderText(*this, "Background");
    ClsPointer<ClsTableGenericRowView> row(new ClsTableGenericRowView);
    row->SetView(preview, false);
    row->SetIcon(1);
    row->SetSelectable(true);
    row->m_tag = eBackground;
    AddRow(row);
    // Offered only where there is something to reset.
    if (own)
        AddRow(ButtonRow("Use default", ClsView::s_main_colour, eUseDefault));
}

// To be called before an edit touches m_pArrangement, so that the edit lands on what is stored
// now. On eGone the caller must stop without writing. On eChanged the title and the section editor
// have been brought up to date here, but the rows have not, and rebuilding them is left to the
// caller.
eStored ClsArrangementView::Refresh()
{
    // Temporary edits exist only in memory, and reading the stored arrangement would overwrite
    // them.
    if (m_temporary)
        return eStored::eSame;
    // A callback may still arrive while the editor is closing; answering eGone makes it give up
    // its edit.
    if (IsClosing())
        return eStored::eGone;
    const eStored state = RefreshArrangement(*m_pArrangement, m_stored);
    if (state == eStored::eGone) {
        CloseGone(*this, s_gone);
    } else if (state == eStored::eChanged) {
        SetTitle(m_pArrangement->name);
        m_sectionEditor->Follow();
    }
    return state;
}

// Needs no branch for a deleted arrangement, because Refresh has already begun closing the editor.
void ClsArrangementView::OnStoredChange()
{
    if (Refresh() == eStored::eChanged)
        ReloadAll();
}

// For stored mode only: callers that serve both modes test m_temporary first and use
// PushToDisplays for a temporary edit.
bool ClsArrangementView::Store()
{
    return Save([&] { return m_pArrangement->Update(); }, s_failed_update);
}

// Runs save inside the change's SaveAndAdd, so that writing and logging succeed or fail as one
// answer. On false the message has already been shown, and the caller should only skip what
// depends on success.
bool ClsArrangementView::Save(const std::function<bool()>& save, const char* failure)
{
    // Stored but not logged, the edit would never reach the server, and nothing else would say so.
    const bool saved = m_pChange.IsNull() ? save() : m_pChange->SaveAndAdd(*m_pArrangement, save);
    if (!saved) {
        ClsMessageView::Show("Error", "%s", failure);
        return false;
    }
    m_stored.Set();
    return true;
}

void ClsArrangementView::Log()
{
    // Stored but not logged, the edit would never reach the server, and nothing else would say so.
    if (!m_pChange.IsNull() && !m_pChange->Add(*m_pArrangement))
        ClsMessageView::Show("Error", "%s", s_failed_update);
    m_stored.Set();
}

void ClsArrangementView::PushToDisplays()
{
    ClsArrangementPlayer::GetSingleton()->OnChange();
}

// Compares the objects, not the ids: another copy of the same arrangement loaded elsewhere does
// not count as this one. Without an existing player nothing is playing.
bool ClsArrangementView::IsPlaying() const
{
    ClsArrangementPlayer* player = ClsArrangementPlayer::GetExisting();
    return player != nullptr && player->currentArrangement().GetData() == m_pArrangement.GetData();
}

// False means that the row has no action on selection, as with the name and slider rows, whose
// edits arrive in OnRowChanged.
bool ClsArrangementView::OnRowSelected(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> selected;
    if (!GetRow(section, row, selected))
        return false;
    switch (selected->m_tag) {
    case ePlay:
        Play();
        return true;
    case eSection:
        if (auto* slotRow = dynamic_cast<ClsPlayingListRowView*>(selected.GetData()))
            ShowSection(slotRow->GetArrangementSection());
        return true;
    case eBackground: {
        ClsStackView* stack = ParentStack(*this);
        if (stack == nullptr)
            return true;
        ClsPointer<ClsBackgroundChoiceView> chooser(new ClsBackgroundChoiceView);
        // The handle has to be set before Init and before the chooser is pushed, since it comes
        // back as the sender in OnBackgroundChange.
        chooser->SetThis(chooser);
        chooser->Init("");
        chooser->SetCallback(GetThis(), Callback(&ClsArrangementView::OnBackgroundChange));
        stack->PushView(chooser.DynamicCast<ClsStackableView>(), GetThis().DynamicCast<ClsStackableView>());
        return true;
    }
    case eUseDefault:
        // Refreshed first, so that the reset changes only the background of the arrangement as it
        // is stored now.
        if (Refresh() == eStored::eGone)
            return true;
        m_pArrangement->background = ClsString();
        m_pArrangement->colourFrom = 0;
        m_pArrangement->colourTo = 0;
        if (m_temporary)
            PushToDisplays();
        else
            Store();
        // Shows the default background in the preview and takes the "Use default" row away.
        ReloadAll();
        return true;
    // Nothing is deleted yet: the answer comes later through OnDelete or OnCancel, by which time
    // the arrangement may have changed, so OnDelete refreshes again.
    case eDelete: {
        ClsPointer<ClsQuestionView> question = ClsQuestionView::Create();
        question->SetTitle("Delete Arrangement");
        ClsString message;
        message.Format("Are you sure you want to delete the \"%s\" arrangement?",
                       static_cast<const char*>(m_pArrangement->name));
        question->SetMessage(message);
        question->AddButton("Yes", GetThis(), Callback(&ClsArrangementView::OnDelete), true);
        question->AddButton("No", GetThis(), Callback(&ClsArrangementView::OnCancel), false);
        question->Show();
        return true;
    }
    default:
        return false;
    }
}

void ClsArrangementView::Play()
{
    if (m_pArrangement->m_pSong.IsNull())
        return;
    // A song that is not downloaded at all is answered here; the message passed to PlayArrangement
    // below is for one with some of its files missing.
    if (!m_pArrangement->m_pSong->downloaded) {
        ClsMessageView::Show("Songs", "Please download this song again from the Velmora store.");
        return;
    }
    // A copy of the handle: telling the screens of a song's missing files may read the arrangement again.
    ClsPointer<ClsArrangement> arrangement = m_pArrangement;
    PlayArrangement(arrangement, "Some songs files are missing. Please download again from Velmora store.");
}

bool ClsArrangementView::OnRowChanged(unsigned long section, unsigned long row)
{
    ClsPointer<ClsTableRowView> changed;
    if (!GetRow(section, row, changed))
        return false;
    if (changed->m_tag == eName) {
        auto* edit = dynamic_cast<ClsTableEditRowView*>(changed.GetData());
        if (edit == nullptr)
            return false;
        // Taken before Refresh, which may replace the arrangement's name with the stored one. The
        // typed name is then set on the refreshed copy and wins.
        const ClsString name = edit->GetEditText();
        const eStored state = Refresh();
        if (state == eStored::eGone)
            return true;
        m_pArrangement->name = name;
        // The title follows only a name that was really stored.
        if (Store()) {
            SetTitle(m_pArrangement->name);
            SetChanged(true);
        }
        if (state == eStored::eChanged)
            ReloadAll();
        return true;
    }
    // Apart from the name row, only sliders report changes that are handled here.
    auto* slider = dynamic_cast<ClsTableSliderRowView*>(changed.GetData());
    if (slider == nullptr)
        return false;
    const eStored state = Refresh();
    if (state == eStored::eGone)
        return true;
    // Has to come before ReloadAll, which builds new sliders from the arrangement's fields; done
    // the other way round, the new rows would show the value from before the move.
    ApplySlider(*slider);
    // The rows were built from the copy held before: they show the stored arrangement with this edit.
    if (state == eStored::eChanged)
        ReloadAll();
    return true;
}

// Takes the slider's value into the matching field, then stores it or, in temporary mode, passes
// it to what is playing. The label and the knob are updated last, so they show the whole number
// that was taken.
void ClsArrangementView::ApplySlider(ClsTableSliderRowView& row)
{
    const long value = Round(row.GetValue());
    ClsArrangement& arrangement = *m_pArrangement;
    // One pointer to the field lets the three sliders share the comparison and the storing below;
    // a slider with another tag is ignored.
    long* field = row.m_tag == eTranspose ? &arrangement.pitchChange
                  : row.m_tag == eCapo    ? &arrangement.capoPosition
                  : row.m_tag == eTempo   ? &arrangement.tempoChange
                                          : nullptr;
    if (field == nullptr)
        return;
    // A move that rounds to the value already held is neither stored nor logged: from 2, a slider
    // at 2.3 rounds to 2 and changes nothing.
    if (*field != value) {
        *field = value;
        if (!m_temporary) {
            Store();
        } else if (row.m_tag == eTranspose) {
            // The multi player is shared, so the pitch may be set only while this very arrangement
            // is the current one; otherwise the edit would alter the sound of another.
            if (IsPlaying()) {
                ClsMultiPlayer::GetSingleton()->SetPitch(static_cast<int>(value));
                PushToDisplays();
            }
        } else if (row.m_tag == eCapo) {
            // A capo changes the displayed chords and not the sound, so there is nothing to set in
            // the multi player.
            PushToDisplays();
        } else if (IsPlaying()) {
            ClsMultiPlayer::GetSingleton()->SetStretch(static_cast<int>(value));
        }
        if (row.m_tag == eTranspose) {
            row.SetText(TransposeString(SongKey(), value));
            // The displayed key moves with the transposition: for key G and capo 2, going from
            // pitch 0 to 2 turns "2 [F]" into "2 [G]".
            if (!m_pCapoRow.IsNull())
                m_pCapoRow->SetText(CapoString(SongKey(), value, arrangement.capoPosition));
        } else if (row.m_tag == eCapo) {
            row.SetText(CapoString(SongKey(), arrangement.pitchChange, value));
        } else {
            row.SetText(tempoString(0, value));
        }
    }
    // Done even when the value is unchanged, to snap the knob to the whole number: 1.6 moves to 2,
    // and 2.3 back to 2.
    row.SetValue(static_cast<double>(value));
    SetChanged(true);
}

// Called by the chooser, passed as sender, while it is still on the stack. Its choice is read
// straight from its fields, and an arrangement deleted in the meantime is left alone.
bool ClsArrangementView::OnBackgroundChange(ClsPointer<ClsView> sender)
{
    auto* chooser = dynamic_cast<ClsBackgroundChoiceView*>(sender.GetData());
    if (chooser == nullptr || Refresh() == eStored::eGone)
        return true;
    // Name and both colours are replaced together, so that nothing of the former background
    // remains beside the new one.
    m_pArrangement->background = chooser->m_background;
    RGBtoLong(chooser->m_colourFrom, m_pArrangement->colourFrom);
    RGBtoLong(chooser->m_colourTo, m_pArrangement->colourTo);
    if (m_temporary)
        PushToDisplays();
    else
        Store();
    // The chooser's stack: this editor, covered by it, has left the tree once the chooser's slide ended.
    if (ClsStackView* stack = ParentStack(*sender))
        stack->PopToView(GetThis());
    // Rebuilt in both modes, since the preview and the "Use default" row depend on the three
    // fields just set.
    ReloadAll();
    return true;
}

bool ClsArrangementView::OnDelete(ClsPointer<ClsView>)
{
    SetChanged(true);
    if (Refresh() == eStored::eGone)
        return true;
    // The deletion runs through Save so that it is logged like other edits. The kind becomes -1
    // only once Delete has succeeded; after a failure the change keeps its former kind, and the
    // editor stays open.
    const bool deleted = Save(
        [&] {
            if (!m_pArrangement->Delete())
                return false;
            if (!m_pChange.IsNull())
                m_pChange->change = -1;
            return true;
        },
        "Failed to delete Arrangement.");
    ClsStackView* stack = deleted ? ParentStack(*this) : nullptr;
    // Returning to the list calls its OnPopView, which rebuilds the rows without this arrangement
    // once hasDataChanged answers true.
    if (stack != nullptr)
        stack->PopView(GetThis());
    return true;
}

bool ClsArrangementView::OnCancel(ClsPointer<ClsView>)
{
    SetChanged(true);
    return true;
}

bool ClsArrangementView::OnEdit(ClsPointer<ClsView>)
{
    ShowSectionList();
    return true;
}

bool ClsArrangementView::OnPopView(ClsPointer<ClsStackableView> popped)
{
    if (!m_sectionEditor.IsNull() && popped.GetData() == m_sectionEditor.GetData()) {
        // Drops made while the arrangement changed under them are given up by the refresh.
        if (!m_sectionEditor->Changed() || Refresh() == eStored::eGone)
            return true;
        // Changed is asked a second time because the refresh may have dropped the edits. Then
        // there is nothing to save, but the rows must still show the refreshed arrangement. With
        // edits left, the rows are rebuilt only if the save succeeds.
        if (!m_sectionEditor->Changed() || Save([&] { return m_sectionEditor->Save(); }, "Failed to save arrangement."))
            ReloadAll();
        return true;
    }
    // The background chooser's return needs nothing. A section screen (a quick second click may have pushed
    // one over another) stored and logged its slot's edits as it made them: the rows show them.
    auto* section = dynamic_cast<ClsSectionView*>(popped.GetData());
    if (section == nullptr)
        return true;
    // When an older section screen closes, the handle to the newer one must stay.
    if (popped.GetData() == m_pSectionView.GetData())
        m_pSectionView = ClsPointer<ClsSectionView>();
    if (Refresh() == eStored::eGone)
        return true;
    // Rebuilt even when Refresh reports no change, because the section screen works on this
    // editor's own slot and its edits are already in the copy held here.
    ReloadAll();
    return true;
}

void ClsArrangementView::ShowSectionList()
{
    ClsStackView* stack = MainStack();
    if (stack == nullptr)
        return;
    const eStored state = Refresh();
    if (state == eStored::eGone)
        return;
    // The rows below the popup would otherwise go on showing the arrangement from before the
    // refresh.
    if (state == eStored::eChanged)
        ReloadAll();
    // Slots renamed on the section screen since the copy was taken show as they are now.
    m_sectionEditor->Follow();
    stack->PopupView(m_sectionEditor.DynamicCast<ClsStackableView>(), GetThis().DynamicCast<ClsStackableView>());
}

// Opens the screen of one slot on the tab's own stack, unlike the section list, which goes over
// the main one. A row without a slot opens nothing.
void ClsArrangementView::ShowSection(ClsPointer<ClsArrangementSection> slot)
{
    ClsStackView* stack = ParentStack(*this);
    if (stack == nullptr || slot.IsNull())
        return;
    ClsPointer<ClsSectionView> view(new ClsSectionView);
    view->SetThis(view);
    // The screen logs through the same change record, so its edits count in hasDataChanged as
    // well.
    view->Init(slot, m_pChange);
    // Remembers the latest screen only; OnPopView clears it when that one closes.
    m_pSectionView = view;
    stack->PushView(view.DynamicCast<ClsStackableView>(), GetThis().DynamicCast<ClsStackableView>());
}
