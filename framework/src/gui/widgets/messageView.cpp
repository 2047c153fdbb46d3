/*
 * Shows two kinds of modal sheet: a message with an OK button, and a question with the buttons its
 * caller adds. The message sheet is one shared object, created by the first ShowText that has text
 * and then reused until Free. A question is made through Create, filled by its setters and
 * AddButton, sized by UpdateUI and pushed by Show; a pressed button reaches OnButton, which closes
 * the sheet and then calls the caller's target. A web page that cannot be opened is reported
 * through the message sheet, even when the failure arrives later from another thread.
 */
#include "widgets/messageView.h"
#include "widgetValues.h"

#include "draw/drawItems.h"
#include "log.h"
#include "resourceFolder.h"
#include "view/application.h"
#include "view/platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A view member attached below its owner without a counter: the owner's lifetime is the member's.
ClsPointer<ClsView> MemberHandle(ClsView& member)
{
    ClsPointer<ClsView> handle;
    handle.Attach(&member);
    return handle;
}

ClsViewCallback MessageOperation(bool (ClsMessageView::*op)(ClsPointer<ClsView>))
{
    // The cast to the base class's member pointer is valid only if the callback is later invoked
    // on a ClsMessageView, so it must be paired with such a target.
    return static_cast<ClsViewCallback>(op);
}

ClsViewCallback MessageOperation(bool (ClsQuestionView::*op)(ClsPointer<ClsView>))
{
    return static_cast<ClsViewCallback>(op);
}

void ShowOpenFailure(const ClsString& url)
{
    ClsMessageView::ShowText("Error", ClsString("The web page could not be opened: no web browser could be "
                                                "started on this computer. Open this address in a browser:\n\n") +
                                          url);
}

// The addresses whose opener failed after it had started: the reaping thread keeps them here and posts a
// wake-up to the application's loop, which shows the last of them. Nothing is left allocated in the loop's
// queue, so a wake-up dropped at shut-down loses nothing.
class ClsOpenFailures : public ClsMessageTarget {
public:
    ~ClsOpenFailures() override { ClsMessageTarget::Free(); }

    // Any thread.
    void Add(const ClsString& url)
    {
        {
            // The lock covers only the list and is released before the message is posted, so the
            // loop is never entered with it held.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_urls.push_back(std::string(url));
        }
        if (ClsApplication* application = ClsApplication::GetSingleton())
            application->m_messageLoop.AddMessage(this, 0, nullptr, false, 0);
    }
    void OnMessage(int, void*) override
    {
        std::vector<std::string> urls;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taking the whole list leaves it empty for further wake-ups, which then show nothing.
            // The sheet is opened after the lock is released, so another thread calling Add does
            // not wait for it.
            urls.swap(m_urls);
        }
        if (!urls.empty())
            ShowOpenFailure(ClsString(urls.back().c_str()));
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_urls;
};

ClsOpenFailures s_open_failures;

}  // namespace

// ---- ClsMessageView

ClsPointer<ClsMessageView> ClsMessageView::s_pSingleton;
int ClsMessageView::s_width_min = 300;
int ClsMessageView::s_width_max = 600;
int ClsMessageView::s_margin = 15;
int ClsMessageView::s_gap = 20;
int ClsMessageView::s_text_size = 16;
int ClsMessageView::s_button_width = 100;
int ClsMessageView::s_button_height = 40;

ClsMessageView::ClsMessageView()
{
    ClsString folder = FindResourceFolder();
    m_title_font.Init(folder + s_bold_font_name, s_text_size);
    m_text_font.Init(folder + s_font_name, s_text_size);
    m_title.setFont(m_title_font);
    m_text.setFont(m_text_font);
    m_ok.Init();
    m_ok.SetTitle("OK");
    m_ok.SetSize(s_button_width, s_button_height);
    m_ok.SetColour(s_main_colour);
    AddChild(MemberHandle(m_ok));
}

