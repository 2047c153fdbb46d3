/*
 * Draws three clickable controls, a text button with an optional arrow, a button with an icon
 * beside its title, and a bare icon, and turns clicks into calls on a bound view operation.
 * Setters such as SetTitle store new state and call SetChanged, and OnDraw later builds draw items
 * from that state. OnDraw2 adds a translucent highlight whose strength is m_hot_alpha, which the
 * hot, cool, click and key handlers animate. Whether an operation is bound in m_callback decides
 * if a control reacts to the pointer and, for the two buttons, whether it is drawn dimmed. Init
 * loads the fonts that title and glyph measuring relies on.
 */
#include "widgets/buttonView.h"
#include "widgetValues.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "view/platform.h"

namespace {

// Peak highlight opacity for the two buttons on the 0 to 255 scale: 92 / 255 is about 36 percent,
// so the title stays readable through it.
constexpr double kHotAlpha = 92;
constexpr float kDisabledTextDarker = 0.3f;

// Animates value to target with the feedback duration and easing of every control.
void Feedback(ClsAnimatedValue& value, double target)
{
    value.AddAnimation(target, animationSpeedFast, AnimationExponentialOut, 1.2);
}

ClsString OneGlyph(unsigned long code)
{
    ClsString text;
    text.AddCodePoint(code);
    return text;
}

ClsString Cased(const ClsString& title, bool upper) { return upper ? title.Upper() : title; }

// The global switch is read on each draw, so turning rounding off gives radius 0 without touching
// the per-class corner settings.
int Radius(int corner) { return ClsView::s_use_rounded_corners ? corner : 0; }

// Layout that uses the final value stays put while a size animation is still running; the fraction
// is cut off, not rounded.
int FinalInt(const ClsAnimatedValue& value) { return int(value.FinalValue()); }

}  // namespace

// ---- callback

bool ClsControlCallback::Set(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    // Compares the raw view pointer and the operation together. The false result tells callers
    // that nothing changed, so the buttons skip their redraw when the same pair is bound again.
    if (target.GetData() == m_pTarget.GetData() && callback == m_callback)
        return false;
    ClsSetHandle(m_pTarget, target);
    m_callback = callback;
    return true;
}

bool ClsControlCallback::Fire(const ClsPointer<ClsView>& sender) const
{
    // An unbound callback counts as handled, so callers can fire without testing first. The check
    // must also come before the dereference of the target below.
    if (!IsSet())
        return true;
    // Counted copies: the operation may drop the last other reference to either view.
    ClsPointer<ClsView> control(sender);
    ClsPointer<ClsView> target(m_pTarget);
    ClsViewCallback callback = m_callback;
    return ((*target).*callback)(control);
}

// ---- ClsButtonView

bool ClsButtonView::s_use_bold_text = true;
int ClsButtonView::s_text_size = 13;
int ClsButtonView::s_icon_size = 20;
int ClsButtonView::s_corner = 4;
int ClsButtonView::s_gap = 8;
int ClsButtonView::s_icon_gap = 4;
bool ClsButtonView::s_use_uppercase = true;
// Added to the y computed for the title in OnDraw; a negative value lifts the text.
int ClsButtonView::s_vertical_adjustment = -1;
int ClsButtonView::s_icon_vertical_adjustment = -1;
int ClsButtonView::s_stroke = 0;
ClsString ClsButtonView::s_icon_font_name("faticons_normal.ttf");

// The local static is built on the first call, from the main colour at that moment; later calls
// skip its initialiser, so a later change of s_main_colour does not reach it. Passing a colour
// replaces the stored one for all later calls. Buttons copy it into m_text_colour at construction
// and keep that copy, but both OnDraw2 methods of the buttons ask again on each draw, so their
// highlight follows a replacement.
ClsColour ClsButtonView::s_default_text_colour(ClsColour* replace)
{
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    static ClsColour colour(hue, 0.0f, 1.0f);
    if (replace != nullptr)
        colour = *replace;
    return colour;
}

