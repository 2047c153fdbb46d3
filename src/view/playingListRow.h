// Rows and section headers of the play queue. A row stands for one thing that can play: a section of an
// arrangement, a song section the arrangement leaves out, a picture or a pause. It is a progress row whose
// bar the queue grows while its section plays, and it draws a short status label ("Next", "Playing", ...)
// at its right. Application thread only.
#pragma once

#include "arrangement.h"
#include "arrangementSection.h"
#include "backgroundView.h"
#include "widgets/tableRow.h"

class ClsPlayingListRowView : public ClsProgressRowView {
public:
    // A section of the arrangement: named by the slot, else by its song section.
    ClsPlayingListRowView(ClsPointer<ClsArrangement> arrangement, ClsPointer<ClsArrangementSection> slot);
    // A song section that no slot of the arrangement plays.
    ClsPlayingListRowView(ClsPointer<ClsArrangement> arrangement, ClsPointer<ClsSection> section);
    // A picture (or video) by name, or with an empty name a vertical gradient between the two colours.
    ClsPlayingListRowView(ClsString picture, colourRGB from, colourRGB to);
    // A pause.
    ClsPlayingListRowView();
    // Takes the thumbnail off the row before it goes.
    ~ClsPlayingListRowView() override;

    // A picture row's name and colours as its thumbnail holds them; false, leaving them untouched, for
    // any other row.
    bool GetPicture(ClsString& picture, colourRGB& from, colourRGB& to) const;
    void SetExtraText(ClsString text);
    const ClsString& GetExtraText() const { return m_extra.Text(); }
    const ClsString& GetDetailText() const { return m_detail.Text(); }

    bool OnDraw(ClsViewDraw& item) override;

    const ClsPointer<ClsArrangementSection>& GetArrangementSection() const { return m_pArrangementSection; }
    const ClsPointer<ClsArrangement>& GetArrangement() const { return m_pArrangement; }
    const ClsPointer<ClsSection>& GetSection() const { return m_pSection; }

    static int s_extra_size;
    static int s_extra_top;
    static int s_extra_right;

private:
    void InitExtraFont();

    ClsPointer<ClsArrangementSection> m_pArrangementSection;
    ClsPointer<ClsArrangement> m_pArrangement;
    ClsPointer<ClsSection> m_pSection;
    ClsDisplayFont m_extra_font;
    ClsFontString m_extra;
    ClsBackgroundView m_picture_view;
};

// The header of one queue entry: the song's title over the arrangement's name, with an info icon for an
// arrangement; empty for a picture or pause.
class ClsPlayingListHeaderView : public ClsTableHeaderButtonView {
public:
    ClsPlayingListHeaderView();

    ClsPointer<ClsArrangement> m_pArrangement;
};

// The first line of a lyric text without its chords, cut at the first of the given line breaks and
// trimmed of spaces and tabs.
ClsString FirstLyricLine(const ClsString& lyrics, bool crToo);
