// Icon views and icon-and-text buttons: what they draw, their disabled look, hover and the selected frame.
#include "widgets/buttonView.h"

#include "draw/drawItems.h"
#include "draw/surface.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

class Owner : public ClsView {
public:
    bool OnPress(ClsPointer<ClsView>)
    {
        m_presses++;
        return true;
    }
    int m_presses = 0;
};

ClsViewCallback Press() { return static_cast<ClsViewCallback>(&Owner::OnPress); }

template <class View> std::vector<unsigned char> Render(View& view, int w, int h)
{
    auto list = ClsViewDraw::Root(w, h);
    view.Draw(*list);
    ClsSurface surface;
    EXPECT_TRUE(surface.Alloc(w, h, 1, 0));
    ClsRect dirty;
    int next = 0;
    list->Draw(surface, 255, ClsRect(0, 0, w, h), dirty, next);
    return std::vector<unsigned char>(surface.Pixels(), surface.Pixels() + std::size_t(w) * std::size_t(h) * 4);
}

// Counts the pixels whose colour is near (r, g, b).
int Count(std::vector<unsigned char> const& rgba, int r, int g, int b)
{
    int n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        n += std::abs(rgba[i] - r) < 40 && std::abs(rgba[i + 1] - g) < 40 && std::abs(rgba[i + 2] - b) < 40 &&
             rgba[i + 3] == 255;
    return n;
}

TEST(IconViewTest, ClearBackgroundPaintsTheGlyphInTheFormerBackground)
{
    ClsPointer<ClsIconView> icon(new ClsIconView());
    icon->SetThis(icon);
    icon->Init("faticons_normal.ttf");
    icon->SetIcon(0xE016);
    icon->SetSize(32, 32);
    icon->SetShow(true);
    icon->SetForeground(ClsColour((unsigned char)255, (unsigned char)255, (unsigned char)255));
    icon->SetBackground(ClsColour((unsigned char)255, (unsigned char)0, (unsigned char)0));
    auto framed = Render(*icon, 32, 32);
    EXPECT_GT(Count(framed, 255, 0, 0), 200);  // the red square behind a white glyph
    EXPECT_GT(Count(framed, 255, 255, 255), 10);

    icon->ClearBackground();
    auto bare = Render(*icon, 32, 32);
    int red = Count(bare, 255, 0, 0);
    EXPECT_GT(red, 10);                        // the glyph, now red
    EXPECT_LT(red, Count(framed, 255, 0, 0));  // and no square
    EXPECT_EQ(Count(bare, 255, 255, 255), 0);

    icon->SetForeground(ClsColour((unsigned char)0, (unsigned char)0, (unsigned char)255));
    EXPECT_EQ(Count(Render(*icon, 32, 32), 255, 0, 0), 0);

    // Without an operation the icon takes no click and shows no hover.
    EXPECT_FALSE(icon->IsClickable(1, 1));
}

// The views' font names before any application styles name real faces in the resource folder.
TEST(ButtonViewTest, TitleIsMeasuredInTheDefaultInterfaceFonts)
{
    const bool bold = ClsButtonView::s_use_bold_text;
    for (bool useBold : {false, true}) {
        SCOPED_TRACE(useBold);
        LogCapture log;
        ClsButtonView::s_use_bold_text = useBold;
        ClsPointer<ClsButtonView> button(new ClsButtonView());
        button->SetThis(button);
        ASSERT_TRUE(button->Init());
        button->SetTitle("Play");
        EXPECT_GT(button->Title().Width(), 20);
        EXPECT_FALSE(log.Contains("Could not create font face")) << log.Text();
    }
    ClsButtonView::s_use_bold_text = bold;
}

TEST(ButtonIconTextTest, DisabledLookHoverAndSelectedFrame)
{
    TestClock clock;
    ClsPointer<Owner> owner(new Owner());
    owner->SetThis(owner);
    ClsPointer<ClsButtonIconTextView> button(new ClsButtonIconTextView());
    button->SetThis(button);
    button->Init("material_icons.ttf", 32);
    button->SetTitle("Play");
    button->SetIcon(0xE037, 0, 0);
    button->SetSize(120, 48);
    button->SetShow(true);
    button->SetColour(ClsColour((unsigned char)0, (unsigned char)0, (unsigned char)200));
    clock.Advance(250);

    // No operation: the background is shown 0.2 darker, and hover does nothing.
    auto dim = Render(*button, 120, 48);
    EXPECT_GT(Count(dim, 0, 0, 149), 3000);
    button->OnHot();
    EXPECT_FALSE(button->IsClickable(1, 1));

    button->SetCallback(owner, Press());
    clock.Advance(250);
    EXPECT_GT(Count(Render(*button, 120, 48), 0, 0, 200), 3000);
    EXPECT_TRUE(button->OnClick(5, 5));
    EXPECT_EQ(owner->m_presses, 1);

    // Selected: the frame fades in over 200 ms in the text colour; a selected button shows no hover.
    button->SetSelected(true);
    clock.Advance(250);
    auto selected = Render(*button, 120, 48);
    EXPECT_GT(Count(selected, 255, 255, 255), 2 * 120);
    button->OnCool();
    button->OnHot();
    clock.Advance(250);
    EXPECT_EQ(Count(Render(*button, 120, 48), 255, 255, 255), Count(selected, 255, 255, 255));
}

}  // namespace
