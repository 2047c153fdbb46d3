// Keyboard input: the platform hands typed text, special keys and edit commands to the ClsKeyboardManager,
// which posts them to the application loop and there offers them to its responders, newest first, until one
// takes them. Keys do not travel down the view tree; a view that wants them registers as a responder.
#pragma once

#include "list.h"
#include "messageLoop.h"
#include "string2.h"

class ClsDisplay;

enum eKey {
    eKeyTab = 0,
    eKeyReturn = 1,
    eKeyDelete = 2,          // backspace
    eKeyForwardDelete = 3,
    eKeyLeft = 4,
    eKeyRight = 5,
    eKeyUp = 6,
    eKeyDown = 7,
    eKeyEnd = 8,
    eKeyHome = 9,
    eKeyPageUp = 10,
    eKeyPageDown = 11,
    eKeyEscape = 12,
};

enum eCommand {
    eCommandCut = 0,
    eCommandCopy = 1,
    eCommandPaste = 2,
    eCommandUndo = 3,
    eCommandRedo = 4,
    eCommandSelectAll = 5,
};

// A responder. Each operation runs on the application thread and answers true when it took the input, which
// ends the offer. Not deleted through this interface.
class ClsKeyboardTarget {
public:
    // Typed or pasted text, UTF-8.
    virtual bool OnString(const ClsString& text) = 0;
    virtual bool OnKey(eKey key, bool shift, bool control) = 0;
    // Cut and Copy write the selected text into text; Paste reads it.
    virtual bool OnCommand(eCommand command, ClsString& text) = 0;

protected:
    ~ClsKeyboardTarget() = default;
};

// The process's keyboard manager. Posting (SetString, SetKey, Paste, Undo, Redo, SelectAll) may come from
// any thread and fails (false) without a running application object (application.h); the responder list is
// used on the application thread only.
class ClsKeyboardManager : public ClsMessageTarget {
public:
    // Message ids on the application loop: 0 to 5 are the edit commands (eCommand), then these two.
    enum eKeyboardMessage { eKeyboardString = 6, eKeyboardKey = 7 };

    // Creates the manager on first use. Any thread.
    static ClsKeyboardManager* GetSingleton();
    // The manager when one exists, without creating it. Application thread.
    static ClsKeyboardManager* GetExisting();
    // Deletes the manager (messages still queued for it are dropped). Application thread.
    static void Free();

    bool Start() { return true; }
    bool Stop() { return true; }

    // Post a copy of the input and return at once. True when it was queued; false, dropping it, while a
    // dialog holds the application thread (ClsDisplay::DoModal).
    bool SetString(const ClsString& text);
    bool SetKey(eKey key, bool shift, bool control);
    bool Paste(ClsString text);
    bool Undo();
    bool Redo();
    bool SelectAll();
    // Send the command and block until a responder has filled text (it is emptied first). Called on the
    // application thread they run at once. False when no application thread runs, and while a dialog holds it.
    bool Cut(ClsString& text);
    bool Copy(ClsString& text);

    // The edit command of Control with a letter on this desktop: X cut, C copy, V paste, Z undo, Y redo,
    // A select all (either case); with Shift, Z is redo. False for any other letter.
    static bool ShortcutCommand(char letter, bool shift, eCommand& command);
    // Carries out Control (and Shift when shift) with letter through the responders. Cut and copy hand the
    // selected text back in clipboard for the caller to put on the desktop's clipboard; paste inserts
    // clipboard. False when the letter is no edit shortcut or the input could not be sent.
    bool RunShortcut(char letter, bool shift, ClsString& clipboard);

    // Application thread. False when the target is already registered; otherwise it becomes the newest
    // responder. keyboard counts it among the responders that want an on-screen keyboard.
    bool AddResponder(ClsKeyboardTarget* target, bool keyboard);
    // Application thread. False when the target is not registered. keyboard as given to AddResponder.
    bool RemoveResponder(ClsKeyboardTarget* target, bool keyboard);
    // The display that would show an on-screen keyboard; this platform has none, so no display is ever
    // asked to show one (the count is kept all the same).
    void AddKeyboardDisplay(ClsDisplay* display) { m_pKeyboardDisplay = display; }

    // Application thread: offers the input to the responders, newest first, then frees the data the poster
    // allocated (the text of Paste and SetString, the key record); Cut's and Copy's text belongs to the sender.
    void OnMessage(int id, void* data) override;

private:
    struct ClsKeyPress {
        eKey key;
        bool shift;
        bool control;
    };

    ClsKeyboardManager() = default;
    ~ClsKeyboardManager() override;

    // Queues a message on the application loop; false (nothing queued) without one.
    bool Post(int id, void* data);
    // Sends a command synchronously with a string of its own, then hands that string over.
    bool SendCommand(eCommand command, ClsString& text);
    // Offers one input to the responders, newest first; true when one took it.
    bool Offer(int id, void* data);

    ClsList<ClsKeyboardTarget*> m_responders;   // oldest first; not owned
    ClsDisplay* m_pKeyboardDisplay = nullptr;
    int m_keyboardCount = 0;

    static ClsKeyboardManager* s_pSingleton;
};
