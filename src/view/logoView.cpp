// The logotype (see logoView.h).
#include "viewHandles.h"
#include "logoView.h"

#include "draw/drawItems.h"
#include "resourceFolder.h"

namespace {
// Draws the three text pieces of the logo at offsets that are fractions of the view's size, over
// an optional rounded rectangle. OnResize opens the fonts for the current height, so it has to run
// before OnDraw can show text; Init only stores whether the rectangle is wanted.
const ClsColour s_white((unsigned char)255, (unsigned char)255, (unsigned char)255);

} // namespace

bool ClsLogoView::Init(bool background)
{
    m_background = background;
    return true;
}

bool ClsLogoView::OnResize(int, int height)
{
    // The sizes are cut to whole numbers: a height of 150 gives 55, 75 and 36.
    m_fontFirst.Init(FindResourceFolder() + s_bold_font_name, static_cast<int>(0.37 * height));
    m_fontMiddle.Init(FindResourceFolder() + s_bold_font_name, static_cast<int>(0.5 * height));
    m_fontLast.Init(FindResourceFolder() + s_font_name, static_cast<int>(0.24 * height));
    return true;
}

bool ClsLogoView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue()), h = static_cast<int>(m_height.FinalValue());
    if (m_background) {
        float hue = 0, saturation = 0, brightness = 0;
        s_main_colour.getHSB(hue, saturation, brightness);
        // Takes only the hue from the main colour and fixes saturation and brightness. The corner
        // radius is a tenth of the height, or 0 when rounded corners are off.
        item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(w), Fixed(h), ClsColour(hue, 0.8f, 0.9f),
                                        Fixed(255), s_use_rounded_corners ? h / 10 : 0, 0));
    }
    // A font that failed to load draws nothing, so a missing resource folder leaves an empty corner.
    if (m_fontFirst.IsInitialized())
        item.Add(new ClsFontDraw(m_fontFirst, s_first, Fixed(0), static_cast<int>(0.2 * h), s_white, Fixed(255), 0, 0));
    // The text itself begins with two spaces, which together with the small x offset move it clear
    // of the first piece.
    if (m_fontMiddle.IsInitialized())
        item.Add(new ClsFontDraw(m_fontMiddle, s_middle, Fixed(static_cast<int>(0.075 * w)),
                                 static_cast<int>(0.08 * h), s_white, Fixed(255), 0, h / 30));
    if (m_fontLast.IsInitialized())
        item.Add(new ClsFontDraw(m_fontLast, s_last, Fixed(static_cast<int>(0.02 * w)), static_cast<int>(0.53 * h),
                                 s_white, Fixed(255), 0, h / 50));
    return false;
}
