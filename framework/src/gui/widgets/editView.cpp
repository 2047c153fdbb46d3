/*
 * Implements a text field that holds its text as code points and its selection as two positions
 * between them, anchor and caret. Typing, pasting, deleting and cutting build an UndoStep for
 * Record, which applies, stores and reports it; undo and redo replay steps through the same
 * RemoveString and AddString. A report reaches the callback at once, or after m_change_time
 * milliseconds without a further edit, or when the focus is lost. FindPosition turns a pointer
 * position into a text position and must follow the same line tops and advances as OnDraw, or
 * clicks would miss the drawn characters.
 */
#include "widgets/editView.h"
#include "widgetValues.h"

#include "date.h"
#include "draw/drawItems.h"
#include "resourceFolder.h"
#include "view/application.h"

#include <cstdlib>

float ClsEditView::s_background_contrast = 0.25f;
int ClsEditView::s_corner = 5;
int ClsEditView::s_text_size = 16;
int ClsEditView::s_gap = 10;
float ClsEditView::s_hint_contrast = 0.3f;
ClsColour ClsEditView::s_selection_colour((unsigned char)192, (unsigned char)192, (unsigned char)192);

namespace {

// Every character of a password takes this width, so neither the layout nor the caret shows which
// characters were typed. The dot drawn from x + 2 to x + 9 has to fit into it.
constexpr int kPasswordAdvance = 10;
// The limit is inclusive: a click 499 ms after the last one still continues the series, one after
// 500 ms starts a new one.
constexpr uint64_t kMultiClickMs = 499;

bool IsLineBreak(unsigned long code) { return code == 10 || code == 13; }
bool IsBlank(unsigned long code) { return code == ' ' || code == '\t'; }

// Word classes of the double click: letters and "_", digits, and the joiners "-" and ".".
int WordClass(unsigned long code)
{
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || code == '_')
        return 1;
    if (code >= '0' && code <= '9')
        return 2;
    if (code == '-' || code == '.')
        return 3;
    // Everything else shares class 0, letters outside a to z included, and class 0 matches itself.
    // A run of such characters is therefore selected together but apart from plain letters.
    return 0;
}

// A joiner matches either side; a current class that is a joiner takes the class it first meets.
bool Matches(int& current, int other)
{
    if (current == 3) {
        current = other;
        return true;
    }
    return other == current || other == 3;
}

}  // namespace

ClsEditView::~ClsEditView()
{
    // The timer was started with this object as its target, so it has to stop before the message
    // target is released.
    m_timer.Stop();
    ClsMessageTarget::Free();
}

bool ClsEditView::Init()
{
    m_font.Init(FindResourceFolder() + ClsView::s_font_name, s_text_size);
    return true;
}

bool ClsEditView::SetCallback(const ClsPointer<ClsView>& target, ClsViewCallback callback)
{
    m_callback.Set(target, callback);
    return true;
}

bool ClsEditView::SetText(const ClsString& text)
{
    m_code_points.clear();
    unsigned long pos = 0;
    while (pos < text.Length()) {
        unsigned long before = pos;
        unsigned long code = text.NextCodePoint(pos);
        // Stops at a zero code or when decoding makes no progress; without the second test such
        // text would loop here forever. Whatever follows that point is dropped.
        if (pos == before || code == 0)
            break;
        m_code_points.push_back(code);
    }
    // Keeps both ends inside the new text: a caret at 8 becomes 3 when the text shrinks to three
    // characters.
    m_anchor = std::min(m_anchor, Length());
    m_caret = std::min(m_caret, Length());
    // The steps were typed into the text just replaced; their places mean nothing in this one.
    m_undo.clear();
    m_redo.clear();
    // Only a redraw is asked for. Text set by the program does not go through Report, so it does
    // not call the callback.
    SetChanged(true);
    return true;
}

ClsString ClsEditView::GetText() const
{
    ClsString text;
    for (unsigned long code : m_code_points)
        text.AddCodePoint(code);
    return text;
}

bool ClsEditView::SetHint(const ClsString& hint)
{
    m_hint = hint;
    SetChanged(true);
    return true;
}

