// Video fixtures: grey frames through vpxenc, IVF reading and a minimal Matroska writer (EBML elements
// with 8-byte sizes, SimpleBlocks in clusters).
#include "videoFiles.h"

#include "childProcess.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// Produces small video files for tests and takes them apart again. EncodeGreyFrames writes raw
// frames to a temporary file and has vpxenc compress them; from its IVF output ReadIvfFrames cuts
// the single coded frames, which can then serve as the frames of a FixtureTrack for WriteMatroska.
// That writer builds the file from the inside out: an element's size stands before its data, so
// child elements are finished strings before Element wraps them in their parent.
std::string Id(std::uint32_t id)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!bytes.empty() || ((id >> shift) & 0xFF) != 0)
            bytes.push_back(static_cast<char>((id >> shift) & 0xFF));
    }
    return bytes;
}

std::string Element(std::uint32_t id, std::string const& data)
{
    std::string out = Id(id);
    out.push_back(0x01);  // an 8-byte size
    // The 0x01 marks a size field of 8 bytes in total, so 7 bytes of size follow: 300 becomes 01
    // 00 00 00 00 00 01 2C.
    for (int shift = 48; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((std::uint64_t(data.size()) >> shift) & 0xFF));
    return out + data;
}

std::string Unsigned(std::uint32_t id, std::uint64_t value)
{
    std::string data;
    for (int shift = 56; shift >= 0; shift -= 8)
        data.push_back(static_cast<char>((value >> shift) & 0xFF));
    return Element(id, data);
}

std::string Float(std::uint32_t id, double value)
{
    std::uint64_t bits = 0;
    // Copies the bit pattern, as the element holds the double's 8 bytes, high byte first: 1.0
    // starts 3F F0.
    std::memcpy(&bits, &value, sizeof bits);
    std::string data;
    for (int shift = 56; shift >= 0; shift -= 8)
        data.push_back(static_cast<char>((bits >> shift) & 0xFF));
    return Element(id, data);
}

std::string SimpleBlock(int track, int timecode, std::string const& frame)
{
    std::string data;
    // The high bit marks a one-byte track number, which limits track to 1 to 126.
    data.push_back(static_cast<char>(0x80 | track));
    // A signed 16-bit time relative to the cluster, so it must stay within -32768 to 32767.
    data.push_back(static_cast<char>((timecode >> 8) & 0xFF));
    data.push_back(static_cast<char>(timecode & 0xFF));
    data.push_back(static_cast<char>(0x80));  // key frame, no lacing
    return Element(0xA3, data + frame);
}

