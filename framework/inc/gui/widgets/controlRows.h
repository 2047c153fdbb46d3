// Control rows of the settings tables: a label beside one control, an edit field (ClsTableEditRowView), a
// slider with an optional view at its right (ClsTableSliderRowView) or a segmented toggle
// (ClsTableToggleRowView). They are table rows: the table gives them their indices and width, and each row
// is the target of its control's callback, reporting every change to its table as
// OnRowCellChanged(section, row, cell); the screen then reads the value from the row.
// The row's own handle exists only once the row has been given one, so the rows set their control's
// callback when they are laid out, which the table always does before a row is shown.
// Application thread only.
#pragma once

#include "draw/font.h"
#include "view/view.h"
#include "widgets/editView.h"
#include "widgets/tableRow.h"
#include "widgets/valueViews.h"

class ClsTableEditRowView : public ClsTableRowView {
public:
    ClsTableEditRowView();
    ~ClsTableEditRowView() override = default;

    bool SetText(const ClsString& text);
    bool SetEditText(const ClsString& text) { return m_edit.SetText(text); }
    bool SetHintText(const ClsString& text) { return m_edit.SetHint(text); }
    bool SetCanEdit(bool can_edit) { return m_edit.SetCanEdit(can_edit); }
    bool SetChangeTime(int ms) { return m_edit.SetChangeTime(ms); }
    ClsString GetEditText() const { return m_edit.GetText(); }
    bool hasFocus() const { return m_edit.HasFocus(); }
    bool setFocus() { return m_edit.SetFocus(); }
    ClsEditView& Edit() { return m_edit; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_gap_x;
    static int s_gap_y;

private:
    ClsDisplayFont m_font;
    ClsFontString m_text;
    ClsEditView m_edit;
};

class ClsTableSliderRowView : public ClsTableRowView {
public:
    ClsTableSliderRowView();
    ~ClsTableSliderRowView() override = default;

    bool SetText(const ClsString& text);
    const ClsString& GetText() const { return m_text.Text(); }
    // 0 lets the slider take the room the label leaves.
    bool SetSliderWidth(int width);
    bool SetValue(double value) { return m_slider.SetValue(value, false); }
    bool ClearValue() { return m_slider.ClearValue(); }
    bool SetRange(double min, double max) { return m_slider.SetRange(min, max); }
    double GetValue() const { return m_slider.Value(); }
    // Replaces the view at the right end; the slider fits to it at the next layout.
    bool SetEndView(ClsPointer<ClsView> view);
    ClsSliderView& Slider() { return m_slider; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_margin_x;
    static int s_gap_x;
    static int s_margin_y;

private:
    void Relayout();

    ClsDisplayFont m_font;
    ClsFontString m_text;
    int m_slider_width = 0;
    ClsSliderView m_slider;
    ClsPointer<ClsView> m_end_view;
};

class ClsTableToggleRowView : public ClsTableRowView {
public:
    ClsTableToggleRowView();
    ~ClsTableToggleRowView() override = default;

    bool SetText(const ClsString& text);
    // 0 = the toggle takes the room the label leaves; otherwise it is right-aligned at that width.
    bool SetToggleWidth(int width);
    bool SetItem(unsigned long index, const ClsString& text, const ClsColour& colour)
    {
        return m_toggle.SetItem(index, text, colour);
    }
    bool SetValue(unsigned long value) { return m_toggle.SetValue(value); }
    bool SetCount(unsigned long count) { return m_toggle.SetCount(count); }
    unsigned long GetValue() const { return m_toggle.Value(); }
    ClsToggleView& Toggle() { return m_toggle; }

    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int width, int height) override;

    static int s_gap_x;
    static int s_gap_y;

private:
    void Relayout();

    ClsDisplayFont m_font;
    ClsFontString m_text;
    int m_toggle_width = 0;
    ClsToggleView m_toggle;
};