bool ClsMessageView::OpenWebPage(const ClsString& url)
{
    // True means that the opener was started, not that the page appeared. A later failure comes in
    // through the lambda, which only queues the address, because it may run outside the
    // application's thread.
    if (openURL(url, [](const ClsString& address) { s_open_failures.Add(address); }))
        return true;
    ShowOpenFailure(url);
    return false;
}

bool ClsMessageView::Show(const char* title, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // The formatted text is cut to 1023 characters; longer messages have to go through ShowText,
    // which takes the string as it is.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return ShowText(title, ClsString(buffer));
}

bool ClsMessageView::ShowText(const char* title, const ClsString& text)
{
    Trace("ClsMessageView::Show(\"%s\")\n", static_cast<const char*>(text));
    if (text.IsEmpty())
        return true;
    if (!s_pSingleton) {
        s_pSingleton = ClsPointer<ClsMessageView>(new ClsMessageView());
        // SetThis has to come before GetThis on the next line, which supplies the OK button's
        // target.
        s_pSingleton->SetThis(s_pSingleton);
        s_pSingleton->m_ok.SetCallback(s_pSingleton->GetThis(), MessageOperation(&ClsMessageView::OnOK));
    }
    ClsMessageView& sheet = *s_pSingleton;
    // A sheet that already has a parent is on display and is not pushed a second time; it just
    // takes the new title and text.
    if (sheet.GetParent().IsNull() && s_pDefaultModal)
        s_pDefaultModal->PushModal(s_pSingleton);
    sheet.m_title = ClsString(title);
    ClsView* host = sheet.GetParent().GetData();
    // Without a host there is nothing to centre the sheet in. Returning before the text is stored
    // means the same text is still laid out once a host exists.
    if (host == nullptr)
        return true;
    if (text == sheet.m_text.Text())
        return true;
    sheet.m_text = text;
    sheet.Layout(*host);
    return true;
}

void ClsMessageView::Layout(const ClsView& host)
{
    int host_width = int(host.GetWidth().FinalValue());
    int host_height = int(host.GetHeight().FinalValue());
    // The text's width plus margins, limited by s_width_max and the host, but never below
    // s_width_min. In a host 800 wide, text of 400 gives 430 and text of 1000 gives 600, wrapped
    // at 570. A host of 320 would allow 290, and the minimum raises it to 300.
    int w = std::max(s_width_min, std::min({s_width_max, m_text.Width() + 2 * s_margin, host_width - 2 * s_margin}));
    int t = m_text_font.HeightWrapped(m_text.Text(), w - 2 * s_margin);
    // With wrapped text 20 high this is 20 + 16 + 40 + 30 + 40 = 146. The text then runs from 51
    // to 71 and the button starts at 146 - 15 - 40 = 91, one gap below it.
    int h = t + s_text_size + s_button_height + 2 * s_margin + 2 * s_gap;
    SetSize(w, h);
    SetPosition((host_width - w) / 2, (host_height - h) / 2);
    m_ok.SetPosition((w - s_button_width) / 2, h - s_margin - s_button_height);
    SetChanged(true);
}

bool ClsMessageView::Free()
{
    // Closed first, while the pointer is still held; the pointer is then dropped, and the next
    // ShowText builds a new sheet.
    if (s_pSingleton)
        s_pSingleton->CloseModal();
    s_pSingleton.Free();
    return true;
}

bool ClsMessageView::SetUrl(const ClsString& url)
{
    // Has no effect before the sheet exists, so it has to follow the ShowText call it belongs to.
    if (s_pSingleton)
        s_pSingleton->m_url = url;
    return true;
}

bool ClsMessageView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    // Takes the place of the OnOK binding made in ShowText, so closing the sheet is then up to the
    // new target.
    if (s_pSingleton)
        s_pSingleton->m_ok.SetCallback(target, callback);
    return true;
}

// The sheet object outlives its closing, so its existence says nothing; having a parent is what
// marks it as shown.
bool ClsMessageView::isShown() { return s_pSingleton && s_pSingleton->GetParent(); }