// Works like s_default_text_colour, with its own stored colour. A replacement affects controls
// constructed afterwards, because the constructors copy the value.
ClsColour ClsButtonView::s_default_background_colour(ClsColour* replace)
{
    float hue = 0, saturation = 0, brightness = 0;
    ClsView::s_main_colour.getHSB(hue, saturation, brightness);
    static ClsColour colour(hue, 0.0f, 0.0f);
    if (replace != nullptr)
        colour = *replace;
    return colour;
}

ClsButtonView::ClsButtonView()
    : m_colour(s_default_background_colour()), m_text_colour(s_default_text_colour())
{
}

// The static font names and sizes are read here once, so changing them later does not reload the
// fonts of a button that is already initialised.
bool ClsButtonView::Init()
{
    ClsString folder = FindResourceFolder();
    m_font.Init(folder + (s_use_bold_text ? ClsView::s_bold_font_name : ClsView::s_font_name), s_text_size);
    m_icon_font.Init(folder + s_icon_font_name, s_icon_size);
    m_title.setFont(m_font);
    m_arrow.setFont(m_icon_font);
    return true;
}

bool ClsButtonView::SetColour(const ClsColour& colour)
{
    if (colour != m_colour) {
        m_colour = colour;
        SetChanged(true);
    }
    return true;
}

bool ClsButtonView::SetTextColour(const ClsColour& colour)
{
    if (colour != m_text_colour) {
        m_text_colour = colour;
        SetChanged(true);
    }
    return true;
}

bool ClsButtonView::SetTitle(const ClsString& title)
{
    // Casing happens before the comparison, since m_title holds the cased text. With uppercase on,
    // setting "ok" over a stored "OK" is no change and causes no redraw. Flipping s_use_uppercase
    // affects a button only at its next SetTitle.
    ClsString text = Cased(title, s_use_uppercase);
    if (text != m_title.Text()) {
        m_title = text;
        SetChanged(true);
    }
    return true;
}

bool ClsButtonView::SetArrow(int type, bool right)
{
    if (type == m_arrow_type && right == m_arrow_right)
        return true;
    // Slot 0 is a filler so that types 1 to 4 index the table directly. The range test below
    // guards the lookup, and any other type clears the arrow.
    static const unsigned long glyphs[] = {0, 0xE016, 0xE00B, 0xE002, 0xE01A};
    m_arrow_type = type;
    m_arrow_right = right;
    m_arrow = (type >= 1 && type <= 4) ? OneGlyph(glyphs[type]) : ClsString();
    SetChanged(true);
    return true;
}

bool ClsButtonView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    if (!m_callback.Set(target, callback))
        return true;
    // Without an operation OnCool does nothing, so a highlight that was showing when the callback
    // was removed would stay on. It is faded out here instead.
    if (callback == nullptr)
        Feedback(m_hot_alpha, 0);
    SetChanged(true);
    return true;
}

bool ClsButtonView::SetWidthToFit(int height)
{
    SetSize(m_title.Width() + 2 * s_gap, height, 0, AnimationExponentialOut, 1.2);
    return true;
}