bool ClsEditView::SetPassword(bool password)
{
    if (m_password != password) {
        m_password = password;
        SetChanged(true);
    }
    return true;
}

bool ClsEditView::SetMultiline(bool multiline)
{
    if (m_multiline != multiline) {
        m_multiline = multiline;
        SetChanged(true);
    }
    return true;
}

bool ClsEditView::SetCanEdit(bool can_edit)
{
    if (m_can_edit != can_edit) {
        m_can_edit = can_edit;
        SetChanged(true);
    }
    return true;
}

bool ClsEditView::SetChangeTime(int ms)
{
    m_change_time = ms;
    // With the delay switched off, a change still waiting for the timer is reported now instead of
    // at its old time.
    if (ms == 0 && m_pending) {
        StopPending();
        FireCallback();
    }
    return true;
}

// ---- layout

int ClsEditView::Advance(unsigned long code) const { return m_password ? kPasswordAdvance : m_font.Width(code); }

int ClsEditView::FirstLineTop() const
{
    // A single line is centred by the text size and raised by 2: height 40 gives (40 - 16) / 2 - 2
    // = 10. Multi-line text starts at the gap, whatever the height.
    return m_multiline ? s_gap : (int(m_height.FinalValue()) - s_text_size) / 2 - 2;
}

bool ClsEditView::FindPosition(int x, int y, unsigned long& position) const
{
    // x0 is the right edge of the characters passed so far on the line and y0 the top of that
    // line; both advance exactly as x and top do in OnDraw.
    int x0 = s_gap;
    int y0 = FirstLineTop();
    int h = m_font.Height();
    for (unsigned long i = 0; i < Length(); i++) {
        unsigned long code = m_code_points[i];
        if (IsBreak(code)) {
            y0 += h;
            // y0 is now the top of the next line. If that lies below the point, the point was to
            // the right of the line just ended, and the position is the one before its break.
            if (y0 > y) {
                position = i;
                return true;
            }
            x0 = s_gap;
            // A point in the left gap of the new line belongs to the start of that line, just
            // after the break.
            if (x0 > x && y < y0 + h) {
                position = i + 1;
                return true;
            }
            continue;
        }
        int w = Advance(code);
        // Later lines are caught at their break, so this holds only for a point above the first
        // line and yields position 0.
        if (y0 > y) {
            position = i;
            return true;
        }
        x0 += w;
        // The left half of a character gives the position before it, the right half the one after
        // it. For a first character 8 wide, x0 is 18: x = 13 gives 0 and x = 14 gives 1.
        if (w > 0 && x0 - w / 2 > x && y < y0 + h) {
            position = i;
            return true;
        }
        if (x0 > x && y < y0 + h) {
            position = i + 1;
            return true;
        }
    }
    // Past the last character, or below the last line's top, the position is the end of the text.
    // In the remaining cases there is no position, and the callers leave the selection as it is.
    if (x0 < x || y0 < y) {
        position = Length();
        return true;
    }
    return false;
}

// ---- pointer

bool ClsEditView::OnHot()
{
    if (m_can_edit)
        SetChanged(true);
    return true;
}

bool ClsEditView::OnCool()
{
    if (m_can_edit)
        SetChanged(true);
    return true;
}

bool ClsEditView::OnSetCursor(int, int, eCursor& cursor)
{
    if (m_can_edit)
        cursor = eCursorText;
    return m_can_edit;
}

bool ClsEditView::OnClick(int x, int y)
{
    if (!m_can_edit)
        return false;
    SetFocus();
    unsigned long position = 0;
    if (!FindPosition(x, y, position))
        return true;
    uint64_t now = ClsTime::GetMilliseconds();
    // A click continues the series when it is quick enough and falls inside the current selection,
    // its ends included. After a first click both ends are equal, so the second has to hit the
    // same position. The series runs caret, word, line, whole text; a fifth click starts again at
    // one.
    bool continues = m_anchor <= position && position <= m_caret && now - m_last_click <= kMultiClickMs &&
                     m_clicks < 4;
    m_last_click = now;
    if (!continues) {
        m_clicks = 1;
        m_anchor = m_caret = position;
    } else {
        m_clicks++;
        // SelectWord and SelectLine extend the anchor leftwards from where it stands, so it must
        // first return to the clicked position.
        m_anchor = position;
        if (m_clicks == 2)
            SelectWord(position);
        else if (m_clicks == 3)
            SelectLine(position);
        else {
            m_anchor = 0;
            m_caret = Length();
        }
    }
    SetChanged(true);
    return true;
}

