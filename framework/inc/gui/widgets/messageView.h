// The two modal sheets every message and question to the user appears in, pushed onto the host view
// ClsView::s_pDefaultModal: ClsMessageView, one shared sheet with a title, a wrapped text and "OK", and
// ClsQuestionView, built by its caller with a button per answer. Application thread only, except where said.
#pragma once

#include "array.h"
#include "widgets/buttonView.h"

class ClsMessageView : public ClsView {
public:
    ClsMessageView();
    ~ClsMessageView() override = default;

    // Shows text as it is: the form for any text that came from a server, a file or the user. An empty
    // text is only logged. Always true.
    static bool ShowText(const char* title, const ClsString& text);
    // Opens url in the user's browser (openURL). When no browser can be started for it, at once, or the
    // opener reports failure, later, the user is told in an "Error" sheet that gives the address to open by
    // hand. The later report reaches the sheet through the application's loop. False when the opener did
    // not start.
    static bool OpenWebPage(const ClsString& url);
    // printf-style for the program's own messages; the format must be a literal of the program, never
    // outside text. At most 1023 bytes are shown.
    static bool Show(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Hides the shared sheet and drops it.
    static bool Free();
    static bool SetUrl(const ClsString& url);
    static bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);
    static bool isShown();
    // The shared sheet, null before the first Show.
    static ClsMessageView* Get() { return s_pSingleton.GetData(); }

    bool OnOK(ClsPointer<ClsView> sender);
    const ClsFontString& Text() const { return m_text; }

    bool OnDraw(ClsViewDraw& item) override;
    // With an address set, a click anywhere but on "OK" opens it.
    bool IsClickable(int x, int y) override;
    bool OnClick(int x, int y) override;
    bool OnSetCursor(int x, int y, eCursor& cursor) override;

    static int s_width_min;
    static int s_width_max;
    static int s_margin;
    static int s_gap;
    static int s_text_size;
    static int s_button_width;
    static int s_button_height;

private:
    static ClsPointer<ClsMessageView> s_pSingleton;

    bool OverAddress() const { return !m_url.IsEmpty() && !m_ok.IsHot(); }
    void Layout(const ClsView& host);

    ClsFontString m_title;
    ClsFontString m_text;
    ClsString m_url;
    ClsDisplayFont m_title_font;
    ClsDisplayFont m_text_font;
    ClsButtonView m_ok;
};

// One answer of a question: the button (owned) and the operation it runs on its target (not owned).
struct ClsQuestionButton {
    ClsPointer<ClsButtonView> m_pButton;
    ClsView* m_pTarget = nullptr;
    ClsViewCallback m_callback = nullptr;
};

class ClsQuestionView : public ClsView {
public:
    ClsQuestionView();
    ~ClsQuestionView() override = default;
    // A question held by a counted pointer that it knows as its own, ready for AddButton and Show.
    static ClsPointer<ClsQuestionView> Create();

    bool SetTitle(const ClsString& title);
    bool SetMessage(const ClsString& message);
    bool SetWidth(int width);
    bool SetAlignment(int alignment);
    // Each button closes the sheet and then runs callback on target with the question as argument; without
    // an operation it only closes the sheet.
    bool AddButton(const ClsString& title, const ClsPointer<ClsView>& target, ClsViewCallback callback,
                   bool highlighted);
    // Pushes the sheet onto the host unless it is shown already; the host's modal list keeps it alive.
    bool Show();
    bool Hide();
    bool UpdateUI();
    bool OnButton(ClsPointer<ClsView> sender);

    const ClsArray<ClsQuestionButton>& Buttons() const { return m_buttons; }
    const ClsString& Title() const { return m_title.Text(); }
    const ClsString& Message() const { return m_message.Text(); }
    bool OnDraw(ClsViewDraw& item) override;

    static int s_width;
    static int s_margin;
    static int s_gap;
    static int s_text_size;
    static int s_button_width;
    static int s_button_height;
    static int s_button_gap;

private:
    ClsFontString m_title;
    ClsFontString m_message;
    ClsDisplayFont m_title_font;
    ClsDisplayFont m_message_font;
    int m_text_width;
    int m_alignment = 0;
    ClsArray<ClsQuestionButton> m_buttons;
};
