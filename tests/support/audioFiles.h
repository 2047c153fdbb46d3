// Audio files the tests write for themselves: Ogg Vorbis through libvorbisenc, WAV as plain 16-bit PCM,
// and MP3 through the lame encoder from such a WAV. Samples are interleaved floats in -1.0 to 1.0.
#pragma once

#include <string>
#include <vector>

// Encodes samples (frames x channels) as Ogg Vorbis at quality (-0.1 to 1.0). False when encoding or
// writing fails.
bool WriteOggVorbis(const std::string& path, const std::vector<float>& samples, int channels, long rate,
                    float quality = 0.6f);
// Writes samples as a 16-bit PCM WAV file. False when writing fails.
bool WriteWav(const std::string& path, const std::vector<float>& samples, int channels, long rate);
// Encodes samples as a constant 128 kbit/s MP3 through lame (via a WAV beside path). False when lame
// fails.
bool WriteMp3(const std::string& path, const std::vector<float>& samples, int channels, long rate);

// Test signals, frames x channels interleaved, every channel alike.
std::vector<float> SineSamples(double frequency, float amplitude, unsigned long frames, int channels, long rate);
// Silence with one full-scale-ish frame (value amplitude on every channel) at frame impulse.
std::vector<float> ImpulseSamples(unsigned long impulse, float amplitude, unsigned long frames, int channels);
