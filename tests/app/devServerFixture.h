// Shared by the application tests that run against the development server on loopback: the server in a
// process of its own (its own CA, its request log, fault lines), a routing table that makes the network
// available or not, and a fixture that starts the application on one installation folder or another, signs
// in through the form, pumps the sockets until the queue settles and moves the synchronisation clock.
#pragma once

#include "appFixture.h"
#include "change.h"
#include "childProcess.h"
#include "dataManager.h"
#include "database.h"
#include "recordset.h"
#include "session.h"
#include "socket.h"
#include "userLoginView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline const char* const s_email = "demo@velmora.test";
inline const char* const s_password = "hymns 2026/ü";

// The development server in a process of its own, on ports the system picks.
class DevServer {
public:
    DevServer()
        : m_process({VELMORA_DEVSERVER, "--data", m_data.Path().string(), "--content", VELMORA_SAMPLES_DIR, "--port",
                     "0", "--content-port", "0", "--password", s_password, "--faults",
                     m_data.File("faults")})
    {
        std::string line;
        EXPECT_TRUE(m_process.ReadLine(line, 60000)) << "the server did not start";
        std::ifstream(m_data.File("ports")) >> m_port;
    }
    std::string Host() const { return "localhost:" + std::to_string(m_port); }
    // Replaces the fault lines; the server rereads them between polls.
    void SetFaults(const std::string& lines) const
    {
        WriteFileText(m_data.File("faults.tmp"), lines);
        std::filesystem::rename(m_data.File("faults.tmp"), m_data.File("faults"));
    }
    // Answers the requests whose path (without the query) is path with body as JSON from now on.
    void SetReply(const std::string& path, const std::string& body) const
    {
        WriteFileText(m_data.File("reply.json"), body);
        SetFaults(path + " body=reply.json\n");
    }
    std::string CaFile() const { return m_data.File("ca.pem"); }
    std::string DataFile(const char* name) const { return m_data.File(name); }
    // The request lines the main server received, "METHOD PATH?QUERY".
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_data.File("requests.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Whether the main server received the request line.
    bool Received(const std::string& line) const
    {
        const std::vector<std::string> lines = Requests();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    TempFolder m_data;
    ChildProcess m_process;
    int m_port = 0;
};

// A routing table with (or without) a default route, so networkAvailable() answers as a test needs.
class Network {
public:
    void Set(bool online)
    {
        WriteFileText(m_folder.File("route"), online ? "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                                       "lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\n"
                                                     : "Iface\tDestination\n");
        SetNetworkRouteTable(m_folder.File("route").c_str());
    }

private:
    TempFolder m_folder;
};

class DevServerTest : public AppTest {
protected:
    DevServerTest()
    {
        m_saved = g_host;
        m_network.Set(true);
    }
    ~DevServerTest() override
    {
        Stop();
        g_host = m_saved;
    }

    // Starts the application on the installation folder (XDG_DATA_HOME), online or not.
    void StartIn(const TempFolder& folder, bool online)
    {
        Stop();
        // The earlier folder's variable goes first: it puts back what it found when it goes.
        m_xdg.reset();
        m_xdg = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", folder.Path().string().c_str());
        SetApplicationFolders();
        m_network.Set(online);
        g_host = m_server.Host().c_str();
        // As in a new process: the start-up finds the sign-in in the installation's own settings.
        ClsSession::SetCurrentSession(ClsSession());
        ASSERT_TRUE(Start());
        if (online) {
            ASSERT_TRUE(Settle());
        }
    }
    static ClsDataManager* Manager() { return ClsDataManager::GetSingleton(); }

    // Polls the sockets on the application thread until done holds there; false after 30 s.
    template <class F>
    bool PumpUntil(F done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end)
            if (OnApp([&] {
                    ClsSocket::Poll(10);
                    return done();
                }))
                return true;
        return false;
    }
    // Until the queue is empty and no connection is left open.
    bool Settle()
    {
        return PumpUntil([] { return Manager()->Pending() == 0 && !ClsUserLoginView::GetSingleton()->IsSending(); });
    }
    std::vector<std::string> RequestsFrom(size_t first) const
    {
        std::vector<std::string> all = m_server.Requests();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())), all.end());
    }
    static std::string Column(const std::string& sql)
    {
        ClsRecordset recordset;
        ClsString value;
        if (!recordset.Prepare(sql.c_str()) || !recordset.GetNextRow(true) || !recordset.GetColumn(0, value))
            return "<none>";
        return static_cast<const char*>(value);
    }
    std::string Query(const std::string& sql)
    {
        return OnApp([&] { return Column(sql); });
    }

    // Opens the form from the welcome pane's "Log In", types the account and presses Login.
    void SubmitTheSignInForm()
    {
        OnApp([&] {
            const_cast<ClsEmptyView&>(m_app->m_internalView.m_playing.Welcome()).OnLogin(ClsPointer<ClsView>());
            ClsUserLoginView* form = ClsUserLoginView::GetSingleton();
            form->m_email.SetText(s_email);
            form->m_password.SetText(s_password);
            form->OnButton(form->m_ok.GetThis());
        });
    }
    // The same, and waits until the user is signed in.
    void SignInThroughTheForm()
    {
        SubmitTheSignInForm();
        ASSERT_TRUE(PumpUntil([] { return ClsSession::GetCurrentSession()->idUser != 0; }));
        ASSERT_TRUE(Settle());
    }
    // Moves the clock and delivers the synchronisation timer's tick.
    void Tick(TestClock& clock, long long ms)
    {
        clock.Advance(ms);
        OnApp([] { Manager()->OnMessage(0, nullptr); });
    }
    // The deferred synchronisation has sent nothing since patches were counted one millisecond before it is
    // due, and one PATCH when it is.
    void ExpectOnePatchWhenTheSyncIsDue(TestClock& clock, size_t patches)
    {
        Tick(clock, ClsDataManager::s_sync_delay - 1);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Patches(), patches);
        Tick(clock, 1);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Patches(), patches + 1);
    }
    size_t Patches() const
    {
        size_t count = 0;
        for (const std::string& line : m_server.Requests())
            count += line.rfind("PATCH /changes/", 0) == 0;
        return count;
    }

    DevServer m_server;
    ScopedEnvironment m_ssl {"SSL_CERT_FILE", m_server.CaFile().c_str()};
    Network m_network;
    std::unique_ptr<ScopedEnvironment> m_xdg;
    TempFolder m_first;
    TempFolder m_second;
    ClsString m_saved;
    LogCapture m_log;
};