bool ClsButtonView::OnDraw(ClsViewDraw& item)
{
    m_colour.DoAnimation();
    m_text_colour.DoAnimation();
    item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), m_width, m_height, m_colour, Fixed(255), Radius(s_corner),
                                    s_stroke));
    // Dimming is worked out on each draw and m_text_colour keeps the full colour, so binding an
    // operation restores it with no extra state.
    ClsColour text = m_callback.HasOperation() ? m_text_colour : m_text_colour.darker(kDisabledTextDarker, 0);
    int tw = m_title.Width();
    int aw = m_arrow.Width();
    // Title and arrow widths are centred as one block, but the arrow itself is pinned s_icon_gap
    // from its edge. With width 200, title 80 and arrow 20, x is 50: a right arrow leaves the
    // title at 50 and goes to 200 - 24 = 176, while a left arrow sits at 4 and pushes the title to
    // 70. Because x is computed from the animated m_width, the title glides during a resize,
    // whereas the arrow is placed from the final width.
    ClsAnimatedValue x = (m_width - double(tw + aw)) / 2.0;
    int height = FinalInt(m_height);
    // For a height of 40 and text size 13 this gives 27 / 2 = 13 in integer division, then 12
    // after the adjustment of -1.
    int title_y = (height - s_text_size) / 2 + s_vertical_adjustment;
    int arrow_y = (height - s_icon_size) / 2 + s_icon_vertical_adjustment;
    ClsAnimatedValue title_x = m_arrow_right ? x : x + double(aw);
    int arrow_x = m_arrow_right ? FinalInt(m_width) - (aw + s_icon_gap) : s_icon_gap;
    item.Add(new ClsFontDraw(m_font, m_title.Text(), title_x, title_y, text, Fixed(255), 0, 0));
    if (!m_arrow.Text().IsEmpty())
        item.Add(new ClsFontDraw(m_icon_font, m_arrow.Text(), Fixed(arrow_x), arrow_y, text, Fixed(255), 0, 0));
    return true;
}

bool ClsButtonView::OnDraw2(ClsViewDraw& item)
{
    m_hot_alpha.DoAnimation();
    item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), m_width, m_height, s_default_text_colour(), m_hot_alpha,
                                    Radius(s_corner), 0));
    return true;
}

bool ClsButtonView::OnHot()
{
    if (m_callback.HasOperation()) {
        Feedback(m_hot_alpha, kHotAlpha);
        SetChanged(true);
    }
    return true;
}

bool ClsButtonView::OnCool()
{
    // The same condition as in OnHot, so a button without an operation neither lights up nor
    // schedules a redraw as the pointer passes.
    if (m_callback.HasOperation()) {
        Feedback(m_hot_alpha, 0);
        SetChanged(true);
    }
    return true;
}

bool ClsButtonView::IsClickable(int, int) { return m_callback.IsSet(); }

bool ClsButtonView::OnClick(int, int)
{
    if (!m_callback.IsSet())
        return true;
    // Dropping to 0 first makes the click visible as a flash even when the button is already fully
    // lit; the highlight then climbs back only if the pointer is still over it.
    m_hot_alpha.SetCurrentValue(0);
    if (hasPointer())
        Feedback(m_hot_alpha, kHotAlpha);
    SetChanged(true);
    // Firing comes last and no member is used after it, because the operation may release this
    // view.
    return Fire();
}

bool ClsButtonView::OnKey(eKey key, bool shift, bool control)
{
    // Return acts as a click; other keys go to the base class. The highlight restarts without a
    // pointer test, since the keyboard can trigger this with the pointer elsewhere. The
    // operation's result is dropped and the key is reported as handled.
    if (key != eKeyReturn)
        return ClsFocusView::OnKey(key, shift, control);
    m_hot_alpha.SetCurrentValue(0);
    Feedback(m_hot_alpha, kHotAlpha);
    SetChanged(true);
    Fire();
    return true;
}

// ---- ClsButtonIconTextView

bool ClsButtonIconTextView::s_use_bold_text = true;
int ClsButtonIconTextView::s_text_size = 13;
int ClsButtonIconTextView::s_corner = 4;
int ClsButtonIconTextView::s_gap = 6;
int ClsButtonIconTextView::s_selected_width = 2;
bool ClsButtonIconTextView::s_use_uppercase = true;
float ClsButtonIconTextView::s_disabled_background_darker = 0.2f;
float ClsButtonIconTextView::s_disabled_text_darker = 0.2f;
int ClsButtonIconTextView::s_vertical_adjustment = -3;
int ClsButtonIconTextView::s_stroke = 0;

