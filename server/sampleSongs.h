// The sample songs of the development server: three public-domain hymns laid out as song packages
// (sections, one for each verse, states with their tracks and lyric pages with chords, and the transitions
// between them: an intro to start, a last verse that repeats itself, a soft last verse and a soft break
// down, an outro to end).
#pragma once

#include <string>
#include <vector>

struct SampleState {
    std::string name;
    std::vector<std::string> chords;   // one a bar; empty: the chords of the pages in order
    std::vector<std::string> pages;    // lyrics with chord names in brackets
    double levelAcoustic = 1.0;
    bool soft = false;                 // quieter, thinner accompaniment
    bool tracks[3] = {true, true, true};   // main, acoustic, vocals

    bool HasTrack(int track) const { return tracks[track - 1]; }
    // The state's chords, one a bar.
    std::vector<std::string> Bars() const;
};

struct SampleTransition {
    size_t from;        // index into states
    size_t toSection;   // index into sections
    size_t to;          // index into states
};

struct SampleSong {
    std::string title, subtitle, composer, key, themes, description, ccli, directory;
    double bpm = 80.0;
    int beatsPerBar = 3;
    std::vector<std::string> sections;
    std::vector<SampleState> states;
    std::vector<SampleTransition> transitions;
};

std::vector<SampleSong> SampleSongs();
// Length of the state in seconds: its bars at the song's tempo.
double StateSeconds(const SampleSong& song, const SampleState& state);
// "<state name without spaces, lower case>_<main|acoustic|vocals>.ogg"; track 1 to 3.
std::string RegionFile(const SampleState& state, int track);
