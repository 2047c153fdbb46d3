// The sample songs' synthesis (see sampleSynth.h).
#include "sampleSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double s_two_pi = 2.0 * std::numbers::pi;

// MIDI notes of a chord name (root near the given octave, then third, fifth and a seventh when named).
std::vector<int> ChordNotes(const std::string& chord, int octave)
{
    // Semitones above C, indexed from 'A', which is why the row starts at 9.
    static const int s_letters[] = {9, 11, 0, 2, 4, 5, 7};   // A B C D E F G
    // An unreadable name gives no notes; the callers must check for that before they index the
    // result or divide by its size.
    if (chord.empty() || chord[0] < 'A' || chord[0] > 'G')
        return {};
    int root = s_letters[chord[0] - 'A'];
    size_t rest = 1;
    if (chord.size() > 1 && (chord[1] == '#' || chord[1] == 'b')) {
        root += chord[1] == '#' ? 1 : -1;
        rest = 2;
    }
    const std::string quality = chord.substr(rest);
    // "m" and "m7" are minor, while a quality starting with "maj" is not, although it begins with
    // the same letter.
    const bool minor = !quality.empty() && quality[0] == 'm' && quality.rfind("maj", 0) != 0;
    // Octave 4 starts at MIDI note 60. Adding 12 before the remainder keeps Cb from going
    // negative: -1 becomes 11. "Eb" in octave 3 is 48 + 3 = 51, and "G7" there gives 55, 59, 62
    // and 65.
    const int base = 12 * (octave + 1) + (root + 12) % 12;
    std::vector<int> notes = {base, base + (minor ? 3 : 4), base + 7};
    if (quality.find('7') != std::string::npos)
        notes.push_back(base + 10);
    return notes;
}

// Note 69 is 440 Hz and 12 notes double it. Fractions are allowed, which the vibrato in
// RenderVocals relies on.
double Frequency(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// A frame is one left and right pair of samples, and frames covers whole bars: beatFrames *
// beatsPerBar * bars.
struct Layout {
    long rate;
    size_t frames;
    size_t beatFrames;
    int beatsPerBar;
    std::vector<std::string> bars;
};

void Add(std::vector<float>& out, size_t frame, double value, double pan)
{
    out[2 * frame] += static_cast<float>(value * (1.0 - pan));
    out[2 * frame + 1] += static_cast<float>(value * (1.0 + pan));
}

// A short fade at both ends of each note keeps the joins free of clicks.
double Edge(size_t i, size_t length, size_t fade)
{
    // Rises from 0 over the first fade frames and falls over the last. i must not exceed length,
    // as the unsigned difference would wrap, and fade must not be zero.
    return std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(length - i) / fade});
}

void RenderMain(const Layout& l, bool soft, std::vector<float>& out)
{
    const size_t barFrames = l.beatFrames * static_cast<size_t>(l.beatsPerBar);
    const size_t fade = static_cast<size_t>(l.rate / 50);
    for (size_t bar = 0; bar < l.bars.size(); ++bar) {
        const std::vector<int> notes = ChordNotes(l.bars[bar], 3);
        const size_t start = bar * barFrames;
        for (size_t n = 0; n < notes.size(); ++n) {
            const double f = Frequency(notes[n]);
            // Spreads the notes from left to right: -0.375, -0.125, 0.125 and, for a seventh,
            // 0.375.
            const double pan = (static_cast<double>(n) - 1.5) * 0.25;
            for (size_t i = 0; i < barFrames && start + i < l.frames; ++i) {
                // Time counts from the start of the state here, but from the start of the bar for
                // the bass below, whose decay has to begin again with each bar.
                const double t = static_cast<double>(start + i) / l.rate;
                const double organ = std::sin(s_two_pi * f * t) + 0.4 * std::sin(s_two_pi * 2 * f * t) +
                                     0.15 * std::sin(s_two_pi * 3 * f * t);
                Add(out, start + i, (soft ? 0.035 : 0.06) * organ * Edge(i, barFrames, fade), pan);
            }
        }
        // The bass sounds the root on the first beat of every bar and decays through it.
        const double bass = Frequency(notes.empty() ? 43 : notes[0] - 12);
        for (size_t i = 0; i < barFrames && start + i < l.frames; ++i) {
            const double t = static_cast<double>(i) / l.rate;
            const double value = std::sin(s_two_pi * bass * t) * std::exp(-1.5 * t) * Edge(i, barFrames, fade);
            Add(out, start + i, (soft ? 0.12 : 0.22) * value, 0.0);
        }
    }
}

