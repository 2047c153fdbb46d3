// Video fixtures made at test time: flat grey frames encoded by vpxenc (Debian's vpx-tools), and a small
// Matroska writer that puts such frames into WebM/MKV files with the track headers a test needs (a
// declared frame rate or none, a first track of another codec).
#pragma once

#include <string>
#include <vector>

// Encodes one flat grey frame per luma level (a width × height picture, 4:2:0) with vpxenc at fps frames
// per second; codec is "vp8" or "vp9". ivf: the raw frames as IVF, else vpxenc's own WebM (which declares
// no frame rate). No hidden frames, so block k shows level k. False when vpxenc fails.
bool EncodeGreyFrames(std::string const& path, std::string const& codec, int fps, int width, int height,
                      std::vector<int> const& levels, bool ivf);
// The frames of an IVF file in order; empty when it cannot be read.
std::vector<std::string> ReadIvfFrames(std::string const& path);

struct FixtureTrack {
    std::string codec_id;          // "V_VP8", "V_VP9", "V_MPEG4/ISO/AVC", ...
    int width = 0;
    int height = 0;
    double declared_rate = 0;      // written as the track's FrameRate when not 0
    std::vector<std::string> frames;
    int frame_ms = 40;             // block times: k × frame_ms
};

// Writes a Matroska file (doc type "webm") holding the tracks in order, clusters of blocks_per_cluster
// frames of every track. False when the file cannot be written.
bool WriteMatroska(std::string const& path, std::vector<FixtureTrack> const& tracks, int blocks_per_cluster = 10);

// The grey an I420 luma level becomes in the decoded RGB bytes (studio range expanded).
int GreyOfLuma(int luma);
