// The external screen's root view. The lyrics fill a centred area that the
// overscan factor (zoom) shrinks, black bands cover the rest of the screen, and the logo sits in the lower
// left corner of the lyric area, where the arrangement player fades it in and out.
// Application thread only.
#pragma once

#include "draw/font.h"
#include "logoView.h"
#include "lyricsView.h"
#include "view/display.h"

class ClsExternalView : public ClsDisplayView {
public:
    static constexpr int s_logo_size = 100;
    static constexpr int s_logo_inset = 15;

    // Builds the lyrics (registered with the arrangement player, with smooth changes) and the logo, and reads
    // the "zoom" setting, a value outside 0 to 1 brought to the nearest end. True.
    bool Init();
    // The logo's opacity goes to 1 or 0 over animationSpeedSlow.
    void ShowLogo(bool show);
    // Changes the overscan factor and lays the view out again; false for a value outside 0 to 1, not a
    // number, or equal to the current one.
    bool setZoom(double zoom);
    double getZoom() const { return m_zoom; }
    // Leaves the arrangement player. True.
    bool Free();

    bool OnResize(int width, int height) override;
    bool OnDraw(ClsViewDraw& item) override;

    ClsLyricsView m_lyrics;
    ClsLogoView m_logo;
    double m_zoom = 1.0;

private:
    // The lyric area's size for the view's size.
    void Area(int width, int height, int& zw, int& zh) const;
};
