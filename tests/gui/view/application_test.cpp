// The application base: its handlers run on the application thread in the order the platform calls them,
// the first socket poll comes one tick period after start, unknown messages do nothing, and the exit handler
// frees the process's singletons.
#include "database.h"
#include "loopbackServer.h"
#include "socketData.h"
#include "startUp.h"
#include "support.h"
#include "view/application.h"
#include "view/keyboardManager.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Receives one line; the completion can only come from a poll pass on the application thread.
class LineReader : public ClsSocketData {
public:
    std::atomic<bool> done {false};
    Clock::time_point when;

protected:
    void OnConnect(int code) override
    {
        if (code == 0)
            ReceiveDataUntilDelimiter(reinterpret_cast<const unsigned char*>("\n"), 1);
    }
    void OnListen(int) override {}
    void OnSentData(bool, unsigned long, unsigned char*) override {}
    void OnReceivedData(bool, unsigned long, unsigned char* buffer) override
    {
        free(buffer);
        when = Clock::now();
        done = true;
    }
};

// Notes which handlers ran, on which thread, and when the first tick came.
class TestApplication : public ClsApplication {
public:
    int port = 0;
    LineReader reader;
    Clock::time_point started;
    std::atomic<bool> ticked {false};
    Clock::time_point first_tick;
    std::thread::id thread;

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    void OnMessage(int id, void* data) override
    {
        if (id == eApplicationTimer && !ticked) {
            first_tick = Clock::now();
            ticked = true;
        }
        ClsApplication::OnMessage(id, data);
    }
    bool OnInit() override
    {
        Note("init");
        started = Clock::now();
        if (port != 0 && reader.Open(false, true, true))
            reader.Connect("127.0.0.1", port, 60000);
        return ClsApplication::OnInit();
    }
    bool OnPause() override { return Note("pause"); }
    bool OnResume() override { return Note("resume"); }
    bool OnExit() override
    {
        Note("exit");
        reader.Close3();
        return ClsApplication::OnExit();
    }

private:
    bool Note(const char* call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        thread = std::this_thread::get_id();
        return true;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A database whose destruction can be seen.
class WatchedDatabase : public ClsDatabase {
public:
    explicit WatchedDatabase(bool& destroyed) : m_destroyed(destroyed) {}
    ~WatchedDatabase() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};
} // namespace

TEST(Application, FirstSocketPollComesOneTickPeriodAfterInit)
{
    ClsFrameworkStartUp();
    // The line is ready 50 ms after connecting, long before the first tick, so only a poll pass delivers it.
    LoopbackServer server({"sleep:50", "send:line\\n", "stall"});
    TestApplication application;
    application.port = server.Port();
    ASSERT_TRUE(application.Init());
    ASSERT_TRUE(WaitUntil([&] { return application.reader.done.load(); }, 10000));
    ASSERT_TRUE(application.ticked);
    // The tick thread waits on the real monotonic clock, so the period shows in real time.
    EXPECT_GE(application.first_tick - application.started, std::chrono::milliseconds(ClsSocketPoller::s_period));
    EXPECT_GE(application.reader.when - application.started, std::chrono::milliseconds(ClsSocketPoller::s_period));
    EXPECT_TRUE(application.Exit());
}

TEST(Application, RunsEachHandlerOnTheApplicationThreadBeforeTheCallReturns)
{
    EXPECT_EQ(ClsApplication::GetSingleton(), nullptr);
    bool database_destroyed = false;
    {
        TestApplication application;
        EXPECT_EQ(ClsApplication::GetSingleton(), &application);
        EXPECT_FALSE(application.Pause()) << "no application thread runs yet";
        ASSERT_TRUE(application.Init());
        EXPECT_TRUE(application.Pause());
        EXPECT_TRUE(application.Resume());
        EXPECT_EQ(application.Calls(), (std::vector<std::string> {"init", "pause", "resume"}));
        EXPECT_NE(application.thread, std::this_thread::get_id());

        // An id outside 0 to 4 runs no handler and leaves the sender's answer alone.
        bool answer = true;
        EXPECT_TRUE(application.m_messageLoop.WaitMessage(&application, 5, &answer, false));
        EXPECT_TRUE(answer);
        EXPECT_EQ(application.Calls().size(), 3u);

        ClsDatabase::SetSingleton(new WatchedDatabase(database_destroyed));
        ClsKeyboardManager::GetSingleton();
        EXPECT_TRUE(application.Exit());
        EXPECT_EQ(application.Calls().back(), "exit");
        EXPECT_TRUE(database_destroyed);
        EXPECT_EQ(ClsKeyboardManager::GetExisting(), nullptr);
        EXPECT_FALSE(application.m_messageLoop.IsRunning());
        EXPECT_FALSE(application.IsRunning()) << "the socket tick has stopped";
        EXPECT_FALSE(application.Exit()) << "a second exit has no thread to run on";
    }
    EXPECT_EQ(ClsApplication::GetSingleton(), nullptr);
}

TEST(Application, InitAnswersWhatTheStartHandlerAnswered)
{
    class Refusing : public ClsApplication {
        bool OnInit() override { return false; }
    };
    Refusing application;
    EXPECT_FALSE(application.Init());
    EXPECT_TRUE(application.Exit());
}

TEST(Application, FreeSingletonDeletesTheApplicationObject)
{
    new TestApplication;
    ASSERT_NE(ClsApplication::GetSingleton(), nullptr);
    ASSERT_TRUE(ClsApplication::GetSingleton()->Init());
    ASSERT_TRUE(ClsApplication::GetSingleton()->Exit());
    ClsApplication::FreeSingleton();
    EXPECT_EQ(ClsApplication::GetSingleton(), nullptr);
}
