// Rows and section headers of tables. A row reports clicks to the table that holds it through the scroll
// view it sits in; the ready-made rows carry text, a progress bar, a hosted view or a centred button text.
// Application thread only; rows draw through draw items that copy what they draw.
#pragma once

#include "draw/font.h"
#include "view/view.h"
#include "widgets/buttonView.h"

class ClsTableViewBase;

class ClsTableRowView : public ClsView {
public:
    ClsTableRowView();

    // Takes width w and at least the default height, at once.
    virtual void SetWidth(int w);
    void SetBackground(ClsColour colour);
    void ClearBackground();
    void SetSelectable(bool selectable);
    bool IsSelectable() const { return m_selectable; }
    void SetDivider(bool divider);
    bool HasDivider() const { return m_divider; }
    // For a row taken out of its table to be added again, as a new row would be: not hot, not
    // highlighted, without a divider. A table rebuilt with its former rows allocates none.
    void Reuse();
    // The table holding this row (row, scroll content, scroll view, table), or null.
    ClsTableViewBase* FindTable() const;
    // Callback for a control inside the row: reports the change to the table, ignoring its answer; false
    // outside a table.
    bool OnChanged(ClsPointer<ClsView> sender);

    bool OnDraw(ClsViewDraw& item) override;
    bool OnDraw2(ClsViewDraw& item) override;
    bool OnHot() override;
    bool OnCool() override;
    bool IsClickable(int, int) override { return true; }
    bool OnClick(int x, int y) override;

    const ClsAnimatedValue& GetHighlight() const { return m_highlight; }
    const ClsColour& GetBackground() const { return m_background; }

    unsigned long m_section = 0;
    unsigned long m_row = 0;
    unsigned long m_cell = 0;
    int m_tag = 0;

    static int s_line_gap;
    static int s_default_row_height;
    static int s_text_size;
    static float s_text_contrast;
    static float s_background_brighter;
    static float s_line_contrast;

protected:
    static ClsColour DefaultBackground();
    static ClsColour DefaultTextColour();
    int Width() const { return static_cast<int>(m_width.FinalValue()); }
    int Height() const { return static_cast<int>(m_height.FinalValue()); }
    void Highlight(double alpha);

    ClsColour m_background;
    ClsAnimatedValue m_highlight;
    bool m_selectable = false;
    bool m_divider = false;
};

class ClsTableTextRowView : public ClsTableRowView {
public:
    ClsTableTextRowView();
    ~ClsTableTextRowView() override;

    void SetText(const ClsString& text);
    void SetTextColour(ClsColour colour);
    void SetDetailText(const ClsString& text);
    void SetDetailTextColour(ClsColour colour);
    void SetBeginView(ClsPointer<ClsView> view);
    void SetEndView(ClsPointer<ClsView> view);
    void SetEndView2(ClsPointer<ClsView> view);
    // 1 and 2: small glyphs, 3: the large one; anything else draws none.
    void SetIcon(int icon);

    const ClsDisplayFont& GetFont() const { return m_font; }
    const ClsString& GetText() const { return m_text.Text(); }

    void SetWidth(int w) override;
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_text_size;
    static int s_text_size_2;
    static int s_detail_text_size;
    static int s_icon_size;
    static int s_icon_size_2;
    static int s_left_gap;
    static int s_right_gap;
    static int s_gap;
    static int s_line_gap;
    static int s_min_height;
    static int s_empty_height;

protected:
    int LeftMargin() const;
    int RightMargin() const;
    // Replaces the view in place with view (which may be empty), adding it as a child.
    void Host(ClsPointer<ClsView>& place, ClsPointer<ClsView> view);
    void CentreY(ClsView& view, int x) const;

