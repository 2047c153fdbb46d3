// The sample songs' music, synthesized: a state's chords, one a bar, played as an organ-like pad with a
// bass (main track), plucked strings (acoustic, Karplus-Strong) or a sung-like line (vocals: a voiced
// tone through two vowel formants with vibrato). Stereo frames, interleaved, -1.0 to 1.0; no randomness
// beyond a fixed-seed generator, so every run gives the same samples.
#pragma once

#include "sampleSongs.h"

#include <vector>

// track: 1 main, 2 acoustic, 3 vocals.
std::vector<float> RenderTrack(const SampleSong& song, const SampleState& state, int track, long rate);
// Adds source × gain to the end of target.
void MixInto(std::vector<float>& target, const std::vector<float>& source, float gain);