void ClsEditView::SelectWord(unsigned long position)
{
    // At the end of the text there is no clicked character; code 0 and class 0 stand in for it, so
    // the array is not read past its end.
    unsigned long clicked = position < Length() ? m_code_points[position] : 0;
    int start_class = position < Length() ? WordClass(clicked) : 0;
    int current = start_class;
    while (m_anchor > 0) {
        unsigned long before = m_code_points[m_anchor - 1];
        if (IsBlank(before) || IsLineBreak(before) || !Matches(current, WordClass(before)))
            break;
        m_anchor--;
    }
    // The clicked character is part of the selection whatever its class, a blank included. At the
    // end of the text there is nothing to add.
    m_caret = std::min(position + 1, Length());
    if (position >= Length() || IsLineBreak(clicked))
        return;
    // The leftward walk may have changed current from joiner to a real class, so the rightward
    // walk starts from the clicked class again. A double click on the "-" of "a-1" thus takes "a"
    // on the left and "1" on the right; one on the "a" takes just "a-".
    current = start_class;
    while (m_caret < Length()) {
        unsigned long code = m_code_points[m_caret];
        if (IsBlank(code) || IsLineBreak(code) || !Matches(current, WordClass(code)))
            break;
        m_caret++;
    }
}

void ClsEditView::SelectLine(unsigned long position)
{
    while (m_anchor > 0 && !IsLineBreak(m_code_points[m_anchor - 1]))
        m_anchor--;
    // A click on the break itself takes the break into the selection; a click elsewhere on the
    // line stops short of it.
    if (position < Length() && IsLineBreak(m_code_points[position])) {
        m_caret = position + 1;
        return;
    }
    m_caret = position;
    while (m_caret < Length() && !IsLineBreak(m_code_points[m_caret]))
        m_caret++;
}

bool ClsEditView::OnDrag(int x, int y, int, int)
{
    if (!m_can_edit)
        return true;
    unsigned long position = 0;
    if (FindPosition(x, y, position)) {
        // Only the caret follows the pointer. The anchor stays where the click put it, so the
        // caret may end up before it.
        m_caret = position;
        SetChanged(true);
    }
    return true;
}

// ---- primitive edits

void ClsEditView::GetString(StringEdit& edit) const { GetString(SelStart(), SelEnd() - SelStart(), edit); }

void ClsEditView::GetString(unsigned long position, unsigned long count, StringEdit& edit) const
{
    // The position is kept with the text, so that the step can later be undone or redone whatever
    // is selected by then.
    edit.m_position = position;
    edit.m_text = ClsString();
    for (unsigned long i = position; i < position + count && i < Length(); i++)
        edit.m_text.AddCodePoint(m_code_points[i]);
}

void ClsEditView::RemoveString(const StringEdit& edit)
{
    unsigned long pos = edit.m_position == kSelection ? SelStart() : edit.m_position;
    if (pos > Length())
        return;
    // Positions count code points while the string's length counts bytes, so the text is decoded
    // to find how many to remove. Its characters are not compared with those being erased.
    unsigned long count = 0;
    unsigned long byte = 0;
    while (byte < edit.m_text.Length()) {
        unsigned long before = byte;
        if (edit.m_text.NextCodePoint(byte) == 0 || byte == before)
            break;
        count++;
    }
    count = std::min(count, Length() - pos);
    m_code_points.erase(m_code_points.begin() + long(pos), m_code_points.begin() + long(pos + count));
    // Ends behind the removed range move back by its length, ends inside it fall to its start.
    // Removing 3 at position 2 takes a caret at 6 to 3 and an anchor at 4 to 2.
    for (unsigned long* end : {&m_anchor, &m_caret}) {
        if (*end >= pos + count)
            *end -= count;
        else if (*end > pos)
            *end = pos;
    }
}