ClsButtonIconTextView::ClsButtonIconTextView()
    : m_colour(ClsButtonView::s_default_background_colour()),
      m_text_colour(ClsButtonView::s_default_text_colour()),
      m_disabled_darker(s_disabled_background_darker),
      m_disabled_text_darker(s_disabled_text_darker)
{
    // A new button has no operation yet, so the shown colours start at their dimmed versions;
    // binding a callback then animates them up to full strength.
    m_shown_colour = m_colour.darker(m_disabled_darker, 0);
    m_shown_text_colour = m_text_colour.darker(m_disabled_text_darker, 0);
}

bool ClsButtonIconTextView::Init(const ClsString& icon_font, int icon_size)
{
    ClsString folder = FindResourceFolder();
    m_font.Init(folder + (s_use_bold_text ? ClsView::s_bold_font_name : ClsView::s_font_name), s_text_size);
    m_icon_font.Init(folder + icon_font, icon_size);
    m_title.setFont(m_font);
    m_icon.setFont(m_icon_font);
    return true;
}

// Keeps two sets of colours in step: m_colour and m_text_colour hold what the caller asked for,
// and the m_shown_ pair holds what is drawn. The dimmed version is always derived from the
// requested colour, so repeated calls do not darken it further. Call it after changing a requested
// colour or the callback.
void ClsButtonIconTextView::ShowColours()
{
    bool enabled = m_callback.HasOperation();
    m_shown_colour.setColour(enabled ? m_colour : m_colour.darker(m_disabled_darker, 0), animationSpeedFast);
    m_shown_text_colour.setColour(enabled ? m_text_colour : m_text_colour.darker(m_disabled_text_darker, 0),
                                  animationSpeedFast);
}

bool ClsButtonIconTextView::SetColour(const ClsColour& colour)
{
    if (colour != m_colour) {
        m_colour = colour;
        ShowColours();
        SetChanged(true);
    }
    return true;
}

bool ClsButtonIconTextView::SetTextColour(const ClsColour& colour)
{
    if (colour != m_text_colour) {
        m_text_colour = colour;
        ShowColours();
        SetChanged(true);
    }
    return true;
}

bool ClsButtonIconTextView::SetTitle(const ClsString& title)
{
    ClsString text = Cased(title, s_use_uppercase);
    if (text != m_title.Text()) {
        m_title = text;
        SetChanged(true);
    }
    return true;
}

bool ClsButtonIconTextView::SetIcon(int code, int x, int y)
{
    ClsString glyph = OneGlyph((unsigned long)code);
    // The offsets are part of the comparison, so moving the same glyph still redraws. They shift
    // the icon alone; the title position depends on the glyph's width, not on m_icon_x.
    if (glyph != m_icon.Text() || x != m_icon_x || y != m_icon_y) {
        m_icon = glyph;
        m_icon_x = x;
        m_icon_y = y;
        SetChanged(true);
    }
    return true;
}

bool ClsButtonIconTextView::SetIconSize(int size) { return m_icon_font.SetSize(size); }

bool ClsButtonIconTextView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    if (!m_callback.Set(target, callback))
        return true;
    // Gaining or losing the operation changes the enabled state, so the shown colours must be
    // retargeted along with the binding.
    ShowColours();
    if (callback == nullptr)
        Feedback(m_hot_alpha, 0);
    SetChanged(true);
    return true;
}

bool ClsButtonIconTextView::SetSelected(bool selected)
{
    // m_selected doubles as the opacity of the selection outline, from 0 to 255, which lets OnDraw
    // fade the outline in and out. The hover highlight is faded away on selection because OnHot
    // refuses to show it on a selected button.
    Feedback(m_selected, selected ? 255 : 0);
    if (selected)
        Feedback(m_hot_alpha, 0);
    SetChanged(true);
    return true;
}

bool ClsButtonIconTextView::SetDisabledDarker(float amount)
{
    // Stored only; the shown colour picks up the new amount the next time ShowColours runs.
    m_disabled_darker = amount;
    return true;
}

