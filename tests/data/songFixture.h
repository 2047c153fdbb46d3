// The sample song package shared by the tests of songs, arrangements, playlists and players: "Morning
// Light" as the server sends it (tests/fixtures/songs/morning_light.json: 3 sections, 5 states, a chorus
// that repeats itself, a verse that reaches the chorus through a pre-chorus, a vocals track that starts
// before its state, lyrics with chords, facts) and its revised version 4 (morning_light_v4.json), and a
// database whose song tables come from the classes' own schema steps.
#pragma once

#include "json.h"
#include "test_database.h"

#include <string>

class ClsSong;

// The JSON of a fixture file below tests/fixtures (fails the test when it does not parse).
ClsJson ReadJsonFixture(const std::string& name);
// The sample song read from its JSON by ClsSong::FromJson.
void ReadSampleSong(ClsSong& song, const char* file = "songs/morning_light.json");

// A test database upgraded to the final schema by the song classes' steps, with stand-ins for the tables
// of arrangements, playlists and purchases that those steps and the song loaders name. With
// arrangements the tables of arrangements, playlists and plays come from their classes' steps too
// (users, products and the change log stay stand-ins).
class SongTestDatabase : public TestDatabase {
public:
    explicit SongTestDatabase(bool arrangements = false, long version = 69);
    // Runs the classes' steps on from the version reached up to version.
    void UpgradeTo(long version);
    long long Count(const char* sql) const;   // the one integer a query gives

private:
    bool m_arrangements;
    long m_version = 0;
};

// A canonical text of a JSON value for comparing packages: object members by name, numbers by value,
// and the elements of "states", "transitions" and "regions" (sets) in sorted order.
std::string CanonicalJson(const ClsJson& json);