    ClsDisplayFont m_font;
    ClsDisplayFont m_detail_font;
    ClsFontString m_text;
    ClsColour m_text_colour;
    ClsFontString m_detail;
    ClsColour m_detail_colour;
    ClsPointer<ClsView> m_begin_view;
    ClsPointer<ClsView> m_end_view;
    ClsPointer<ClsView> m_end_view_2;
    ClsDisplayFont m_icon_font;
    int m_icon = -1;
};

class ClsProgressRowView : public ClsTableTextRowView {
public:
    void SetColour(ClsColour colour) { m_progress_colour = colour; }
    // Sets the bar to fraction of the width, then glides it to target over ms (none when ms is 0).
    bool SetProgress(double fraction, int ms, double target);
    const ClsAnimatedValue& GetProgress() const { return m_progress; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

private:
    ClsAnimatedValue m_progress;
    ClsColour m_progress_colour;
    int m_progress_width = 100;  // until the row has a width, the bar's fraction reads as a percentage
};

class ClsTableGenericRowView : public ClsTableRowView {
public:
    ClsTableGenericRowView();
    ~ClsTableGenericRowView() override;

    // Hosts view, centred, or stretched across the row less the margins; false for an empty view.
    bool SetView(ClsPointer<ClsView> view, bool stretch);
    bool SetIcon(int type);

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_gap;
    static int s_icon_size;
    static int s_icon_size_2;

private:
    void PlaceView(int width);

    ClsPointer<ClsView> m_view;
    bool m_stretch = false;
    ClsDisplayFont m_icon_font;
    ClsFontString m_icon;
};

class ClsTableButtonRowView : public ClsTableRowView {
public:
    ClsTableButtonRowView();

    void SetText(const ClsString& text);
    void SetColour(const ClsColour& colour);
    const ClsString& GetText() const { return m_text.Text(); }
    const ClsColour& GetColour() const { return m_text_colour; }

    bool OnDraw(ClsViewDraw& item) override;

private:
    ClsFontString m_text;
    ClsDisplayFont m_font;
    ClsColour m_text_colour;
};

class ClsTableHeaderFooterView : public ClsView {
public:
    ClsTableHeaderFooterView(bool header, bool bold);

    // A header's texts are stored in capitals while s_use_uppercase is set.
    void SetText(const ClsString& text);
    void SetDetailText(const ClsString& text);
    const ClsString& GetText() const { return m_text; }
    // Takes width w and the height of its wrapped text, at once.
    void SetWidth(int w);

    bool OnDraw(ClsViewDraw& item) override;

    static int s_header_text_size;
    static int s_header_detail_text_size;
    static int s_footer_text_size;
    static int s_header_gap;
    static int s_footer_gap;
    static int s_empty_height;
    static float s_text_contrast;
    static bool s_use_uppercase;
    static int s_margin;
    static int s_indent;

protected:
    int WrapWidth(int w) const { return w - static_cast<int>(s_indent * 1.5); }
    ClsString Stored(const ClsString& text) const;

    bool m_is_header;
    ClsString m_text;
    ClsString m_detail;
    ClsDisplayFont m_font;
    ClsDisplayFont m_detail_font;
};

// A header with a push button or an icon button at its bottom right.
class ClsTableHeaderButtonView : public ClsTableHeaderFooterView {
public:
    ClsTableHeaderButtonView(bool bold, const ClsString& iconFont);
    // Takes both member buttons off the header before they go.
    ~ClsTableHeaderButtonView() override;

    void SetButton(const ClsString& title, ClsPointer<ClsView> target, ClsViewCallback callback);
    void SetIcon(int glyph, ClsPointer<ClsView> target, ClsViewCallback callback);
    const ClsButtonView& GetButton() const { return m_button; }
    const ClsIconView& GetIconView() const { return m_icon_view; }

    bool OnResize(int width, int height) override;

    static int s_button_height;
    static int s_icon_size;
    static int s_gap;
    static int s_right_gap;

private:
    void PlaceAtCorner(ClsView& view, int width, int height);

    ClsButtonView m_button;
    ClsIconView m_icon_view;
};
