/*
 * Builds the rows of the play queue and draws the status label on top of what the base progress
 * row draws. Each constructor sets up the label font and then takes title and detail text from its
 * own source: a slot, a song section, a picture or nothing. Later changes arrive through
 * SetExtraText, and OnDraw places the label afresh each time.
 */
#include "playingListRow.h"

#include "chordUtilities.h"
#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "viewHandles.h"

// The size is read once, when a row is built, while the other two are read at each draw, so a new
// size reaches only rows made afterwards.
int ClsPlayingListRowView::s_extra_size = 18;
int ClsPlayingListRowView::s_extra_top = 15;
int ClsPlayingListRowView::s_extra_right = 30;

namespace {
const char* const s_row_icon_font = "material_icons.ttf";

}   // namespace

// With "One\rtwo\nthree" the breaks stand at 3 and 7: crToo cuts at 3 and gives "One", otherwise
// the cut at 7 keeps "One\rtwo". A text that starts with a break gives an empty line, and the
// constructors then set no detail text.
ClsString FirstLyricLine(const ClsString& lyrics, bool crToo)
{
    ClsString text = stripChords(lyrics);
    long cut = text.Find("\n", false);
    if (crToo) {
        const long cr = text.Find("\r", false);
        if (cr >= 0 && (cut < 0 || cr < cut))
            cut = cr;
    }
    if (cut >= 0)
        text = text.Left(static_cast<unsigned long>(cut));
    text.Trim(false);
    return text;
}

void ClsPlayingListRowView::InitExtraFont()
{
    m_extra_font.Init(FindResourceFolder() + ClsView::s_bold_font_name, s_extra_size);
    m_extra.setFont(m_extra_font);
}

ClsPlayingListRowView::ClsPlayingListRowView(ClsPointer<ClsArrangement> arrangement,
                                             ClsPointer<ClsArrangementSection> slot)
    : m_pArrangementSection(slot), m_pArrangement(arrangement)
{
    InitExtraFont();
    if (slot.IsNull())
        return;
    // Kept even when the slot's own name is used as title, so GetSection answers for slot rows
    // too.
    m_pSection = slot->m_pSection;
    if (!slot->name.IsEmpty())
        SetText(slot->name);
    else if (!m_pSection.IsNull())
        SetText(m_pSection->name);
    const ClsString line = FirstLyricLine(slot->bestLyrics(), true);
    if (!line.IsEmpty())
        SetDetailText(line);
}

ClsPlayingListRowView::ClsPlayingListRowView(ClsPointer<ClsArrangement> arrangement, ClsPointer<ClsSection> section)
    : m_pArrangement(arrangement), m_pSection(section)
{
    InitExtraFont();
    if (section.IsNull())
        return;
    SetText(section->name);
    const ClsString line = FirstLyricLine(section->bestLyrics(), false);
    if (!line.IsEmpty())
        SetDetailText(line);
}

ClsPlayingListRowView::ClsPlayingListRowView(ClsString picture, colourRGB from, colourRGB to)
{
    InitExtraFont();
    SetText(" ");
    m_picture_view.Init();
    m_picture_view.SetPosition(20, 0);
    m_picture_view.SetSize(100, 64);
    if (picture.IsEmpty())
        m_picture_view.SetGradFill(from, to);
    else
        m_picture_view.SetImageOrVideo(picture, true);
    AddChild(MemberHandle<ClsView>(m_picture_view));
}

ClsPlayingListRowView::ClsPlayingListRowView()
{
    InitExtraFont();
    SetText("(Pause)");
}

ClsPlayingListRowView::~ClsPlayingListRowView()
{
    // Only the picture constructor adds the thumbnail, hence the parent test. The thumbnail is a
    // member and is destroyed before the base class, which must not still list it as a child.
    if (m_picture_view.GetParent().GetData() == this)
        RemoveChild(m_picture_view.GetThis());
}

bool ClsPlayingListRowView::GetPicture(ClsString& picture, colourRGB& from, colourRGB& to) const
{
    if (m_picture_view.GetParent().GetData() != this)
        return false;
    picture = m_picture_view.GetName();
    from = m_picture_view.GetFrom();
    to = m_picture_view.GetTo();
    return true;
}

void ClsPlayingListRowView::SetExtraText(ClsString text)
{
    m_extra = text;
    SetChanged(true);
}

bool ClsPlayingListRowView::OnDraw(ClsViewDraw& item)
{
    ClsProgressRowView::OnDraw(item);
    // Right-aligns the label: a row 400 wide and a label 50 wide give x = 400 - 50 - 30 = 320.
    const int x = static_cast<int>(m_width.FinalValue()) - m_extra.Width() - s_extra_right;
    item.Add(new ClsFontDraw(m_extra_font, m_extra.Text(), Fixed(x), s_extra_top, ClsColour(static_cast<unsigned char>(192), 192, 192), Fixed(255),
                             0, 0));
    return true;
}

ClsPlayingListHeaderView::ClsPlayingListHeaderView() : ClsTableHeaderButtonView(true, s_row_icon_font) {}