bool ClsButtonIconTextView::SetDisabledTextDarker(float amount)
{
    m_disabled_text_darker = amount;
    return true;
}

int ClsButtonIconTextView::MinWidth() const { return std::max(m_title.Width(), m_icon.Width()) + s_gap; }

bool ClsButtonIconTextView::SetWidthToFit(int height)
{
    SetSize(m_title.Width() + 2 * s_gap, height, 0, AnimationExponentialOut, 1.2);
    return true;
}

bool ClsButtonIconTextView::OnDraw(ClsViewDraw& item)
{
    m_shown_colour.DoAnimation();
    m_shown_text_colour.DoAnimation();
    m_selected.DoAnimation();
    int radius = Radius(s_corner);
    ClsAnimatedValue inset = Fixed(s_selected_width);
    // The two flags choose the layers. A settled 0 draws the plain background alone and a settled
    // 255 draws the outline alone. While the fade runs both are drawn, so the background stays
    // solid beneath a half-transparent outline.
    bool still = m_selected.IsFinished();
    bool plain = !(still && m_selected.CurrentValue() == 255);
    bool frame = !(still && m_selected.CurrentValue() == 0);
    if (plain)
        item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), m_width, m_height, m_shown_colour, Fixed(255), radius,
                                        s_stroke));
    if (frame) {
        item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), m_width, m_height, m_shown_text_colour, m_selected,
                                        radius, s_stroke));
        // Painted over the text-coloured rectangle in the background colour, so only a rim of
        // s_selected_width remains visible as the outline.
        item.Add(new ClsRoundedRectDraw(inset, inset, m_width - double(s_selected_width),
                                        m_height - double(s_selected_width), m_shown_colour, Fixed(255), radius, 0));
    }
    int tw = m_title.Width();
    int iw = m_icon.Width();
    // Icon and title are centred as one block with the icon first. With width 200, icon 20 and
    // title 80, x0 is 50, so the icon starts at 50 plus m_icon_x and the title at 70.
    ClsAnimatedValue x0 = (m_width - double(tw + iw)) / 2.0;
    int height = FinalInt(m_height);
    item.Add(new ClsFontDraw(m_icon_font, m_icon.Text(), x0 + double(m_icon_x),
                             (height - m_icon.Height()) / 2 + m_icon_y, m_shown_text_colour, Fixed(255), 0, 0));
    item.Add(new ClsFontDraw(m_font, m_title.Text(), x0 + double(iw),
                             (height - m_title.Height()) / 2 + s_vertical_adjustment, m_shown_text_colour,
                             Fixed(255), 0, 0));
    return true;
}

bool ClsButtonIconTextView::OnDraw2(ClsViewDraw& item)
{
    m_hot_alpha.DoAnimation();
    item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), m_width, m_height, ClsButtonView::s_default_text_colour(),
                                    m_hot_alpha, Radius(s_corner), 0));
    return true;
}

bool ClsButtonIconTextView::OnHot()
{
    // Tests the final value, not the current one: a button just selected refuses the highlight at
    // once, and one just deselected accepts it before its outline has faded.
    if (m_callback.HasOperation() && m_selected.FinalValue() == 0) {
        Feedback(m_hot_alpha, kHotAlpha);
        SetChanged(true);
    }
    return true;
}

bool ClsButtonIconTextView::OnCool()
{
    if (m_callback.HasOperation()) {
        Feedback(m_hot_alpha, 0);
        SetChanged(true);
    }
    return true;
}

bool ClsButtonIconTextView::IsClickable(int, int) { return m_callback.IsSet(); }

bool ClsButtonIconTextView::OnClick(int, int)
{
    if (!m_callback.IsSet())
        return true;
    m_hot_alpha.SetCurrentValue(0);
    if (hasPointer())
        Feedback(m_hot_alpha, kHotAlpha);
    SetChanged(true);
    // As in ClsButtonView, the highlight work is finished before the operation runs, since the
    // view may not outlive the call.
    return Fire();
}