bool ClsMessageView::OnOK(ClsPointer<ClsView>)
{
    CloseModal();
    return true;
}

bool ClsMessageView::OnDraw(ClsViewDraw& item)
{
    int width = int(m_width.FinalValue());
    item.Add(new ClsRectDraw(Fixed(0), 0, m_width, int(m_height.FinalValue()), s_background_colour, Fixed(255)));
    item.Add(new ClsFontDraw(m_title_font, m_title.Text(), Fixed((width - m_title.Width()) / 2), s_margin,
                             s_main_colour, Fixed(255), 0, 0));
    // The top and wrapping width must equal those Layout measured with, or the text would not fit
    // the space above the button.
    item.Add(new ClsFontWrappedDraw(m_text_font, m_text.Text(), s_margin, s_margin + s_text_size + s_gap,
                                    s_text_colour, Fixed(255), 0, width - 2 * s_margin, 0));
    return true;
}

bool ClsMessageView::IsClickable(int, int) { return OverAddress(); }

bool ClsMessageView::OnClick(int, int) { return OverAddress() && OpenWebPage(m_url); }

bool ClsMessageView::OnSetCursor(int, int, eCursor& cursor)
{
    if (!OverAddress())
        return false;
    cursor = eCursorHand;
    return true;
}

// ---- ClsQuestionView

int ClsQuestionView::s_width = 300;
int ClsQuestionView::s_margin = 15;
int ClsQuestionView::s_gap = 20;
int ClsQuestionView::s_text_size = 16;
int ClsQuestionView::s_button_width = 100;
int ClsQuestionView::s_button_height = 40;
int ClsQuestionView::s_button_gap = 10;

ClsQuestionView::ClsQuestionView() : m_text_width(s_width)
{
    ClsString folder = FindResourceFolder();
    m_title_font.Init(folder + s_bold_font_name, s_text_size);
    m_message_font.Init(folder + s_font_name, s_text_size);
    m_title.setFont(m_title_font);
    m_message.setFont(m_message_font);
}

ClsPointer<ClsQuestionView> ClsQuestionView::Create()
{
    ClsPointer<ClsQuestionView> question(new ClsQuestionView());
    // Gives the question its own handle, which AddButton, Show and OnButton ask for through
    // GetThis(); a question built without it could not use them.
    question->SetThis(question);
    return question;
}

bool ClsQuestionView::SetTitle(const ClsString& title)
{
    if (title != m_title.Text()) {
        m_title = title;
        UpdateUI();
    }
    return true;
}

bool ClsQuestionView::SetMessage(const ClsString& message)
{
    if (message != m_message.Text()) {
        m_message = message;
        UpdateUI();
    }
    return true;
}

bool ClsQuestionView::SetWidth(int width)
{
    if (width != m_text_width) {
        m_text_width = width;
        UpdateUI();
    }
    return true;
}

bool ClsQuestionView::SetAlignment(int alignment)
{
    if (alignment != m_alignment) {
        m_alignment = alignment;
        // Alignment shifts the text within its wrapped width and does not alter any size, so a
        // redraw is enough.
        SetChanged(true);
    }
    return true;
}

bool ClsQuestionView::AddButton(const ClsString& title, const ClsPointer<ClsView>& target, ClsViewCallback callback,
                                bool highlighted)
{
    ClsPointer<ClsButtonView> button(new ClsButtonView());
    button->Init();
    button->SetTitle(title);
    // A long title widens the button, a short one leaves it at 100; UpdateUI reads the resulting
    // width back.
    button->SetSize(std::max(s_button_width, button->MinWidth()), s_button_height);
    if (highlighted) {
        button->SetColour(s_main_colour);
        button->SetTextColour(s_text_colour);
    } else {
        button->SetColour(ClsColour(0.0f, 0.0f, 0.7f));
        button->SetTextColour(ClsColour(0.0f, 0.0f, 0.3f));
    }
    // Each button reports to the sheet, not to the caller's target, so that the sheet can close
    // itself before passing the answer on.
    button->SetCallback(GetThis(), MessageOperation(&ClsQuestionView::OnButton));
    AddChild(button);
    // The target is handed over as a plain pointer that does not keep it alive, so the caller has
    // to keep it until the question is answered.
    m_buttons.Add(ClsQuestionButton {button, target.GetData(), callback});
    UpdateUI();
    return true;
}

