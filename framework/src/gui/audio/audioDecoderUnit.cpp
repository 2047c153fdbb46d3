// Ogg Vorbis and MP3 decoder units (see audioDecoderUnit.h). The Vorbis unit runs a small state machine
// over libogg and libvorbis: pages come from the file through the sync layer, packets from the pages
// through the stream, samples from the packets through the synthesis state; every step is resumed where
// the previous fill left it. The MP3 unit leaves all of that to libmpg123.
#include "audio/audioDecoderUnit.h"

#include "log.h"

#include <mpg123.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {
// Bytes handed to the sync layer per file read.
constexpr size_t s_read_size = 4096;
// Reads in a row that may give nothing before an MP3 counts as ended.
constexpr int s_empty_reads = 64;
constexpr int s_decoder_channels = 2;
}

// Everything the libraries keep for one file; zero-filled, which the libraries' clear calls accept as
// never initialised.
struct ClsAudioVorbisDecoder {
    ogg_sync_state m_sync {};
    ogg_stream_state m_stream {};
    ogg_page m_page {};
    ogg_packet m_packet {};
    vorbis_info m_info {};
    vorbis_dsp_state m_dsp {};
    vorbis_block m_block {};
    std::atomic<int> m_state {ClsAudioVorbisUnit::eFinished};
};

ClsAudioVorbisUnit::ClsAudioVorbisUnit() : m_pDecoder(std::make_unique<ClsAudioVorbisDecoder>()) {}

ClsAudioVorbisUnit::~ClsAudioVorbisUnit()
{
    Stop();
}

void ClsAudioVorbisUnit::Clear()
{
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    vorbis_block_clear(&d.m_block);
    vorbis_dsp_clear(&d.m_dsp);
    m_file.Close();
    ogg_stream_clear(&d.m_stream);
    ogg_sync_clear(&d.m_sync);
    vorbis_info_clear(&d.m_info);
    d.m_state.store(eFinished, std::memory_order_release);
}

void ClsAudioVorbisUnit::Stop()
{
    Clear();
    m_trace.Write();
}

bool ClsAudioVorbisUnit::isFinished()
{
    return m_pDecoder->m_state.load(std::memory_order_acquire) == eFinished;
}

size_t ClsAudioVorbisUnit::ReadData()
{
    ogg_sync_state& sync = m_pDecoder->m_sync;
    char* data = ogg_sync_buffer(&sync, s_read_size);
    size_t read = data != nullptr ? m_file.Read(data, s_read_size) : 0;
    ogg_sync_wrote(&sync, static_cast<long>(read));
    return read;
}

bool ClsAudioVorbisUnit::PlayFile(const ClsString& path, unsigned long long startSample)
{
    m_trace.Write();
    Clear();
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    ogg_sync_init(&d.m_sync);
    ogg_stream_init(&d.m_stream, 0);
    vorbis_info_init(&d.m_info);
    d.m_packet = ogg_packet {};
    if (!m_file.Open(path, false, false)) {
        Trace("Failed to open file: %s\n", static_cast<const char*>(path));
        Clear();
        return false;
    }
    m_nStart = startSample;
    m_nPosition = startSample;
    if (!ReadHeaders(path)) {
        Clear();
        return false;
    }
    d.m_state.store(eWantsPage, std::memory_order_release);
    return true;
}