void ClsEditView::AddString(const StringEdit& edit)
{
    unsigned long pos = edit.m_position == kSelection ? SelStart() : edit.m_position;
    pos = std::min(pos, Length());
    std::vector<unsigned long> codes;
    unsigned long byte = 0;
    while (byte < edit.m_text.Length()) {
        unsigned long before = byte;
        unsigned long code = edit.m_text.NextCodePoint(byte);
        if (code == 0 || byte == before)
            break;
        codes.push_back(code);
    }
    m_code_points.insert(m_code_points.begin() + long(pos), codes.begin(), codes.end());
    unsigned long count = (unsigned long)codes.size();
    // An end standing exactly at the insertion point moves too. After RemoveString has collapsed a
    // selection to that point, both ends therefore land behind the new text, as typing expects.
    for (unsigned long* end : {&m_anchor, &m_caret})
        if (*end >= pos)
            *end += count;
}

// ---- reporting

void ClsEditView::RestartTimer()
{
    // Stopping first makes each edit begin the full delay again, so a burst of typing yields one
    // report after the last keystroke.
    m_timer.Stop();
    ClsMessageLoop* loop = m_pLoop;
    if (loop == nullptr && ClsApplication::GetSingleton() != nullptr)
        loop = &ClsApplication::GetSingleton()->m_messageLoop;
    if (loop != nullptr)
        m_timer.Start(loop, this, 0, nullptr, m_change_time);
    // Set even when no loop was found to run the timer: the change then still counts as waiting,
    // and OnLoseFocus reports it.
    m_pending = true;
    m_change_due = ClsTime::GetMilliseconds() + uint64_t(m_change_time);
}

bool ClsEditView::StopPending()
{
    m_timer.Stop();
    m_pending = false;
    return true;
}

bool ClsEditView::FireCallback() { return m_callback.Fire(GetThis()); }

bool ClsEditView::Report()
{
    SetChanged(true);
    if (m_change_time > 0) {
        RestartTimer();
        return true;
    }
    FireCallback();
    return true;
}

bool ClsEditView::Record(const UndoStep& step)
{
    // Removal comes first because both halves of a step share one position: the new text goes
    // where the old one was.
    RemoveString(step.m_removed);
    AddString(step.m_inserted);
    m_undo.push_back(step);
    // The undone steps hold positions in a text that this edit has just changed, so they can no
    // longer be replayed.
    m_redo.clear();
    return Report();
}

void ClsEditView::OnMessage(int, void*)
{
    // The waiting state is cleared before the callback runs, so that an edit made inside the
    // callback can start a new wait that is not wiped out afterwards.
    StopPending();
    FireCallback();
}

bool ClsEditView::OnLoseFocus()
{
    // A delayed change is not held back past the end of editing: it is reported now, and the timer
    // is stopped so that it is not reported twice.
    if (!m_pending)
        return true;
    StopPending();
    return FireCallback();
}

// ---- keyboard

bool ClsEditView::OnString(const ClsString& text)
{
    UndoStep step;
    // The selection is what the new text replaces; with nothing selected the removed part is empty
    // and the step is a plain insertion.
    GetString(step.m_removed);
    step.m_inserted.m_position = step.m_removed.m_position;
    step.m_inserted.m_text = text;
    return Record(step);
}

bool ClsEditView::Move(unsigned long caret, bool shift)
{
    // Without shift the anchor goes along with the caret, which drops the selection; with shift it
    // stays and the selection grows or shrinks.
    unsigned long anchor = shift ? m_anchor : caret;
    if (caret != m_caret || anchor != m_anchor) {
        m_caret = caret;
        m_anchor = anchor;
        SetChanged(true);
    }
    return true;
}

void ClsEditView::LineAndX(unsigned long position, unsigned long& line_start, int& x) const
{
    line_start = position;
    while (line_start > 0 && !IsBreak(m_code_points[line_start - 1]))
        line_start--;
    // Measured from the start of the line without the left gap, the origin NearestOnLine also
    // uses.
    x = 0;
    for (unsigned long i = line_start; i < position; i++)
        x += Advance(m_code_points[i]);
}