bool ClsButtonIconTextView::OnKey(eKey key, bool shift, bool control)
{
    if (key != eKeyReturn)
        return ClsFocusView::OnKey(key, shift, control);
    m_hot_alpha.SetCurrentValue(0);
    Feedback(m_hot_alpha, kHotAlpha);
    SetChanged(true);
    Fire();
    return true;
}

// ---- ClsIconView

int ClsIconView::s_corner = 3;

ClsIconView::ClsIconView() : m_foreground(ClsButtonView::s_default_text_colour()), m_background(s_main_colour) {}

bool ClsIconView::Init(const ClsString& font)
{
    // The size of 20 is only a starting value; OnResize replaces it with the view's height.
    m_font.Init(FindResourceFolder() + font, 20);
    m_icon.setFont(m_font);
    return true;
}

bool ClsIconView::SetIcon(int code)
{
    ClsString glyph = OneGlyph((unsigned long)code);
    if (glyph != m_icon.Text()) {
        m_icon = glyph;
        SetChanged(true);
    }
    return true;
}

bool ClsIconView::SetForeground(const ClsColour& colour)
{
    m_foreground = colour;
    SetChanged(true);
    return true;
}

bool ClsIconView::SetBackground(const ClsColour& colour)
{
    m_background = colour;
    m_has_background = true;
    SetChanged(true);
    return true;
}

// The glyph takes over the former background colour, so the icon keeps its accent without the box.
// This overwrites any earlier foreground, so a different one has to be set after this call.
bool ClsIconView::ClearBackground()
{
    m_has_background = false;
    m_foreground = m_background;
    SetChanged(true);
    return true;
}

bool ClsIconView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    m_callback.Set(target, callback);
    // Removing the operation also disables OnCool, so the highlight is faded here. Binding one
    // needs no redraw, as OnDraw does not depend on the callback.
    if (callback == nullptr) {
        Feedback(m_hot_alpha, 0);
        SetChanged(true);
    }
    return true;
}

bool ClsIconView::OnDraw(ClsViewDraw& item)
{
    if (m_has_background)
        item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(FinalInt(m_width)), Fixed(FinalInt(m_height)),
                                        m_background, Fixed(255), Radius(s_corner), 0));
    item.Add(new ClsFontDraw(m_font, m_icon.Text(), Fixed(0), 0, m_foreground, Fixed(255), 0, 0));
    return true;
}

bool ClsIconView::OnDraw2(ClsViewDraw& item)
{
    ClsColour white((unsigned char)255, (unsigned char)255, (unsigned char)255);
    // The highlight follows the visible shape: the whole box when there is a background, otherwise
    // the same glyph drawn again in white at the same place.
    if (m_has_background)
        item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(FinalInt(m_width)), Fixed(FinalInt(m_height)),
                                        white, m_hot_alpha, Radius(s_corner), 0));
    else
        item.Add(new ClsFontDraw(m_font, m_icon.Text(), Fixed(0), 0, white, m_hot_alpha, 0, 0));
    return true;
}

bool ClsIconView::OnResize(int, int height)
{
    // Tying the font size to the height makes the glyph scale with the view, which is why OnDraw
    // can place it at 0, 0 without centring.
    m_font.SetSize(height);
    return true;
}

bool ClsIconView::OnHot()
{
    if (m_callback.HasOperation()) {
        Feedback(m_hot_alpha, 128);
        SetChanged(true);
    }
    return true;
}

bool ClsIconView::OnCool()
{
    if (m_callback.HasOperation()) {
        Feedback(m_hot_alpha, 0);
        SetChanged(true);
    }
    return true;
}

bool ClsIconView::IsClickable(int, int) { return m_callback.IsSet(); }

// Does not restart the highlight as the buttons do; the operation's result is passed on, or true
// when nothing is bound.
bool ClsIconView::OnClick(int, int) { return m_callback.Fire(GetThis()); }
