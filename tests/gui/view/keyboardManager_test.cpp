// The keyboard manager on a running application: input goes to the responders newest first until one takes
// it, a responder is registered once, posted data is freed whether or not anyone took it, and Cut and Copy
// hand back what the responder wrote.
#include "support.h"
#include "view/application.h"
#include "view/keyboardManager.h"

#include <string>
#include <vector>

namespace {
// Takes the keys in its set and every text and command when told to; logs what it was asked.
class Responder : public ClsKeyboardTarget {
public:
    Responder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    std::vector<eKey> takes_keys;
    bool takes_text = false;
    std::string selection;   // written into Cut's and Copy's text
    std::string received;    // the text of the last string or paste

    bool OnString(const ClsString& text) override
    {
        m_log.push_back(m_name + " string");
        received = static_cast<const char*>(text);
        return takes_text;
    }
    bool OnKey(eKey key, bool shift, bool control) override
    {
        m_log.push_back(m_name + " key " + std::to_string(key) + (shift ? " shift" : "") + (control ? " control" : ""));
        for (eKey taken : takes_keys) {
            if (taken == key)
                return true;
        }
        return false;
    }
    bool OnCommand(eCommand command, ClsString& text) override
    {
        m_log.push_back(m_name + " command " + std::to_string(command));
        if (command == eCommandPaste)
            received = static_cast<const char*>(text);
        else
            text = selection.c_str();
        return takes_text;
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

class Nothing : public ClsMessageTarget {
    void OnMessage(int, void*) override {}
};

class KeyboardManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(application.Init()); }
    void TearDown() override { EXPECT_TRUE(application.Exit()); }

    // Returns once everything posted before has been handled.
    void Flush()
    {
        Nothing nothing;
        ASSERT_TRUE(application.m_messageLoop.WaitMessage(&nothing, 0, nullptr, false));
    }
    ClsKeyboardManager* Manager() { return ClsKeyboardManager::GetSingleton(); }

    ClsApplication application;
    std::vector<std::string> log;
};
} // namespace

TEST_F(KeyboardManagerTest, TheNewestResponderIsAskedFirstAndTheFirstToTakeEndsTheOffer)
{
    Responder oldest("oldest", log), older("older", log), newer("newer", log);
    older.takes_keys = {eKeyEscape};
    ASSERT_TRUE(Manager()->AddResponder(&oldest, false));
    ASSERT_TRUE(Manager()->AddResponder(&older, false));
    ASSERT_TRUE(Manager()->AddResponder(&newer, true));
    EXPECT_FALSE(Manager()->AddResponder(&older, false)) << "a responder is registered once";
    ASSERT_TRUE(Manager()->SetKey(eKeyEscape, true, false));
    Flush();
    EXPECT_EQ(log, (std::vector<std::string> {"newer key 12 shift", "older key 12 shift"}));

    log.clear();
    EXPECT_TRUE(Manager()->RemoveResponder(&older, false));
    EXPECT_FALSE(Manager()->RemoveResponder(&older, false));
    ASSERT_TRUE(Manager()->SetKey(eKeyHome, false, true));
    Flush();
    EXPECT_EQ(log, (std::vector<std::string> {"newer key 9 control", "oldest key 9 control"}));
    Manager()->RemoveResponder(&newer, true);
    Manager()->RemoveResponder(&oldest, false);
}

TEST_F(KeyboardManagerTest, TextAndCommandsReachTheRespondersWithTheirData)
{
    Responder editor("editor", log);
    editor.takes_text = true;
    editor.selection = "chosen words";
    ASSERT_TRUE(Manager()->AddResponder(&editor, true));

    ASSERT_TRUE(Manager()->SetString("héllo"));
    Flush();
    EXPECT_EQ(editor.received, "héllo");
    ASSERT_TRUE(Manager()->Paste("pasted"));
    Flush();
    EXPECT_EQ(editor.received, "pasted");

    ClsString text = "stale";
    ASSERT_TRUE(Manager()->Copy(text));
    EXPECT_STREQ(text, "chosen words");
    editor.selection = "";
    text = "stale";
    ASSERT_TRUE(Manager()->Cut(text));
    EXPECT_STREQ(text, "") << "the sender's text is replaced by the responder's, even when empty";

    ASSERT_TRUE(Manager()->Undo());
    ASSERT_TRUE(Manager()->Redo());
    ASSERT_TRUE(Manager()->SelectAll());
    Flush();
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
        (std::vector<std::string> {"editor command 3", "editor command 4", "editor command 5"}));
    Manager()->RemoveResponder(&editor, true);
}

TEST_F(KeyboardManagerTest, InputWithoutATakerIsDroppedAndFreed)
{
    // The leak checker fails this test if the posted copies are kept.
    Responder bystander("bystander", log);
    ASSERT_TRUE(Manager()->SetString("nobody wants this"));
    ASSERT_TRUE(Manager()->SetKey(eKeyTab, false, false));
    ASSERT_TRUE(Manager()->Paste("nor this"));
    Flush();
    ASSERT_TRUE(Manager()->AddResponder(&bystander, false));
    ASSERT_TRUE(Manager()->SetString("declined"));
    Flush();
    EXPECT_EQ(log, (std::vector<std::string> {"bystander string"}));
    Manager()->RemoveResponder(&bystander, false);
}

TEST(KeyboardManager, PostingWithoutAnApplicationFails)
{
    ClsKeyboardManager* manager = ClsKeyboardManager::GetSingleton();
    EXPECT_FALSE(manager->SetString("lost"));
    EXPECT_FALSE(manager->SetKey(eKeyReturn, false, false));
    ClsString text;
    EXPECT_FALSE(manager->Copy(text));
    ClsKeyboardManager::Free();
}
