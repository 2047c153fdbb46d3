// The download-missing-songs prompt (see downloadPromptView.h).
#include "downloadPromptView.h"

#include "coreControl.h"
#include "draw/drawItems.h"
#include "settings.h"
#include "viewHandles.h"

namespace {

void Place(ClsView& view, int x, int y, int width, int height)
{
    view.SetPosition(x, y, 0, AnimationExponentialOut, 1.2);
    view.SetSize(width, height, 0, AnimationExponentialOut, 1.2);
}

}  // namespace

// A prompt that is already up keeps the text it was built with: asked first for 3 songs and then
// for 5, it still says 3.
ClsPointer<ClsDownloadSongsView> ClsDownloadSongsView::Show(long count)
{
    // Every synchronisation that finds missing songs asks; one question left unanswered is enough, and its
    // Yes downloads whatever is missing by then.
    if (ClsView::s_pDefaultModal)
        for (auto* node = ClsView::s_pDefaultModal->GetModals().GetHead(); node != nullptr; node = node->m_next)
            if (auto* shown = dynamic_cast<ClsDownloadSongsView*>(node->m_value.GetData()))
                return shown->GetThis().DynamicCast<ClsDownloadSongsView>();
    ClsPointer<ClsDownloadSongsView> prompt(new ClsDownloadSongsView);
    // The handle has to be set before Init, which passes GetThis() to the buttons as their target.
    prompt->SetThis(prompt);
    prompt->Init(count);
    if (ClsView::s_pDefaultModal)
        ClsView::s_pDefaultModal->PushModal(prompt);
    return prompt;
}

ClsString ClsDownloadSongsView::Question(long count)
{
    ClsString text;
    if (count == 1)
        text.Format("There is %ld song in your arrangements or playlists that is not yet downloaded.\n\n"
                    "Do you want to download it automatically?",
                    count);
    else
        text.Format("There are %ld songs in your arrangements or playlists that are not yet downloaded.\n\n"
                    "Do you want to download them automatically?",
                    count);
    return text;
}

bool ClsDownloadSongsView::Init(long count)
{
    // The font must be ready before the question is measured, since the layout hangs on that
    // height.
    m_font.Init(g_directoryResource + ClsView::s_font_name, 16);
    m_text = Question(count);
    // Everything below the text is placed from its height: with h = 60 the buttons sit at y 110,
    // the check box at 170 and the prompt is 210 high. OnDraw must wrap at the same s_text_width,
    // or the drawn text would not fit the room left here.
    const int h = m_font.HeightWrapped(m_text, s_text_width);
    float hue = 0, saturation = 0, brightness = 0;
    s_main_colour.getHSB(hue, saturation, brightness);
    const ClsColour colour(hue, 0.7f, 1.0f);
    const auto callback = static_cast<ClsViewCallback>(&ClsDownloadSongsView::OnButton);
    struct Answer {
        ClsButtonView& button;
        const char* title;
        ClsButtonView& next;
        int x;
    };
    // Two buttons of 135 fill the width of 350: the first spans 30 to 165, the second 185 to 320,
    // which leaves 20 between them and 30 at both sides.
    for (const Answer& answer : {Answer {m_yes, "Yes", m_no, 30}, Answer {m_no, "No", m_yes, 185}}) {
        answer.button.Init();
        answer.button.SetTitle(answer.title);
        answer.button.SetColour(colour);
        Place(answer.button, answer.x, h + 50, 135, 40);
        answer.button.SetCallback(GetThis(), callback);
        AddChild(MemberHandle<ClsView>(answer.button));
    }
    // The two buttons name each other as next, so moving the focus on goes round between them.
    m_yes.SetNext(MemberHandle<ClsFocusView>(m_no));
    m_no.SetNext(MemberHandle<ClsFocusView>(m_yes));
    m_dontAsk.Init();
    m_dontAsk.SetMessage("Don't ask again");
    m_dontAsk.SetIcon("material_icons.ttf", 16, 0xE5CA, 0, 2);
    Place(m_dontAsk, 75, h + 110, 200, 20);
    AddChild(MemberHandle<ClsView>(m_dontAsk));
    SetSize(s_width, h + 150, 0, AnimationExponentialOut, 1.2);
    return true;
}

bool ClsDownloadSongsView::OnDraw(ClsViewDraw& item)
{
    // The background takes the width and height the prompt will end with, not their values part
    // way through an animation.
    item.Add(new ClsRectDraw(ClsAnimatedValue(0, 0), 0, ClsAnimatedValue(m_width.FinalValue(), 0),
                             static_cast<int>(m_height.FinalValue()), s_modal_background_colour,
                             ClsAnimatedValue(255, 0)));
    item.Add(new ClsFontWrappedDraw(m_font, m_text, s_margin, s_margin, s_text_colour, ClsAnimatedValue(255, 0), 0,
                                    s_text_width, 0));
    return false;
}

bool ClsDownloadSongsView::OnButton(ClsPointer<ClsView> sender)
{
    // The buttons are members, so comparing addresses is enough to tell which one was pressed.
    const bool yes = sender.GetData() == &m_yes;
    if (!yes && sender.GetData() != &m_no)
        return false;
    ClsPointer<ClsView> self = GetThis();   // popping lets go of the host's hold
    ClsSettings* settings = ClsSettings::GetSingleton();
    // The answer is stored before the download starts, so code that reads the setting during
    // OnDownloadSongs finds the new value.
    if (m_dontAsk.IsChecked())
        settings->Set("alwaysDownloadSongs", yes ? 1L : 0L);
    else
        settings->Unset("alwaysDownloadSongs");
    ClsCoreControl* application = ClsCoreControl::GetSingleton();
    // Without an application object a Yes starts no download, but the answer above is stored and
    // the prompt still closes.
    if (yes && application != nullptr)
        application->MainView().OnDownloadSongs(self);
    if (GetParent())
        GetParent()->PopModal();
    return true;
}