std::uint32_t Little32(std::string const& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Without the cast to unsigned char, bytes from 0x80 up could be sign-extended and spoil the
    // higher ones. The caller ensures that four bytes exist at this offset.
    for (int i = 3; i >= 0; i--)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

bool EncodeGreyFrames(std::string const& path, std::string const& codec, int fps, int width, int height,
                      std::vector<int> const& levels, bool ivf)
{
    TempFolder folder;
    std::string input = folder.File("frames.y4m");
    {
        // The inner block closes the stream, so the whole input is on disk before vpxenc opens it.
        std::ofstream out(input, std::ios::binary);
        out << "YUV4MPEG2 W" << width << " H" << height << " F" << fps << ":1 Ip A1:1 C420jpeg\n";
        // Both chroma planes at half size each way, filled with the neutral 128: a 64 × 48 frame
        // gets 32 * 24 * 2 = 1536 bytes.
        std::string chroma(static_cast<std::size_t>(width / 2 * (height / 2) * 2), static_cast<char>(128));
        for (int level : levels) {
            out << "FRAME\n";
            out << std::string(static_cast<std::size_t>(width * height), static_cast<char>(level)) << chroma;
        }
        if (!out)
            return false;
    }
    // No lookahead and no alternate reference frames, so the encoder neither holds frames back nor
    // adds hidden ones.
    std::vector<std::string> argv = {"/usr/bin/vpxenc", "--codec=" + codec, "--fps=" + std::to_string(fps) + "/1",
                                     "--passes=1", "--lag-in-frames=0", "--auto-alt-ref=0", "--rt", "--cpu-used=8",
                                     "--quiet", ivf ? "--ivf" : "--webm", "-o", path, input};
    std::string output;
    return RunProgram(argv, &output) == 0;
}

std::vector<std::string> ReadIvfFrames(std::string const& path)
{
    std::string bytes = ReadFileText(path);
    std::vector<std::string> frames;
    if (bytes.size() < 32 || bytes.compare(0, 4, "DKIF") != 0)
        return frames;
    std::size_t at = 32;
    while (at + 12 <= bytes.size()) {
        std::size_t size = Little32(bytes, at);
        // Skips the frame header, 4 bytes of size and 8 of timestamp. A frame cut off by the end
        // of the file is dropped, and those before it are kept.
        at += 12;
        if (at + size > bytes.size())
            break;
        frames.push_back(bytes.substr(at, size));
        at += size;
    }
    return frames;
}

bool WriteMatroska(std::string const& path, std::vector<FixtureTrack> const& tracks, int blocks_per_cluster)
{
    std::string header = Unsigned(0x4286, 1) + Unsigned(0x42F7, 1) + Unsigned(0x42F2, 4) + Unsigned(0x42F3, 8) +
                         Element(0x4282, "webm") + Unsigned(0x4287, 2) + Unsigned(0x4285, 2);
    // The scale of 1000000 nanoseconds makes the time unit a millisecond, so frame_ms values are
    // used unconverted.
    std::string info = Element(0x1549A966, Unsigned(0x2AD7B1, 1000000) + Element(0x4D80, "velmora tests") +
                                               Element(0x5741, "velmora tests"));
    std::string entries;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < tracks.size(); i++) {
        FixtureTrack const& track = tracks[i];
        std::string video = Unsigned(0xB0, std::uint64_t(track.width)) + Unsigned(0xBA, std::uint64_t(track.height));
        if (track.declared_rate != 0)
            video += Float(0x2383E3, track.declared_rate);
        // The track number i + 1 must match the one given to SimpleBlock below.
        entries += Element(0xAE, Unsigned(0xD7, i + 1) + Unsigned(0x73C5, i + 1) + Unsigned(0x83, 1) +
                                     Element(0x86, track.codec_id) + Element(0xE0, video));
        longest = std::max(longest, track.frames.size());
    }
    std::string clusters;
    // blocks_per_cluster is the loop's step and must be at least 1. It counts frames per track, so
    // two tracks can put twice as many blocks in a cluster.
    for (std::size_t first = 0; first < longest; first += std::size_t(blocks_per_cluster)) {
        int cluster_time = tracks.empty() ? 0 : static_cast<int>(first) * tracks[0].frame_ms;
        std::string cluster = Unsigned(0xE7, std::uint64_t(cluster_time));
        for (std::size_t k = first; k < std::min(longest, first + std::size_t(blocks_per_cluster)); k++) {
            for (std::size_t i = 0; i < tracks.size(); i++) {
                // Shorter tracks simply run out. Times are relative to the first track's clock:
                // with frames of 40 and 20 ms, frame 10 starting a cluster at 400 gives the second
                // track 200 - 400 = -200.
                if (k < tracks[i].frames.size())
                    cluster += SimpleBlock(static_cast<int>(i + 1), static_cast<int>(k) * tracks[i].frame_ms - cluster_time,
                                           tracks[i].frames[k]);
            }
        }
        clusters += Element(0x1F43B675, cluster);
    }
    std::ofstream out(path, std::ios::binary);
    out << Element(0x1A45DFA3, header) << Element(0x18538067, info + Element(0x1654AE6B, entries) + clusters);
    return static_cast<bool>(out);
}

int GreyOfLuma(int luma)
{
    // Expands video-range luma to full-range grey: 16 gives 0, 126 gives 128 and 235 gives 255;
    // values outside that range are clamped.
    return std::clamp(static_cast<int>(std::lround((luma - 16) * 255.0 / 219.0)), 0, 255);
}
