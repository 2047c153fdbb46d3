// The keyboard manager (see keyboardManager.h). A responder may add or remove responders while it handles
// an input (a Tab moves the focus, and with it the focused responder), so an offer walks a copy of the list
// and skips entries that left it meanwhile. A responder that is a view is kept alive across its handler, and
// one under a modal sheet is not offered anything: the sheet takes the keyboard as it takes the pointer.
#include "view/keyboardManager.h"

#include "view/application.h"
#include "view/display.h"
#include "view/view.h"

#include <mutex>
#include <new>

// Read and written under s_singleton_mutex; null until the first GetSingleton and again after
// Free.
ClsKeyboardManager* ClsKeyboardManager::s_pSingleton = nullptr;

namespace {
// The platform thread and the application thread may both be first to ask for the manager.
std::mutex s_singleton_mutex;
} // namespace

// The base class is named because a plain Free() would find this class's own, which locks
// s_singleton_mutex and deletes the singleton.
ClsKeyboardManager::~ClsKeyboardManager() { ClsMessageTarget::Free(); }

ClsKeyboardManager* ClsKeyboardManager::GetSingleton()
{
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    if (s_pSingleton == nullptr)
        s_pSingleton = new ClsKeyboardManager;
    return s_pSingleton;
}

ClsKeyboardManager* ClsKeyboardManager::GetExisting()
{
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    return s_pSingleton;
}

// The destructor runs with the mutex held, and std::mutex is not recursive, so nothing called from
// it may ask for the manager. A later GetSingleton makes a new one.
void ClsKeyboardManager::Free()
{
    std::lock_guard<std::mutex> lock(s_singleton_mutex);
    delete s_pSingleton;
    s_pSingleton = nullptr;
}

// Takes ownership of data: a refused message is deleted here, an accepted one in OnMessage.
bool ClsKeyboardManager::Post(int id, void* data)
{
    // Dropped while a dialog holds the application thread, as the displays drop input.
    if (ClsDisplay::PostUnlessModal(this, id, data))
        return true;
    // The id is the only record of the type behind data. Commands without text pass null, for
    // which delete does nothing.
    if (id == eKeyboardKey)
        delete static_cast<ClsKeyPress*>(data);
    else
        delete static_cast<ClsString*>(data);
    return false;
}

bool ClsKeyboardManager::SetString(const ClsString& text)
{
    ClsString* copy = new (std::nothrow) ClsString(text);
    return copy != nullptr && Post(eKeyboardString, copy);
}

bool ClsKeyboardManager::SetKey(eKey key, bool shift, bool control)
{
    ClsKeyPress* press = new (std::nothrow) ClsKeyPress {key, shift, control};
    return press != nullptr && Post(eKeyboardKey, press);
}

bool ClsKeyboardManager::Paste(ClsString text)
{
    ClsString* copy = new (std::nothrow) ClsString(std::move(text));
    return copy != nullptr && Post(eCommandPaste, copy);
}

bool ClsKeyboardManager::Undo() { return Post(eCommandUndo, nullptr); }
bool ClsKeyboardManager::Redo() { return Post(eCommandRedo, nullptr); }
bool ClsKeyboardManager::SelectAll() { return Post(eCommandSelectAll, nullptr); }

// Cut and copy need an answer, so they wait for it instead of using Post. The responder writes
// into selection through the pointer, and text stays untouched on failure.
bool ClsKeyboardManager::SendCommand(eCommand command, ClsString& text)
{
    ClsString selection;
    ClsApplication* application = ClsApplication::GetSingleton();
    if (application == nullptr || !application->m_messageLoop.IsRunning() || ClsDisplay::IsModal()
        || !application->m_messageLoop.WaitMessage(this, command, &selection, false))
        return false;
    text = selection;
    return true;
}

bool ClsKeyboardManager::Cut(ClsString& text) { return SendCommand(eCommandCut, text); }
bool ClsKeyboardManager::Copy(ClsString& text) { return SendCommand(eCommandCopy, text); }

