// Two installations of the application (client ids 1 and 2, one database file each, upgraded by the
// real schema steps, both signed in as user 3 who has song 9) and a fake change server that keeps what
// they send as the real server does: it keeps the ids and ignores an id it already holds, stamps each new
// change with its time of receipt, skips changes older than its cutoff, hands an arrangement's creation
// over with its song, and answers every change of the user received after the client's last
// synchronisation. The database, settings, current session and caches are process-wide, so Use() frees
// them all and reloads those of one installation.
#pragma once

#include "change.h"
#include "support.h"

#include <functional>
#include <map>
#include <string>

class FakeChangeServer {
public:
    // Takes a request body (a JSON array of changes as text) and the client's last synchronisation and
    // gives the reply body as text.
    std::string Exchange(const std::string& body, const ClsDateTime& since);
    unsigned long GetCount() const { return m_changes.GetCount(); }
    // How many changes the server has received in all (a change sent again is counted again).
    unsigned long GetReceived() const { return m_received; }

    ClsDateTime m_cutoff;
    // The songs the server holds (their JSON by id), sent along with the arrangements made of them.
    std::map<long long, ClsJson> m_songs;

private:
    ClsChangeList m_changes;
    unsigned long m_received = 0;
};

class TwoInstallations {
public:
    static constexpr long long s_user = 3;
    static constexpr long long s_song = 9;

    // atVersion49 runs in each installation's database at schema version 49, with the user and the song
    // stored, before the upgrade to the final version (after which the client id is set again).
    explicit TwoInstallations(const std::function<void(int installation)>& atVersion49 = {});
    ~TwoInstallations();

    // Makes installation 1 (A) or 2 (B) the process's own.
    void Use(int installation);
    // One synchronisation of the installation in use as the data manager runs it: send the unsent changes,
    // merge the reply, move the last synchronisation. A lost reply reaches the server but never comes
    // back. Returns what was sent.
    ClsJson Synchronise(bool replyLost = false);
    // The records of the user in the installation in use as text (plays, own arrangements, playlists and
    // their items, by id), to compare installations.
    std::string State() const;
    // Moves the wall clock on by seconds.
    void Advance(int seconds) { m_clock.SetUtcSeconds(m_clock.UtcSeconds() + seconds); }
    ClsDateTime Now() const { return ClsDateTime::GetSystemDateTime(); }
    long long Count(const char* sql) const;

    FakeChangeServer m_server;

private:
    void Open(int installation);
    void Release();

    TempFolder m_folder;
    TestClock m_clock;
    int m_current = 0;
};

// The JSON text of a value and back, as it crosses the wire.
std::string JsonText(const ClsJson& json);
ClsJson ParseJson(const std::string& text);
