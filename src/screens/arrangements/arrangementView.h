// ClsArrangementView: the screen of one arrangement. Stored mode (opened from the Arrangements tab for one of
// the user's own arrangements) writes every edit to the database at once and logs it through the change
// record its opener hands in; temporary mode (opened from the playing list's info icon) changes only key,
// capo, tempo and background of the queued copy and, when the player is on that very object, the sound and
// the displays at once. Rows are told apart by m_tag (eTag). A write that fails is reported and the edit
// stays in memory. In stored mode every edit first reads the arrangement again (recordScreen.h), so what is
// written and logged builds on what a synchronisation stored meanwhile, and an arrangement deleted elsewhere
// closes the editor instead. Application loop thread only; stored edits block on the database.
#pragma once

#include <functional>

#include "arrangement.h"
#include "change.h"
#include "recordScreen.h"
#include "sectionListEditView.h"
#include "sectionView.h"
#include "widgets/controlRows.h"
#include "widgets/tableView.h"

// Slider labels. The song's key is spelled with sharps or flats as the key is stored, transposed by n:
// "+2 [A]" for G and 2, "Original [G]" for 0.
ClsString TransposeString(const ClsString& key, long n);
// The chord key a guitarist with the capo on fret capo plays in: "2 [G]" for key G, pitch 2, capo 2.
ClsString CapoString(const ClsString& key, long pitch, long capo);
// With bpm the tempo in beats (nearest whole, halves away from zero); without, "+5%", "-10%" or "Original".
ClsString tempoString(long bpm, long percent);

class ClsArrangementView : public ClsTableView, public ClsRecordScreen {
public:
    enum eTag { ePlay = 0, eName = 1, eSection = 2, eTranspose = 3, eCapo = 4, eTempo = 5, eBackground = 6,
                eUseDefault = 7, eDelete = 8 };
    static constexpr int s_slider_width = 220;
    static constexpr int s_preview_width = 300;
    static constexpr int s_preview_height = 169;

    ClsArrangementView() = default;
    ~ClsArrangementView() override = default;

    // Call once, after the view has its handle. change logs stored edits (a fresh empty one in temporary
    // mode, which logs nothing). True.
    bool Init(ClsPointer<ClsArrangement> arrangement, ClsPointer<ClsChange> change, bool temporary);
    // Removes every row and builds them again from the arrangement. True.
    bool ReloadAll();
    // An edit was logged through the change record, or nobody is signed in (nothing could be logged, so the
    // opener cannot tell and rebuilds).
    bool hasDataChanged() const;

    bool OnRowSelected(unsigned long section, unsigned long row) override;
    bool OnRowChanged(unsigned long section, unsigned long row) override;
    bool OnPopView(ClsPointer<ClsStackableView> popped) override;
    // Stored mode: the rows follow the arrangement as stored now; the editor closes when it is gone.
    void OnStoredChange() override;

    // The sections header's "Edit" button.
    bool OnEdit(ClsPointer<ClsView> sender);
    // The background chooser's choice; the sender is the chooser.
    bool OnBackgroundChange(ClsPointer<ClsView> sender);
    // "Yes" and "No" of the delete question.
    bool OnDelete(ClsPointer<ClsView> sender);
    bool OnCancel(ClsPointer<ClsView> sender);

    const ClsPointer<ClsArrangement>& Arrangement() const { return m_pArrangement; }
    const ClsPointer<ClsChange>& Change() const { return m_pChange; }
    bool IsTemporary() const { return m_temporary; }

private:
    // Stored mode: the arrangement read again before an edit (the section list editor told when it
    // changed); on eGone the editor has closed. Temporary mode: eSame.
    eStored Refresh();
    void ShowSectionList();
    void ShowSection(ClsPointer<ClsArrangementSection> slot);

    void AddSliderRow(const ClsString& label, eTag tag, double min, double max, long value);
    void AddBackgroundRows();
    // Stored mode: writes the arrangement and logs it; a failed write is reported. True when stored.
    bool Store();
    // Stored mode: writes through save and logs the arrangement with it in one transaction (save may set the
    // change record's kind); a failure of either undoes both and is reported with failure. True when stored.
    bool Save(const std::function<bool()>& save, const char* failure);
    // Stored mode: logs the arrangement through the change record (after a write of it: the arrangement in
    // memory is the stored one); a failed log is reported.
    void Log();
    // Temporary mode: the displays follow the changed arrangement.
    static void PushToDisplays();
    // The player is on this very arrangement object.
    bool IsPlaying() const;
    void Play();
    void ApplySlider(ClsTableSliderRowView& row);
    const ClsString& SongKey() const;

    ClsPointer<ClsArrangement> m_pArrangement;
    ClsPointer<ClsChange> m_pChange;
    bool m_temporary = false;
    // Made and initialised once per Init, so its working copy and changed flag last across openings. Counted,
    // not a member: the main window's stack keeps a closed sheet until its slide-out ends, which may be after
    // this editor has been closed and freed.
    ClsPointer<ClsSectionListEditView> m_sectionEditor;
    // The section screen opened last, until it is popped.
    ClsPointer<ClsSectionView> m_pSectionView;
    ClsPointer<ClsTableSliderRowView> m_pCapoRow;
    ClsStoredMark m_stored;
};