// Shift matters only for z: with it z gives redo, as y does, while a shifted X still cuts.
bool ClsKeyboardManager::ShortcutCommand(char letter, bool shift, eCommand& command)
{
    switch (letter) {
    case 'x': case 'X': command = eCommandCut; return true;
    case 'c': case 'C': command = eCommandCopy; return true;
    case 'v': case 'V': command = eCommandPaste; return true;
    case 'z': case 'Z': command = shift ? eCommandRedo : eCommandUndo; return true;
    case 'y': case 'Y': command = eCommandRedo; return true;
    case 'a': case 'A': command = eCommandSelectAll; return true;
    default: return false;
    }
}

// The clipboard is filled by cut and copy and read by paste. False means either an unknown letter
// or a command that was not accepted.
bool ClsKeyboardManager::RunShortcut(char letter, bool shift, ClsString& clipboard)
{
    eCommand command = eCommandCut;
    if (!ShortcutCommand(letter, shift, command))
        return false;
    switch (command) {
    case eCommandCut: return Cut(clipboard);
    case eCommandCopy: return Copy(clipboard);
    case eCommandPaste: return Paste(clipboard);
    case eCommandUndo: return Undo();
    case eCommandRedo: return Redo();
    case eCommandSelectAll: return SelectAll();
    }
    return false;
}

// A target already listed is refused and keeps its place and count. ClsFocusView::SetFocus adds
// the new view before removing the previous one, so a focus move takes the count from 1 to 2 and
// back to 1, never through 0.
bool ClsKeyboardManager::AddResponder(ClsKeyboardTarget* target, bool keyboard)
{
    if (target == nullptr || m_responders.Find(target) != nullptr || m_responders.AddTail(target) == nullptr)
        return false;
    if (keyboard)
        m_keyboardCount++;
    return true;
}

// The list does not store the flag, so keyboard must match what AddResponder was given. An
// unlisted target leaves the count alone.
bool ClsKeyboardManager::RemoveResponder(ClsKeyboardTarget* target, bool keyboard)
{
    if (!m_responders.RemoveValue(target))
        return false;
    if (keyboard && m_keyboardCount > 0)
        m_keyboardCount--;
    return true;
}

// The latest added responder is asked first: with A, B, C added in that order, C is asked, then B,
// then A, until one takes the input.
bool ClsKeyboardManager::Offer(int id, void* data)
{
    ClsList<ClsKeyboardTarget*> responders(m_responders);
    for (auto* node = responders.GetTail(); node != nullptr; node = node->m_prev) {
        ClsKeyboardTarget* target = node->m_value;
        // This must precede the dynamic_cast, since a responder that has left the list may already
        // be destroyed.
        if (m_responders.Find(target) == nullptr)
            continue;
        ClsPointer<ClsView> kept;
        if (auto* view = dynamic_cast<ClsView*>(target)) {
            if (view->IsCovered())
                continue;
            kept = view->Keep();
        }
        bool taken = false;
        if (id == eKeyboardKey) {
            const ClsKeyPress* press = static_cast<const ClsKeyPress*>(data);
            taken = target->OnKey(press->key, press->shift, press->control);
        } else if (id == eKeyboardString) {
            taken = target->OnString(*static_cast<const ClsString*>(data));
        } else {
            // Stands in for the missing text of undo, redo and select all; whatever a handler
            // writes to it is dropped.
            ClsString none;
            ClsString& text = data != nullptr ? *static_cast<ClsString*>(data) : none;
            taken = target->OnCommand(static_cast<eCommand>(id), text);
        }
        if (taken)
            return true;
    }
    return false;
}

void ClsKeyboardManager::OnMessage(int id, void* data)
{
    // The range test relies on eCommandCut being the lowest id handled and eKeyboardKey the
    // highest.
    if (id < eCommandCut || id > eKeyboardKey)
        return;
    Offer(id, data);
    // Freed whether or not a responder took it. Cut and copy are left out because their data is
    // SendCommand's local string.
    if (id == eKeyboardKey)
        delete static_cast<ClsKeyPress*>(data);
    else if (id == eKeyboardString || id == eCommandPaste)
        delete static_cast<ClsString*>(data);
}
