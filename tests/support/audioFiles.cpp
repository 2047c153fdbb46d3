// Test audio files (see audioFiles.h). The Ogg writer follows libvorbisenc's usual order: the three
// headers on pages of their own, then the samples in pieces, each analysed block turned into packets and
// pages as the encoder releases them, and an end-of-stream mark when the samples run out.
#include "audioFiles.h"

#include "childProcess.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>

namespace {
// As the deleter of FilePointer it closes the file on each return path of the writers; unique_ptr
// does not call it for a null pointer, so a failed fopen needs no special case.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

// libogg hands out a page as two separate buffers, and the header must come directly before its
// body. A short write of either gives false.
bool WritePage(FILE* file, const ogg_page& page)
{
    return fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) == static_cast<size_t>(page.header_len) &&
           fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) == static_cast<size_t>(page.body_len);
}

// The encoder's state for one file, cleared in reverse order of set-up.
struct VorbisEncoder {
    // Zeroed members let the destructor run even when WriteOggVorbis returns before all of them
    // are set up.
    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    ogg_stream_state stream {};
    ~VorbisEncoder()
    {
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }

    // Moves every block the encoder has finished into packets and every full page (all pages when flush)
    // into the file.
    bool Drain(FILE* file)
    {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // The null packet leaves the output to the bitrate calls below, which hand out the
            // finished packets.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    if (!WritePage(file, page))
                        return false;
                }
            }
        }
        // pageout releases a page only once enough data has gathered; this flush forces out the
        // remainder, so each call to Drain ends with nothing left waiting in the stream.
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) != 0) {
            if (!WritePage(file, page))
                return false;
        }
        return true;
    }
};
} // namespace

bool WriteOggVorbis(const std::string& path, const std::vector<float>& samples, int channels, long rate, float quality)
{
    FilePointer file(fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    VorbisEncoder encoder;
    // The order matters: the encoder settings go into info, dsp is built on info, and block is
    // built on dsp.
    vorbis_info_init(&encoder.info);
    if (vorbis_encode_init_vbr(&encoder.info, channels, rate, quality) != 0)
        return false;
    vorbis_comment_init(&encoder.comment);
    vorbis_analysis_init(&encoder.dsp, &encoder.info);
    vorbis_block_init(&encoder.dsp, &encoder.block);
    ogg_stream_init(&encoder.stream, 12345);
    ogg_packet header;
    ogg_packet comment;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&encoder.dsp, &encoder.comment, &header, &comment, &codebooks);
    ogg_stream_packetin(&encoder.stream, &header);
    ogg_stream_packetin(&encoder.stream, &comment);
    ogg_stream_packetin(&encoder.stream, &codebooks);
    ogg_page page;
    // Vorbis audio has to begin on a fresh page, so the headers are flushed here rather than left
    // to share a page with the first samples.
    while (ogg_stream_flush(&encoder.stream, &page) != 0) {
        if (!WritePage(file.get(), page))
            return false;
    }
    // A frame is one sample per channel; an incomplete last frame is dropped by the division.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const size_t piece = 1024;
    for (size_t start = 0; start < frames; start += piece) {
        // The last piece may be shorter: 2500 frames go in as 1024, 1024 and 452. The count is
        // never 0 here, which matters because 0 tells the encoder that the input has ended.
        size_t count = std::min(piece, frames - start);
        float** buffer = vorbis_analysis_buffer(&encoder.dsp, static_cast<int>(count));
        for (size_t i = 0; i < count; i++) {
            // The input is interleaved while the encoder wants one array per channel: in stereo,
            // with start 1024 and i 0, channel 1 takes samples[2049].
            for (int c = 0; c < channels; c++)
                buffer[c][i] = samples[(start + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        }
        vorbis_analysis_wrote(&encoder.dsp, static_cast<int>(count));
        if (!encoder.Drain(file.get()))
            return false;
    }
    // Writing 0 samples marks the end, so the last Drain gets the remaining blocks and the packet
    // that carries the end-of-stream mark.
    vorbis_analysis_wrote(&encoder.dsp, 0);
    return encoder.Drain(file.get());
}

bool WriteWav(const std::string& path, const std::vector<float>& samples, int channels, long rate)
{
    FilePointer file(fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    // Values go out in the machine's own byte order, which matches WAV's on a little-endian
    // machine.
    auto put32 = [&](uint32_t value) { return fwrite(&value, 4, 1, file.get()) == 1; };
    auto put16 = [&](uint16_t value) { return fwrite(&value, 2, 1, file.get()) == 1; };
    uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples. Stereo at 44100 Hz gives 176400 bytes
    // per second and 4 bytes per frame.
    bool ok = fwrite("RIFF", 1, 4, file.get()) == 4 && put32(36 + bytes) && fwrite("WAVEfmt ", 1, 8, file.get()) == 8 &&
              put32(16) && put16(1) && put16(static_cast<uint16_t>(channels)) && put32(static_cast<uint32_t>(rate)) &&
              put32(static_cast<uint32_t>(rate * channels * 2)) && put16(static_cast<uint16_t>(channels * 2)) &&
              put16(16) && fwrite("data", 1, 4, file.get()) == 4 && put32(bytes);
    for (float sample : samples) {
        // Clamping keeps the product within 16 bits: 1.5 becomes 32767, -1.0 becomes -32767 and
        // 0.5 rounds to 16384. After a failed write, ok stops further ones.
        float clamped = std::clamp(sample, -1.0f, 1.0f);
        ok = ok && put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped * 32767.0f))));
    }
    return ok;
}

bool WriteMp3(const std::string& path, const std::vector<float>& samples, int channels, long rate)
{
    std::string wav = path + ".wav";
    if (!WriteWav(wav, samples, channels, rate))
        return false;
    // WriteWav has closed its file by the time it returns, so the encoder reads complete data. The
    // intermediate file is removed whether or not the encoding succeeds.
    bool ok = RunProgram({"/usr/bin/lame", "--quiet", "-b", "128", wav, path}) == 0;
    remove(wav.c_str());
    return ok;
}

std::vector<float> SineSamples(double frequency, float amplitude, unsigned long frames, int channels, long rate)
{
    std::vector<float> samples(frames * static_cast<unsigned long>(channels));
    for (unsigned long i = 0; i < frames; i++) {
        // The phase is computed afresh from the frame index, so rounding errors do not build up.
        // 1000 Hz at 48000 Hz starts at 0, peaks at frame 12 and repeats every 48 frames.
        float value = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) /
                                                               static_cast<double>(rate)));
        std::fill_n(samples.begin() + static_cast<long>(i * static_cast<unsigned long>(channels)), channels, value);
    }
    return samples;
}

// The impulse is a frame index and must be below frames, since the fill is not bounds-checked.
// Index 3 in stereo sets elements 6 and 7; the rest stays silent.
std::vector<float> ImpulseSamples(unsigned long impulse, float amplitude, unsigned long frames, int channels)
{
    std::vector<float> samples(frames * static_cast<unsigned long>(channels), 0.0f);
    std::fill_n(samples.begin() + static_cast<long>(impulse * static_cast<unsigned long>(channels)), channels, amplitude);
    return samples;
}