// Plucked strings: one Karplus-Strong string a beat, the chord's notes in turn.
void RenderAcoustic(const Layout& l, bool soft, std::vector<float>& out)
{
    // The fixed seed makes every render of a state identical. The generator runs on from beat to
    // beat, so each pluck starts from different noise.
    uint32_t seed = 0x2545F491;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits, scaled to the range from -1 up to just below 1.
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    // Each string rings for a second and a half, longer than a beat at the sample tempos, so
    // neighbouring plucks overlap.
    const size_t ring = static_cast<size_t>(l.rate) * 3 / 2;
    const size_t beats = l.bars.size() * static_cast<size_t>(l.beatsPerBar);
    for (size_t beat = 0; beat < beats; ++beat) {
        std::vector<int> notes = ChordNotes(l.bars[beat / static_cast<size_t>(l.beatsPerBar)], 4);
        if (notes.empty())
            continue;
        // The beat counts through the whole state, not the bar. In three-four, G then G7 plays 55,
        // 71, 74, then 65, 67, 71: the second bar opens on the seventh, an octave down.
        const int note = notes[beat % notes.size()] - (beat % static_cast<size_t>(l.beatsPerBar) == 0 ? 12 : 0);
        // The length of the string in samples sets its pitch, about rate / period. The rate must
        // be above the note's frequency, or period becomes zero and the remainders below divide by
        // it.
        const size_t period = static_cast<size_t>(l.rate / Frequency(note));
        std::vector<double> line(period);
        for (double& value : line)
            value = noise();
        const size_t start = beat * l.beatFrames;
        const double pan = beat % 2 == 0 ? -0.3 : 0.3;
        for (size_t i = 0; i < ring && start + i < l.frames; ++i) {
            const size_t k = i % period;
            const double value = line[k];
            // Averaging with the next sample dulls the tone on every pass, as a real string loses
            // its high partials first, and 0.996 makes it die away. The old value was read above,
            // before this overwrites it.
            line[k] = 0.996 * 0.5 * (line[k] + line[(k + 1) % period]);
            Add(out, start + i, (soft ? 0.12 : 0.18) * value * Edge(i, ring, 64), pan);
        }
    }
}

// A sung-like line: a chord tone a beat, rising and falling over the bar, its harmonics shaped by the
// formants of an "ah", with vibrato that grows after each onset.
void RenderVocals(const Layout& l, bool soft, std::vector<float>& out)
{
    const size_t beats = l.bars.size() * static_cast<size_t>(l.beatsPerBar);
    // Root, third, fifth, third; the seventh is never sung. The pattern is four beats long, so in
    // three-beat bars it shifts: the second bar sings third, root, third.
    static const int s_contour[] = {0, 1, 2, 1};
    // Kept across samples and notes, since the vibrato changes the frequency all the time;
    // computing the angle from f0 * t instead would make the wave jump.
    double phase = 0.0;
    for (size_t beat = 0; beat < beats; ++beat) {
        std::vector<int> notes = ChordNotes(l.bars[beat / static_cast<size_t>(l.beatsPerBar)], 4);
        if (notes.empty())
            continue;
        const int note = notes[static_cast<size_t>(s_contour[beat % 4]) % notes.size()];
        const size_t start = beat * l.beatFrames;
        for (size_t i = 0; i < l.beatFrames && start + i < l.frames; ++i) {
            const double t = static_cast<double>(i) / l.rate;
            // Up to a quarter of a semitone either way, 5.5 times a second, at full depth after a
            // third of a second.
            const double vibrato = 0.25 * std::min(1.0, t * 3.0) * std::sin(s_two_pi * 5.5 * t);
            const double f0 = Frequency(note + vibrato);
            phase += s_two_pi * f0 / l.rate;
            double voice = 0.0;
            // Harmonics stop below 4000 Hz, so a G at 392 Hz gets ten. A rate under 8000 would
            // fold the highest ones back as false tones.
            for (int h = 1; h * f0 < 4000.0; ++h) {
                const double f = h * f0;
                // Peaks at 750 and 1150 Hz shape the vowel, and 0.2 / h keeps the rest faintly
                // audible. For the G at 392 Hz, the second harmonic weighs about 1.10 and the
                // fundamental 0.22.
                const double formants = std::exp(-std::pow((f - 750.0) / 180.0, 2.0)) +
                                        0.6 * std::exp(-std::pow((f - 1150.0) / 220.0, 2.0)) + 0.2 / h;
                voice += formants * std::sin(h * phase);
            }
            Add(out, start + i, (soft ? 0.05 : 0.08) * voice * Edge(i, l.beatFrames, static_cast<size_t>(l.rate / 40)), 0.0);
        }
    }
}

} // namespace

// Returns interleaved stereo samples. Neither the state's track flags nor its acoustic level are
// applied here. A state without bars gives an empty result.
std::vector<float> RenderTrack(const SampleSong& song, const SampleState& state, int track, long rate)
{
    Layout layout;
    layout.rate = rate;
    layout.bars = state.Bars();
    layout.beatsPerBar = song.beatsPerBar;
    // Cut to whole frames so that every beat starts on one: 88 beats a minute at a rate of 44100
    // gives 30068, not 30068.18.
    layout.beatFrames = static_cast<size_t>(60.0 / song.bpm * rate);
    layout.frames = layout.beatFrames * static_cast<size_t>(song.beatsPerBar) * layout.bars.size();
    std::vector<float> out(2 * layout.frames, 0.0f);
    if (track == 1)
        RenderMain(layout, state.soft, out);
    else if (track == 2)
        RenderAcoustic(layout, state.soft, out);
    else
        RenderVocals(layout, state.soft, out);
    // Overlapping voices can add up beyond full scale, so the sum is limited once all of them are
    // in.
    for (float& sample : out)
        sample = std::clamp(sample, -1.0f, 1.0f);
    return out;
}

// Both buffers need the same rate and channel order. The target grows to fit a longer source and
// never shrinks.
void MixInto(std::vector<float>& target, const std::vector<float>& source, float gain)
{
    if (target.size() < source.size())
        target.resize(source.size(), 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        target[i] = std::clamp(target[i] + gain * source[i], -1.0f, 1.0f);
}