unsigned long ClsEditView::NearestOnLine(unsigned long line_start, int x) const
{
    unsigned long best = line_start;
    int best_distance = std::abs(x);
    int run = 0;
    for (unsigned long i = line_start; i < Length() && !IsBreak(m_code_points[i]); i++) {
        run += Advance(m_code_points[i]);
        // On a tie the later position wins. With characters 8 wide and x = 12, positions 1 and 2
        // are both 4 away and 2 is taken.
        if (std::abs(run - x) <= best_distance) {
            best = i + 1;
            best_distance = std::abs(run - x);
        }
    }
    return best;
}

bool ClsEditView::OnKey(eKey key, bool shift, bool control)
{
    switch (key) {
    case eKeyReturn:
        if (m_multiline)
            return OnString("\n");
        ClsFocusView::ClearFocus();
        SetChanged(true);
        return true;
    case eKeyDelete:
    case eKeyForwardDelete: {
        UndoStep step;
        // A selection is deleted whole by either key. Without one, eKeyDelete takes the character
        // before the caret and eKeyForwardDelete the one after it; at the respective end of the
        // text nothing happens and no undo step is stored.
        if (SelStart() != SelEnd())
            GetString(step.m_removed);
        else if (key == eKeyDelete && m_anchor > 0)
            GetString(m_anchor - 1, 1, step.m_removed);
        else if (key == eKeyForwardDelete && m_anchor < Length())
            GetString(m_anchor, 1, step.m_removed);
        else
            return true;
        step.m_inserted.m_position = step.m_removed.m_position;
        return Record(step);
    }
    case eKeyLeft:
        // With a selection the key only collapses it, to its start here and to its end for
        // eKeyRight, without a further step.
        if (!shift && m_anchor != m_caret)
            return Move(SelStart(), false);
        return Move(m_caret > 0 ? m_caret - 1 : 0, shift);
    case eKeyRight:
        if (!shift && m_anchor != m_caret)
            return Move(SelEnd(), false);
        return Move(std::min(m_caret + 1, Length()), shift);
    case eKeyUp:
    case eKeyDown: {
        if (!m_multiline)
            return Move(key == eKeyUp ? 0 : Length(), shift);
        unsigned long line_start = 0;
        int x = 0;
        // x is taken afresh from the caret on each press, so a column lost on a short line does
        // not come back on the next long one.
        LineAndX(m_caret, line_start, x);
        if (key == eKeyUp) {
            if (line_start == 0)
                return true;
            // line_start - 1 is the break that ends the previous line. In "ab\ncde" with the caret
            // at 5, line_start is 3 and previous goes from 2 back to 0.
            unsigned long previous = line_start - 1;
            while (previous > 0 && !IsBreak(m_code_points[previous - 1]))
                previous--;
            return Move(NearestOnLine(previous, x), shift);
        }
        unsigned long next = m_caret;
        while (next < Length() && !IsBreak(m_code_points[next]))
            next++;
        if (next >= Length())
            return true;
        return Move(NearestOnLine(next + 1, x), shift);
    }
    case eKeyHome: {
        unsigned long start = 0;
        int x = 0;
        if (m_multiline && !control)
            LineAndX(m_caret, start, x);
        return Move(start, shift);
    }
    case eKeyEnd: {
        unsigned long end = Length();
        if (m_multiline && !control) {
            end = m_caret;
            while (end < Length() && !IsBreak(m_code_points[end]))
                end++;
        }
        return Move(end, shift);
    }
    case eKeyEscape:
        if (HasFocus()) {
            ClsFocusView::ClearFocus();
            SetChanged(true);
            return true;
        }
        return ClsFocusView::OnKey(key, shift, control);
    default:
        return ClsFocusView::OnKey(key, shift, control);
    }
}

