// The external screen's root view (see externalView.h).
#include "viewHandles.h"
#include "externalView.h"

#include "coreControl.h"
#include "draw/drawItems.h"
#include "settings.h"

#include <algorithm>
#include <cmath>

namespace {
// Fits the lyrics and the logo into a centred area of the view's size times m_zoom and paints the
// margin around it black. Init and setZoom store the factor first and then call OnResize, which
// places the children; OnDraw derives its bands from the same Area, so both agree on where the
// lyric area starts.
const ClsColour s_black((unsigned char)0, (unsigned char)0, (unsigned char)0);

} // namespace

bool ClsExternalView::Init()
{
    m_lyrics.Init(true);
    m_logo.Init(false);
    AddChild(m_lyrics.GetThis());
    AddChild(m_logo.GetThis());
    double zoom = m_zoom;
    // The NaN test is needed because std::clamp would hand a NaN back unchanged, and it would then
    // reach the sizes computed in Area.
    if (ClsSettings::GetSingleton()->Get("zoom", zoom))
        m_zoom = std::isnan(zoom) ? 1.0 : std::clamp(zoom, 0.0, 1.0);
    OnResize(static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
    return true;
}

void ClsExternalView::ShowLogo(bool show)
{
    m_logo.SetAlpha(show ? 1.0 : 0.0, animationSpeedSlow, AnimationExponentialOut, 1.2);
}

bool ClsExternalView::setZoom(double zoom)
{
    // A negated range test, so that NaN, for which both comparisons are false, is refused too.
    if (!(zoom >= 0.0 && zoom <= 1.0) || zoom == m_zoom)
        return false;
    m_zoom = zoom;
    OnResize(static_cast<int>(m_width.FinalValue()), static_cast<int>(m_height.FinalValue()));
    SetChanged(true);
    return true;
}

bool ClsExternalView::Free()
{
    m_lyrics.Free();
    return true;
}

void ClsExternalView::Area(int width, int height, int& zw, int& zh) const
{
    zw = static_cast<int>(width * m_zoom);
    zh = static_cast<int>(height * m_zoom);
}

bool ClsExternalView::OnResize(int width, int height)
{
    int zw = 0, zh = 0;
    Area(width, height, zw, zh);
    const int x = (width - zw) / 2, y = (height - zh) / 2;
    m_lyrics.SetPosition(x, y, 0, AnimationExponentialOut, 1.2);
    m_lyrics.SetSize(zw, zh, 0, AnimationExponentialOut, 1.2);
    // For a 1920 x 1080 view at zoom 0.5 the area is 960 x 540 at (480, 270), so the logo goes to
    // (495, 695).
    m_logo.SetPosition(x + s_logo_inset, y + zh - s_logo_size - s_logo_inset, 0, AnimationExponentialOut, 1.2);
    m_logo.SetSize(s_logo_size, s_logo_size, 0, AnimationExponentialOut, 1.2);
    return true;
}

bool ClsExternalView::OnDraw(ClsViewDraw& item)
{
    const int w = static_cast<int>(m_width.FinalValue()), h = static_cast<int>(m_height.FinalValue());
    int zw = 0, zh = 0;
    Area(w, h, zw, zh);
    if (w <= zw && h <= zh)
        return false;
    // The top and bottom bands take the full width and the side bands only the height between
    // them, so none overlap.
    const int bandX = (w - zw) / 2, bandY = (h - zh) / 2;
    item.Add(new ClsRectDraw(Fixed(0), 0, Fixed(w), bandY, s_black, Fixed(255)));
    item.Add(new ClsRectDraw(Fixed(0), bandY, Fixed(bandX), h - bandY, s_black, Fixed(255)));
    item.Add(new ClsRectDraw(Fixed(w - bandX), bandY, Fixed(w), h - bandY, s_black, Fixed(255)));
    item.Add(new ClsRectDraw(Fixed(0), h - bandY, Fixed(w), h, s_black, Fixed(255)));
    return false;
}
