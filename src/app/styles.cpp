// The application's colours, fonts and metrics (see styles.h). The font names are files of the resource
// folder, which the build fills from Debian's Inter package.
#include "styles.h"

#include "view/view.h"
#include "widgets/buttonView.h"
#include "widgets/controlRows.h"
#include "widgets/valueViews.h"

namespace {
float Hue(const ClsColour& colour)
{
    float hue = 0, saturation = 0, brightness = 0;
    colour.getHSB(hue, saturation, brightness);
    return hue;
}
} // namespace

void setStyles()
{
    ClsView::s_main_colour = ClsColour(210.0f, 0.7f, 1.0f);
    ClsView::s_text_colour = ClsColour(Hue(ClsView::s_main_colour), 0.0f, 1.0f);
    ClsView::s_background_colour = ClsColour(210.0f, 0.1f, 0.1f);
    ClsView::s_modal_background_colour = ClsColour(Hue(ClsView::s_background_colour), 0.1f, 0.3f);

    ClsView::s_font_name = "inter-regular.ttf";
    ClsView::s_bold_font_name = "inter-bold.ttf";

    ClsButtonView::s_corner = 20;
    ClsButtonView::s_text_size = 16;
    ClsButtonView::s_use_bold_text = false;
    ClsButtonView::s_use_uppercase = false;
    ClsButtonView::s_vertical_adjustment = -2;
    ClsButtonView::s_gap = 12;

    ClsButtonIconTextView::s_corner = 20;
    ClsButtonIconTextView::s_text_size = 16;
    ClsButtonIconTextView::s_use_bold_text = false;
    ClsButtonIconTextView::s_use_uppercase = false;
    ClsButtonIconTextView::s_vertical_adjustment = -4;

    ClsToggleView::s_corner = 20;
    ClsToggleView::s_corner_2 = 20;

    ClsSliderView::s_corner = 20;
    ClsSliderView::s_slider_corner = 20;
    // Follows the slider gap as it stands now.
    ClsSliderView::s_default_slider_size = ClsSliderView::s_slider_gap * 2 + 22;
    ClsSliderView::s_rail_gap = 7;
    ClsSliderView::s_rail_corner = 10;

    ClsTableToggleRowView::s_gap_y = 8;
    ClsTableSliderRowView::s_margin_y = 9;
}