bool ClsEditView::OnCommand(eCommand command, ClsString& text)
{
    switch (command) {
    case eCommandCut: {
        // A password is neither cut nor copied: the command goes to the base class and text is not
        // filled in here.
        if (m_password)
            return ClsFocusView::OnCommand(command, text);
        UndoStep step;
        GetString(step.m_removed);
        step.m_inserted.m_position = step.m_removed.m_position;
        text = step.m_removed.m_text;
        return Record(step);
    }
    case eCommandCopy: {
        if (m_password)
            return ClsFocusView::OnCommand(command, text);
        StringEdit selected;
        GetString(selected);
        text = selected.m_text;
        return true;
    }
    case eCommandPaste:
        return OnString(text);
    case eCommandUndo: {
        if (m_undo.empty())
            return ClsFocusView::OnCommand(command, text);
        UndoStep step = m_undo.back();
        m_undo.pop_back();
        // The reverse of Record. If "b" at 1 was replaced by "xy", undo removes two characters at
        // 1 and puts "b" back there. The step itself moves over to m_redo unchanged, so redo can
        // apply it forwards again.
        RemoveString(step.m_inserted);
        AddString(step.m_removed);
        m_redo.push_back(step);
        return Report();
    }
    case eCommandRedo: {
        if (m_redo.empty())
            return ClsFocusView::OnCommand(command, text);
        UndoStep step = m_redo.back();
        m_redo.pop_back();
        RemoveString(step.m_removed);
        AddString(step.m_inserted);
        m_undo.push_back(step);
        return Report();
    }
    case eCommandSelectAll:
        if (!m_code_points.empty()) {
            m_anchor = 0;
            m_caret = Length();
            SetChanged(true);
        }
        return true;
    }
    return true;
}

// ---- drawing

bool ClsEditView::OnDraw(ClsViewDraw& item)
{
    int width = int(m_width.FinalValue());
    int height = int(m_height.FinalValue());
    item.Add(new ClsRoundedRectDraw(Fixed(0), Fixed(0), Fixed(width), Fixed(height),
                                    ClsView::s_background_colour.contrast(s_background_contrast, 0), Fixed(255),
                                    ClsView::s_use_rounded_corners ? s_corner : 0, 0));
    int x = s_gap;
    int top = FirstLineTop();
    int h = m_font.Height();
    if (m_code_points.empty() && !m_hint.IsEmpty())
        item.Add(new ClsFontDraw(m_font, m_hint, Fixed(x), top, ClsView::s_text_colour.contrast(s_hint_contrast, 0),
                                 Fixed(255), 0, 0));
    bool focused = HasFocus();
    bool caret_only = focused && m_anchor == m_caret;
    // The loop draws the caret after the character before it, so position 0, the only one in an
    // empty text, has to be handled here.
    if (caret_only && m_caret == 0)
        item.Add(new ClsVLineDraw(x, top, top + h, ClsView::s_text_colour, 255));
    // Only what reaches the visible area is drawn: a line above it is passed by its breaks alone, the rest
    // of a line beyond its right edge is skipped, and nothing below it is looked at.
    const ClsRect& visible = VisibleArea();
    for (unsigned long i = 0; i < Length(); i++) {
        unsigned long code = m_code_points[i];
        if (IsBreak(code)) {
            top += h;
            x = s_gap;
        } else {
            if (top >= visible.m_y2)
                break;
            if (top + h <= visible.m_y1 || x >= visible.m_x2) {
                // Stops on the last character before the next break, so the loop goes on with the
                // break itself and top and x advance correctly.
                while (i + 1 < Length() && !IsBreak(m_code_points[i + 1]))
                    i++;
                continue;
            }
            int advance = Advance(code);
            if (x + advance > visible.m_x1) {
                if (focused && i >= SelStart() && i < SelEnd())
                    item.Add(new ClsRectDraw(Fixed(x), top, Fixed(x + advance), top + h, s_selection_colour,
                                             Fixed(255)));
                if (m_password)
                    item.Add(new ClsRoundedRectDraw(Fixed(x + 2), Fixed(top + h / 2 - 4), Fixed(x + 9),
                                                    Fixed(top + h / 2 + 4), ClsView::s_text_colour, Fixed(255), 3, 0));
                else
                    item.Add(new ClsFont2Draw(m_font, code, x, top, ClsView::s_text_colour, Fixed(255), 0));
            }
            x += advance;
        }
        // Runs after a break as well, when x and top already belong to the new line, so a caret
        // just behind a break appears at the start of that line.
        if (caret_only && m_caret == i + 1)
            item.Add(new ClsVLineDraw(x, top, top + h, ClsView::s_text_colour, 255));
    }
    return true;
}
