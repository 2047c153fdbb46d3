// ClsEditView: the text-entry control. The text is kept as code points and drawn glyph by glyph; the field
// has a caret and a selection, a hint while empty, a password mode showing dots and a multi-line mode that
// breaks only at line-break characters. Every change is one undo step; the owner hears of changes through
// its control callback, at once or after a quiet time. Typed text is never written to the log.
// Application thread only.
#pragma once

#include "messageLoop.h"
#include "draw/font.h"
#include "view/focusView.h"
#include "widgets/buttonView.h"

#include <cstdint>
#include <vector>

class ClsEditView : public ClsFocusView, public ClsMessageTarget {
public:
    // A piece of text at a code-point index; kSelection stands for the start of the current selection.
    struct StringEdit {
        unsigned long m_position = 0;
        ClsString m_text;
    };
    static constexpr unsigned long kSelection = ~0UL;

    // One change: what it inserted and what it removed.
    struct UndoStep {
        StringEdit m_inserted;
        StringEdit m_removed;
    };

    ClsEditView() = default;
    // Stops the change timer before the message target goes.
    ~ClsEditView() override;

    // Binds the interface font at s_text_size.
    bool Init();
    bool Free() { return true; }

    bool SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback);
    // Replaces the text without undo step, callback or timer, and forgets the undo and redo steps of the
    // text it replaces; caret and anchor are kept within the new text.
    bool SetText(const ClsString& text);
    ClsString GetText() const;
    bool SetHint(const ClsString& hint);
    const ClsString& GetHint() const { return m_hint; }
    bool SetPassword(bool password);
    bool SetMultiline(bool multiline);
    bool SetCanEdit(bool can_edit);
    // Quiet time in ms before the callback fires; 0 fires at every change, and flushes a pending one.
    bool SetChangeTime(int ms);
    // The loop the change timer posts to; by default the application's.
    void SetMessageLoop(ClsMessageLoop* loop) { m_pLoop = loop; }

    unsigned long Anchor() const { return m_anchor; }
    unsigned long Caret() const { return m_caret; }
    bool IsChangePending() const { return m_pending; }
    // When the pending change's timer is due (ClsTime::GetMilliseconds).
    uint64_t ChangeDue() const { return m_change_due; }
    std::size_t UndoCount() const { return m_undo.size(); }
    std::size_t RedoCount() const { return m_redo.size(); }

    // The code-point index under (x, y); false only for an empty text hit at or before the text's origin.
    bool FindPosition(int x, int y, unsigned long& position) const;

    bool IsDraggable(int, int) override { return m_can_edit; }
    bool IsClickable(int, int) override { return m_can_edit; }
    bool OnDraw(ClsViewDraw& item) override;
    bool OnResize(int, int) override { return false; }
    bool OnHot() override;
    bool OnCool() override;
    // Focuses the field and places the caret; repeated clicks within 499 ms select a word, a line, all.
    bool OnClick(int x, int y) override;
    bool OnDrag(int x, int y, int dx, int dy) override;
    bool OnRelease(int, int, float, float) override { return true; }
    bool OnSetCursor(int x, int y, eCursor& cursor) override;

    bool OnLoseFocus() override;
    bool OnString(const ClsString& text) override;
    bool OnKey(eKey key, bool shift, bool control) override;
    bool OnCommand(eCommand command, ClsString& text) override;
    // A tick of the change timer: stops it and fires the callback.
    void OnMessage(int id, void* data) override;

    static float s_background_contrast;
    static int s_corner;
    static int s_text_size;
    static int s_gap;
    static float s_hint_contrast;
    static ClsColour s_selection_colour;

private:
    unsigned long Length() const { return (unsigned long)m_code_points.size(); }
    unsigned long SelStart() const { return std::min(m_anchor, m_caret); }
    unsigned long SelEnd() const { return std::max(m_anchor, m_caret); }
    bool IsBreak(unsigned long code) const { return m_multiline && (code == 10 || code == 13); }
    int Advance(unsigned long code) const;
    int FirstLineTop() const;

    void GetString(StringEdit& edit) const;
    void GetString(unsigned long position, unsigned long count, StringEdit& edit) const;
    void RemoveString(const StringEdit& edit);
    void AddString(const StringEdit& edit);
    void RestartTimer();
    // Applies a new step, records it, clears the redo list and reports.
    bool Record(const UndoStep& step);
    bool Report();
    bool FireCallback();
    bool StopPending();

    void SelectWord(unsigned long position);
    void SelectLine(unsigned long position);
    // Line index and x of a position in multi-line mode; the start index of a line.
    void LineAndX(unsigned long position, unsigned long& line_start, int& x) const;
    unsigned long NearestOnLine(unsigned long line_start, int x) const;
    bool Move(unsigned long caret, bool shift);

    ClsDisplayFont m_font;
    ClsString m_hint;
    std::vector<unsigned long> m_code_points;
    ClsControlCallback m_callback;
    bool m_password = false;
    bool m_multiline = false;
    bool m_can_edit = true;
    unsigned long m_anchor = 0;
    unsigned long m_caret = 0;
    int m_change_time = 0;
    ClsTimer m_timer;
    bool m_pending = false;
    uint64_t m_change_due = 0;
    ClsMessageLoop* m_pLoop = nullptr;
    uint64_t m_last_click = 0;
    int m_clicks = 0;
    std::vector<UndoStep> m_undo;   // newest last
    std::vector<UndoStep> m_redo;   // newest last
};