bool ClsQuestionView::Show()
{
    if (GetParent().IsNull() && s_pDefaultModal)
        s_pDefaultModal->PushModal(GetThis());
    return true;
}

bool ClsQuestionView::Hide()
{
    CloseModal();
    return true;
}

bool ClsQuestionView::UpdateUI()
{
    int b = 0;
    for (unsigned long i = 0; i < m_buttons.GetCount(); i++)
        b += int(m_buttons[i].m_pButton->GetWidth().FinalValue()) + (i > 0 ? s_button_gap : 0);
    // Title and message are capped at m_text_width and wrap beyond it, but the button row is not.
    // With a cap of 300, a message of 500 counts as 300, while three buttons of 120 with two gaps
    // need 380 and widen the sheet to 410.
    int e = std::max({std::min(m_title.Width(), m_text_width), std::min(m_message.Width(), m_text_width), b});
    int th = m_title_font.HeightWrapped(m_title.Text(), e);
    int mh = m_message_font.HeightWrapped(m_message.Text(), e);
    int w = e + 2 * s_margin;
    int h = th + mh + s_button_height + 2 * s_margin + 2 * s_gap;
    SetSize(w, h);
    // Centres the button row: in that example (410 - 380) / 2 = 15, exactly the margin.
    int x = (w - b) / 2;
    for (unsigned long i = 0; i < m_buttons.GetCount(); i++) {
        ClsButtonView& button = *m_buttons[i].m_pButton;
        button.SetPosition(x, h - s_margin - s_button_height);
        x += int(button.GetWidth().FinalValue()) + s_button_gap;
    }
    SetChanged(true);
    return true;
}

bool ClsQuestionView::OnButton(ClsPointer<ClsView> sender)
{
    const ClsQuestionButton* found = nullptr;
    for (unsigned long i = 0; i < m_buttons.GetCount(); i++) {
        if (m_buttons[i].m_pButton.GetData() == sender.GetData())
            found = &m_buttons[i];
    }
    // A sender that is not one of the buttons leaves the question open and reports the event as
    // not handled.
    if (found == nullptr)
        return false;
    // Both are copied out before Hide, so nothing after it has to read the button list.
    ClsView* target = found->m_pTarget;
    ClsViewCallback callback = found->m_callback;
    // Keeps this sheet for the call after Hide lets the host's modal list go of it.
    ClsPointer<ClsView> self(GetThis());
    Hide();
    // A button added without a target or callback simply closes the sheet.
    if (target != nullptr && callback != nullptr) {
        // Holds the target for the length of the call, in case the callback lets go of the last
        // other handle to it.
        ClsPointer<ClsView> kept(target->GetThis());
        (target->*callback)(self);
    }
    return true;
}

bool ClsQuestionView::OnDraw(ClsViewDraw& item)
{
    int width = int(m_width.FinalValue());
    item.Add(new ClsRectDraw(Fixed(0), 0, m_width, int(m_height.FinalValue()), s_modal_background_colour,
                             Fixed(255)));
    item.Add(new ClsFontWrappedDraw(m_title_font, m_title.Text(), s_margin, s_margin, s_main_colour, Fixed(255), 0,
                                    width - 2 * s_margin, 0));
    item.Add(new ClsFontWrappedDraw(m_message_font, m_message.Text(), s_margin, s_margin + s_text_size + s_gap,
                                    s_text_colour, Fixed(255), 0, width - 2 * s_margin, m_alignment));
    return true;
}