bool ClsAudioVorbisUnit::ReadHeaders(const ClsString& path)
{
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    ReadData();
    if (ogg_sync_pageout(&d.m_sync, &d.m_page) != 1) {
        Trace("Input does not appear to be an Ogg bitstream.\n");
        return false;
    }
    ogg_stream_reset_serialno(&d.m_stream, ogg_page_serialno(&d.m_page));
    if (ogg_stream_pagein(&d.m_stream, &d.m_page) < 0) {
        Trace("Error reading first page of Ogg bitstream data.\n");
        return false;
    }
    if (ogg_stream_packetout(&d.m_stream, &d.m_packet) != 1) {
        Trace("Error reading initial header packet.\n");
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    bool headers = vorbis_synthesis_headerin(&d.m_info, &comment, &d.m_packet) >= 0;
    if (!headers)
        Trace("This Ogg bitstream does not contain Vorbis audio data.\n");
    else
        headers = ReadSecondaryHeaders(comment);
    vorbis_comment_clear(&comment);
    if (!headers)
        return false;
    // The fills copy at most two channels and convert no rates: anything else would read channels the
    // file lacks or play at the wrong speed.
    if (d.m_info.channels < 1 || d.m_info.channels > s_decoder_channels || d.m_info.rate != static_cast<long>(s_audio_sample_rate)) {
        Trace("Unsupported track format: %d channels at %ld Hz in %s (tracks must be mono or stereo at 44100 Hz)\n",
              d.m_info.channels, d.m_info.rate, static_cast<const char*>(path));
        return false;
    }
    if (vorbis_synthesis_init(&d.m_dsp, &d.m_info) != 0) {
        Trace("Error: Corrupt header during playback initialization.\n");
        return false;
    }
    vorbis_block_init(&d.m_dsp, &d.m_block);
    return true;
}

bool ClsAudioVorbisUnit::ReadSecondaryHeaders(vorbis_comment& comment)
{
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    int found = 0;
    while (found < 2) {
        int page = ogg_sync_pageout(&d.m_sync, &d.m_page);
        if (page == 0) {
            if (ReadData() == 0) {
                Trace("End of file before finding all Vorbis headers!\n");
                return false;
            }
            continue;
        }
        if (page < 0)
            continue;
        ogg_stream_pagein(&d.m_stream, &d.m_page);
        while (found < 2) {
            int packet = ogg_stream_packetout(&d.m_stream, &d.m_packet);
            if (packet == 0)
                break;
            if (packet < 0 || vorbis_synthesis_headerin(&d.m_info, &comment, &d.m_packet) < 0) {
                Trace("Corrupt secondary header. Exiting.\n");
                return false;
            }
            found++;
        }
    }
    ReadData();
    return true;
}

void ClsAudioVorbisUnit::StepDecoder()
{
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    switch (d.m_state.load(std::memory_order_relaxed)) {
    case eWantsPage: {
        int page = ogg_sync_pageout(&d.m_sync, &d.m_page);
        if (page < 0) {
            m_trace.Post("Corrupt or missing data in bitstream continuing...\n", 0);
            return;
        }
        if (page == 0) {
            d.m_state.store(eWantsData, std::memory_order_relaxed);
            return;
        }
        ogg_stream_pagein(&d.m_stream, &d.m_page);
        d.m_state.store(eWantsPacket, std::memory_order_relaxed);
        return;
    }
    case eWantsData:
        d.m_state.store(ReadData() == 0 ? eEndOfStream : eWantsPage, std::memory_order_relaxed);
        return;
    case eWantsPacket: {
        int packet = ogg_stream_packetout(&d.m_stream, &d.m_packet);
        if (packet == 0) {
            d.m_state.store(ogg_page_eos(&d.m_page) ? eEndOfStream : eWantsPage, std::memory_order_relaxed);
            return;
        }
        // A hole in the data (negative) or a packet that cannot be synthesised is passed over.
        if (packet > 0 && vorbis_synthesis(&d.m_block, &d.m_packet) == 0) {
            vorbis_synthesis_blockin(&d.m_dsp, &d.m_block);
            d.m_state.store(eHasSamples, std::memory_order_relaxed);
        }
        return;
    }
    case eEndOfStream:
        Clear();
        return;
    default:
        return;
    }
}

void ClsAudioVorbisUnit::TakeSamples(ClsAudioBuffer& buffer, unsigned long long& skip, unsigned long long& written)
{
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    float** pcm = nullptr;
    int available = vorbis_synthesis_pcmout(&d.m_dsp, &pcm);
    if (available <= 0) {
        d.m_state.store(eWantsPacket, std::memory_order_relaxed);
        return;
    }
    // The sum saturates: a skip near the top of the range must not wrap to a small (or zero) count,
    // which would stall the fill's loop.
    unsigned long long remaining = buffer.m_nFrames - written;
    unsigned long long wanted = skip > ULLONG_MAX - remaining ? ULLONG_MAX : skip + remaining;
    unsigned long long taken = std::min<unsigned long long>(wanted, static_cast<unsigned long long>(available));
    unsigned long long skipped = std::min(skip, taken);
    skip -= skipped;
    unsigned long long copied = taken - skipped;
    // A mono file sounds on every channel: channel j takes the file's channel j, or its last one.
    int last = d.m_info.channels - 1;
    int channels = buffer.m_nChannels;
    float* out = buffer.m_pData + written * static_cast<unsigned long long>(channels);
    if (channels == s_decoder_channels) {
        // The graph's own width, in one pass that interleaves and limits together.
        const float* left = pcm[0] + skipped;
        const float* right = pcm[std::min(1, last)] + skipped;
        for (unsigned long long i = 0; i < copied; i++) {
            out[2 * i] = AudioLimitSample(left[i]);
            out[2 * i + 1] = AudioLimitSample(right[i]);
        }
    } else {
        for (int j = 0; j < channels; j++) {
            const float* in = pcm[std::min(j, last)] + skipped;
            for (unsigned long long i = 0; i < copied; i++)
                out[i * static_cast<unsigned long long>(channels) + static_cast<unsigned long long>(j)] = in[i];
        }
        // A damaged packet can decode far beyond full scale, which would also upset the stretcher downstream.
        AudioLimitSamples(out, copied * static_cast<unsigned long long>(channels));
    }
    m_nPosition += taken;
    written += copied;
    vorbis_synthesis_read(&d.m_dsp, static_cast<int>(taken));
}

bool ClsAudioVorbisUnit::OnFillBuffer(unsigned long long samplePosition, ClsAudioBuffer& buffer)
{
    ClsAudioVorbisDecoder& d = *m_pDecoder;
    if (d.m_state.load(std::memory_order_relaxed) == eFinished)
        return false;
    unsigned long long frames = buffer.m_nFrames;
    unsigned long long channels = static_cast<unsigned long long>(std::max(buffer.m_nChannels, 0));
    if (m_nStart >= samplePosition + frames) {
        buffer.Silence();
        return true;
    }
    unsigned long long written = 0;
    if (samplePosition <= m_nStart) {
        written = m_nStart - samplePosition;
        std::fill_n(buffer.m_pData, written * channels, 0.0f);
    }
    unsigned long long first = samplePosition + written;   // timeline frame of the block's first decoded frame
    unsigned long long skip = m_nPosition < first ? first - m_nPosition : 0;
    if (skip != 0)
        m_trace.Post("Skipping:%zu,", static_cast<size_t>(skip));
    while (written < frames) {
        int state = d.m_state.load(std::memory_order_relaxed);
        if (state == eFinished) {
            std::fill_n(buffer.m_pData + written * channels, (frames - written) * channels, 0.0f);
            break;
        }
        if (state == eHasSamples)
            TakeSamples(buffer, skip, written);
        else
            StepDecoder();
    }
    return true;
}

// libmpg123's handle, deleted with the decoder.
struct ClsAudioMP3Decoder {
    mpg123_handle* m_handle = nullptr;
    ~ClsAudioMP3Decoder()
    {
        if (m_handle != nullptr)
            mpg123_delete(m_handle);
    }
};

ClsAudioMP3Unit::ClsAudioMP3Unit() = default;

ClsAudioMP3Unit::~ClsAudioMP3Unit()
{
    Stop();
}

void ClsAudioMP3Unit::Stop()
{
    m_ended.store(true, std::memory_order_release);
    m_pDecoder.reset();
    m_trace.Write();
}

bool ClsAudioMP3Unit::isFinished()
{
    return m_ended.load(std::memory_order_acquire);
}

bool ClsAudioMP3Unit::PlayFile(const ClsString& path, unsigned long long)
{
    // Needed once per process by libmpg123 releases before 1.27; later ones ignore it.
    static std::once_flag s_init;
    std::call_once(s_init, [] { mpg123_init(); });
    Stop();
    m_pDecoder = std::make_unique<ClsAudioMP3Decoder>();
    m_pDecoder->m_handle = mpg123_new(nullptr, nullptr);
    mpg123_handle* handle = m_pDecoder->m_handle;
    // Whatever the file holds, the decoder hands out float stereo at the graph's rate, resampling and
    // doubling mono itself. Quiet: it would otherwise write its complaints about damaged frames to the
    // error stream from inside mpg123_read, on the thread that pulls the unit; the fills queue errors for
    // the trace instead.
    bool opened = handle != nullptr &&
                  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK &&
                  mpg123_format_none(handle) == MPG123_OK &&
                  mpg123_format(handle, static_cast<long>(s_audio_sample_rate), MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK &&
                  mpg123_open(handle, path) == MPG123_OK;
    // Even so the unit plays one silent block before it counts as finished, so a preview that fails
    // to open ends the same way as one that plays.
    m_ended.store(false, std::memory_order_release);
    if (!opened)
        Trace("Failed to open file: %s\n", static_cast<const char*>(path));
    return opened;
}

bool ClsAudioMP3Unit::OnFillBuffer(unsigned long long, ClsAudioBuffer& buffer)
{
    if (m_pDecoder == nullptr || m_ended.load(std::memory_order_relaxed))
        return false;
    mpg123_handle* handle = m_pDecoder->m_handle;
    unsigned char* data = reinterpret_cast<unsigned char*>(buffer.m_pData);
    size_t size = buffer.m_nFrames * static_cast<size_t>(std::max(buffer.m_nChannels, 0)) * sizeof(float);
    // The decoder delivers stereo only: a block of another width ends the preview instead of being
    // filled with frames of the wrong shape.
    size_t wanted = buffer.m_nChannels == s_decoder_channels ? size : 0;
    size_t filled = 0;
    // A damaged frame is dropped by the decoder (a read of nothing that is not the end): the preview goes on
    // with the next one, within a bound so that a decoder that gives nothing for ever cannot hold the thread.
    int empty = 0;
    while (filled < wanted && handle != nullptr && empty < s_empty_reads) {
        size_t done = 0;
        int result = mpg123_read(handle, data + filled, wanted - filled, &done);
        filled += done;
        empty = done == 0 ? empty + 1 : 0;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT && result != MPG123_DONE)
            m_trace.Post("MP3 decoding error %zu\n", static_cast<size_t>(mpg123_errcode(handle)));
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    AudioLimitSamples(buffer.m_pData, filled / sizeof(float));
    if (filled < size) {
        std::fill(data + filled, data + size, 0);
        m_ended.store(true, std::memory_order_release);
    }
    return true;
}
