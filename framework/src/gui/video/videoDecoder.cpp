// The video decoder: at Init one pass of libwebm's parser indexes the VP8/VP9 video tracks and the file
// position of each block's first frame; each tick then reads one block from the file, decodes it with
// libvpx and converts the picture with libyuv. The index lets a tick read only the frame it decodes.
#include "video/video.h"

#include "file.h"
#include "log.h"

#include <libyuv/convert_argb.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Track {
    std::uint64_t number = 0;
    bool vp9 = false;
    int width = 0;
    int height = 0;
    double rate = 0;  // declared frames per second, 0 when the file gives none
};

struct Block {
    std::uint64_t track = 0;
    std::uint64_t position = 0;  // of the block's first frame
    std::uint64_t size = 0;
    std::int64_t time = 0;       // nanoseconds
};

// Collects the VP8/VP9 video tracks in file order and the first frame of every block of those tracks.
class IndexCallback : public webm::Callback {
public:
    std::vector<Track> tracks;
    std::vector<Block> blocks;

    webm::Status OnInfo(webm::ElementMetadata const&, webm::Info const& info) override
    {
        m_scale = info.timecode_scale.value();
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnTrackEntry(webm::ElementMetadata const&, webm::TrackEntry const& entry) override
    {
        std::string const& codec = entry.codec_id.value();
        if (entry.track_type.value() != webm::TrackType::kVideo || (codec != "V_VP8" && codec != "V_VP9"))
            return webm::Status(webm::Status::kOkCompleted);
        Track track;
        track.number = entry.track_number.value();
        track.vp9 = codec == "V_VP9";
        webm::Video const& video = entry.video.value();
        track.width = static_cast<int>(std::min<std::uint64_t>(video.pixel_width.value(), INT_MAX));
        track.height = static_cast<int>(std::min<std::uint64_t>(video.pixel_height.value(), INT_MAX));
        track.rate = video.frame_rate.is_present() ? video.frame_rate.value() : 0;
        tracks.push_back(track);
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnClusterBegin(webm::ElementMetadata const&, webm::Cluster const& cluster,
                                webm::Action* action) override
    {
        m_cluster_time = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnSimpleBlockBegin(webm::ElementMetadata const&, webm::SimpleBlock const& block,
                                    webm::Action* action) override
    {
        BlockBegins(block);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    webm::Status OnBlockBegin(webm::ElementMetadata const&, webm::Block const& block, webm::Action* action) override
    {
        BlockBegins(block);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }

    // Only a block's first frame is indexed; the data itself is skipped.
    webm::Status OnFrame(webm::FrameMetadata const& metadata, webm::Reader* reader,
                         std::uint64_t* bytes_remaining) override
    {
        if (m_wanted && blocks.size() < ClsVideoDecoder::s_max_blocks)
            blocks.push_back(Block {m_track, metadata.position, metadata.size, m_time});
        m_wanted = false;
        return webm::Callback::OnFrame(metadata, reader, bytes_remaining);
    }

private:
    void BlockBegins(webm::Block const& block)
    {
        m_track = block.track_number;
        m_wanted = std::any_of(tracks.begin(), tracks.end(), [&](Track const& t) { return t.number == m_track; });
        // Times beyond the range of nanoseconds wrap; they only feed the rate guess.
        m_time = static_cast<std::int64_t>((m_cluster_time + static_cast<std::uint64_t>(std::int64_t(block.timecode))) *
                                           m_scale);
    }

    std::uint64_t m_scale = 1000000;
    std::uint64_t m_cluster_time = 0;
    std::uint64_t m_track = 0;
    std::int64_t m_time = 0;
    bool m_wanted = false;
};

// Frames per second from the times of up to 100 blocks within about a second of the first.
double GuessRate(std::vector<Block> const& blocks)
{
    long count = 0;
    std::int64_t first = 0;
    std::int64_t span = 0;
    for (Block const& block : blocks) {
        if (count == 0)
            first = block.time;
        else
            span = block.time - first;
        count++;
        if (count >= 100 || span > 999999999)
            break;
    }
    return static_cast<double>(count - 1) * 1e9 / static_cast<double>(span);
}

// Reads the bits of a VP9 frame header, most significant first; past the end it reads zeros and
// notes the overrun.
class BitReader {
public:
    BitReader(unsigned char const* data, std::size_t size) : m_data(data), m_size(size) {}
    unsigned Read(int bits)
    {
        unsigned value = 0;
        for (int i = 0; i < bits; i++, m_bit++) {
            bool inside = m_bit / 8 < m_size;
            m_overrun = m_overrun || !inside;
            value = value << 1 | (inside ? (m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u : 0u);
        }
        return value;
    }
    bool Overrun() const { return m_overrun; }

private:
    unsigned char const* m_data;
    std::size_t m_size;
    std::size_t m_bit = 0;
    bool m_overrun = false;
};

struct FrameSize {
    unsigned width = 0;   // 0: the frame declares no size of its own
    unsigned height = 0;
};

// The size one VP9 frame declares in its uncompressed header: key and intra-only frames always, an
// inter frame when it takes no reference frame's size. libvpx's own peek reports only the first two.
FrameSize Vp9FrameSize(unsigned char const* data, std::size_t size)
{
    BitReader bits(data, size);
    FrameSize frame;
    if (bits.Read(2) != 2)
        return frame;  // no frame marker: libvpx refuses the frame itself
    unsigned profile = bits.Read(1);
    profile |= bits.Read(1) << 1;
    if (profile == 3)
        bits.Read(1);
    if (bits.Read(1) != 0)
        return frame;  // shows a frame decoded earlier
    bool key = bits.Read(1) == 0;
    bool show = bits.Read(1) != 0;
    bool resilient = bits.Read(1) != 0;
    auto colour = [&] {
        if (profile >= 2)
            bits.Read(1);
        bool rgb = bits.Read(3) == 7;
        if (!rgb)
            bits.Read(1);
        if (profile == 1 || profile == 3)
            bits.Read(rgb ? 1 : 3);
    };
    auto read_size = [&] {
        frame.width = bits.Read(16) + 1;
        frame.height = bits.Read(16) + 1;
    };
    if (key) {
        bits.Read(24);
        colour();
        read_size();
    } else {
        bool intra = !show && bits.Read(1) != 0;
        if (!resilient)
            bits.Read(2);
        if (intra) {
            bits.Read(24);
            if (profile > 0)
                colour();
            bits.Read(8);
            read_size();
        } else {
            bits.Read(8 + 3 * 4);
            bool found = false;
            for (int i = 0; i < 3 && !found; i++)
                found = bits.Read(1) != 0;
            if (!found)
                read_size();
        }
    }
    // A header cut short declares nothing libvpx would act on: it refuses the frame.
    return bits.Overrun() ? FrameSize() : frame;
}

// The frames of a VP9 block: a superframe packs several, listed in an index at its end.
std::vector<std::pair<unsigned char const*, std::size_t>> Vp9Frames(unsigned char const* data, std::size_t size)
{
    unsigned char marker = size > 0 ? data[size - 1] : 0;
    if ((marker & 0xe0) == 0xc0) {
        std::size_t count = (marker & 7u) + 1, bytes = ((marker >> 3) & 3u) + 1, index = 2 + bytes * count;
        if (size >= index && data[size - index] == marker) {
            std::vector<std::pair<unsigned char const*, std::size_t>> frames;
            unsigned char const* entry = data + size - index + 1;
            std::size_t offset = 0;
            for (std::size_t i = 0; i < count; i++, entry += bytes) {
                std::size_t length = 0;
                for (std::size_t b = 0; b < bytes; b++)
                    length |= std::size_t(entry[b]) << (8 * b);
                if (length > size - index - offset)
                    break;  // libvpx refuses an index that overruns its block
                frames.emplace_back(data + offset, length);
                offset += length;
            }
            return frames;
        }
    }
    return {{data, size}};
}

}  // namespace

struct ClsVideoDecoder::Reader {
    ClsFile file;
    std::vector<Block> blocks;  // of the chosen track, in file order
    bool vp9 = false;
    int width = 0;   // declared by the track, 0 when it declares none
    int height = 0;
    vpx_codec_ctx_t codec {};
    bool codec_open = false;
    unsigned char* frame = nullptr;  // one compressed frame, grown as needed
    std::size_t frame_capacity = 0;
    vpx_codec_iter_t iterator = nullptr;
    bool pending = false;    // the last decode may still yield pictures
    std::size_t next = 0;    // the block the walk decodes next
    long decoded = -1;       // the block last decoded
    long shown = -1;         // the block of the last picture
    unsigned char* pixels = nullptr;  // the converted picture
    int pixels_width = 0;
    int pixels_height = 0;

    ~Reader() { Clear(); }

    void Clear()
    {
        if (codec_open)
            vpx_codec_destroy(&codec);
        codec_open = false;
        std::free(frame);
        frame = nullptr;
        frame_capacity = 0;
        std::free(pixels);
        pixels = nullptr;
        pixels_width = pixels_height = 0;
        file.Close();
        blocks.clear();
        iterator = nullptr;
        pending = false;
        next = 0;
        decoded = shown = -1;
    }
};

int ClsVideoDecoder::ThreadsFor(int processors)
{
    return std::max(1, processors - 1);
}

int ClsVideoDecoder::FramePeriod(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return 40;
    double period = 1000.0 / rate;
    if (period < 1)
        return 1;  // the timer needs at least 1 ms
    return period >= INT_MAX ? INT_MAX : static_cast<int>(period);
}

ClsVideoDecoder::ClsVideoDecoder() : m_reader(std::make_unique<Reader>()) {}

ClsVideoDecoder::~ClsVideoDecoder()
{
    Destroy();
    ClsMessageTarget::Free();
}

bool ClsVideoDecoder::Init(ClsString const& file, bool loop)
{
    Destroy();
    m_looping = loop;
    m_file = file;
    FILE* stream = std::fopen(file, "rb");
    if (stream == nullptr)
        return false;
    IndexCallback index;
    webm::FileReader reader(stream);
    webm::WebmParser parser;
    if (!parser.Feed(&index, &reader).completed_ok())
        return false;
    if (!m_reader->file.Open(file, false, false))
        return false;
    for (Track const& track : index.tracks) {
        m_reader->blocks.clear();
        for (Block const& block : index.blocks) {
            if (block.track == track.number)
                m_reader->blocks.push_back(block);
        }
        double rate = track.rate != 0 ? track.rate : GuessFrameRate();
        m_rate = std::isfinite(rate) && rate > 0 ? rate : 0;
        if (!SizeAllowed(track.width, track.height, 0, 0))
            continue;
        if (OpenCodec(track.vp9, track.width, track.height)) {
            m_reader->vp9 = track.vp9;
            m_reader->width = track.width;
            m_reader->height = track.height;
            m_initialised = true;
            return true;
        }
    }
    m_reader->Clear();
    m_rate = 0;
    return false;
}

bool ClsVideoDecoder::OpenCodec(bool vp9, int width, int height)
{
    unsigned processors = std::thread::hardware_concurrency();
    vpx_codec_dec_cfg_t config {};
    config.threads = static_cast<unsigned>(ThreadsFor(static_cast<int>(processors)));
    config.w = static_cast<unsigned>(width);
    config.h = static_cast<unsigned>(height);
    vpx_codec_iface_t* codec = vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx();
    vpx_codec_err_t error = vpx_codec_dec_init(&m_reader->codec, codec, &config, VPX_CODEC_USE_FRAME_THREADING);
    // libvpx no longer offers frame threading for every codec; the decoder then runs without it.
    if (error == VPX_CODEC_INCAPABLE)
        error = vpx_codec_dec_init(&m_reader->codec, codec, &config, 0);
    m_reader->codec_open = error == VPX_CODEC_OK;
    return m_reader->codec_open;
}

double ClsVideoDecoder::GuessFrameRate() const
{
    return GuessRate(m_reader->blocks);
}

int ClsVideoDecoder::GetPeriod() const
{
    return FramePeriod(m_rate);
}

bool ClsVideoDecoder::Start()
{
    if (!m_loop.Start(0))
        return false;
    m_timer.Start(&m_loop, this, 1, nullptr, GetPeriod());
    return true;
}

void ClsVideoDecoder::Stop()
{
    if (m_timer.Stop())
        m_loop.Stop();
}

void ClsVideoDecoder::StopTimer()
{
    m_timer.Stop();
}

bool ClsVideoDecoder::AddRenderer(ClsVideoRenderer* renderer)
{
    bool first = false;
    {
        ClsMutexLock lock(m_renderers_lock);
        first = m_renderers.IsEmpty();
        m_renderers.AddTail(renderer);
    }
    if (first)
        Start();
    return true;
}

bool ClsVideoDecoder::RemoveRenderer(ClsVideoRenderer* renderer)
{
    bool last = false;
    {
        ClsMutexLock lock(m_renderers_lock);
        if (!m_renderers.RemoveValue(renderer))
            return false;
        last = m_renderers.IsEmpty();
    }
    if (last)
        Stop();
    return true;
}

void ClsVideoDecoder::Destroy()
{
    Stop();
    m_initialised = false;
    m_reader->Clear();
}

void ClsVideoDecoder::OnMessage(int, void*)
{
    Tick();
}

bool ClsVideoDecoder::DecodeBlock()
{
    Reader& reader = *m_reader;
    Block const& block = reader.blocks[reader.next];
    reader.decoded = static_cast<long>(reader.next);
    reader.next++;
    if (block.size == 0 || block.size > s_max_frame_bytes)
        return false;
    if (block.size > reader.frame_capacity) {
        auto* grown = static_cast<unsigned char*>(std::realloc(reader.frame, block.size));
        if (grown == nullptr)
            return false;
        reader.frame = grown;
        reader.frame_capacity = block.size;
    }
    FILE* stream = reader.file.Stream();
    if (stream == nullptr || fseeko(stream, static_cast<off_t>(block.position), SEEK_SET) != 0 ||
        std::fread(reader.frame, 1, block.size, stream) != block.size)
        return false;
    if (!FramesAllowed(reader.frame, block.size))
        return false;
    if (vpx_codec_decode(&reader.codec, reader.frame, static_cast<unsigned>(block.size), nullptr, 0) != VPX_CODEC_OK)
        return false;
    reader.iterator = nullptr;
    reader.pending = true;
    return true;
}

bool ClsVideoDecoder::SizeAllowed(long width, long height, long track_width, long track_height)
{
    if (width < 0 || height < 0 || width > ClsSurface::s_max_side || height > ClsSurface::s_max_side ||
        width * height > s_max_frame_pixels)
        return false;
    return (track_width == 0 || width <= track_width) && (track_height == 0 || height <= track_height);
}

// libvpx sizes its frame buffers from a frame's header alone, before it decodes a byte of the picture,
// so a few hundred bytes that claim 12000 × 12000 pixels cost gigabytes and seconds. Each frame's
// declared size is therefore read first and held to the track's size and the frame cap.
bool ClsVideoDecoder::FramesAllowed(unsigned char const* data, std::size_t size) const
{
    Reader const& reader = *m_reader;
    if (!reader.vp9) {
        vpx_codec_stream_info_t info {};
        info.sz = sizeof(info);
        // Only key frames carry a size (inter frames keep it) and a peek of anything else reports none.
        if (vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), data, static_cast<unsigned>(size), &info) != VPX_CODEC_OK ||
            info.is_kf == 0)
            return true;
        return SizeAllowed(info.w, info.h, reader.width, reader.height);
    }
    for (auto [frame, length] : Vp9Frames(data, size)) {
        FrameSize declared = Vp9FrameSize(frame, length);
        if (declared.width != 0 && !SizeAllowed(declared.width, declared.height, reader.width, reader.height))
            return false;
    }
    return true;
}

bool ClsVideoDecoder::Tick()
{
    Reader& reader = *m_reader;
    if (!m_initialised || reader.blocks.empty()) {
        StopTimer();
        return false;
    }
    vpx_image_t* image = nullptr;
    // One pass over the whole track at most, so a file none of whose blocks decodes cannot hold the
    // thread in this tick.
    for (std::size_t tries = 0; image == nullptr && tries <= reader.blocks.size();) {
        if (reader.pending) {
            image = vpx_codec_get_frame(&reader.codec, &reader.iterator);
            if (image != nullptr)
                break;
            reader.pending = false;
            reader.iterator = nullptr;
        }
        if (reader.next >= reader.blocks.size()) {
            reader.next = 0;
            if (!m_looping) {
                StopTimer();
                return false;
            }
        }
        tries++;
        DecodeBlock();
    }
    if (image == nullptr) {
        // A whole pass over the track gave no picture (every frame refused or undecodable): the stream
        // is given up rather than read again every frame period.
        if (!reader.pending)
            StopTimer();
        return false;
    }
    if (!Convert(image))
        return false;
    reader.shown = reader.decoded;
    ClsMutexLock lock(m_renderers_lock);
    for (auto* node = m_renderers.GetHead(); node != nullptr; node = node->m_next)
        node->m_value->OnDecode(reader.pixels, static_cast<unsigned>(reader.pixels_width),
                                static_cast<unsigned>(reader.pixels_height));
    return true;
}

bool ClsVideoDecoder::Convert(void const* picture)
{
    auto const* image = static_cast<vpx_image_t const*>(picture);
    // Only 8-bit 4:2:0 pictures are converted; others (4:4:4, high bit depth) are skipped.
    if (image->fmt != VPX_IMG_FMT_I420 || image->d_w == 0 || image->d_h == 0 ||
        image->d_w > ClsSurface::s_max_side || image->d_h > ClsSurface::s_max_side)
        return false;
    Reader& reader = *m_reader;
    int width = static_cast<int>(image->d_w);
    int height = static_cast<int>(image->d_h);
    if (width != reader.pixels_width || height != reader.pixels_height) {
        std::free(reader.pixels);
        reader.pixels = static_cast<unsigned char*>(std::malloc(std::size_t(width) * std::size_t(height) * 4));
        reader.pixels_width = reader.pixels != nullptr ? width : 0;
        reader.pixels_height = reader.pixels != nullptr ? height : 0;
        if (reader.pixels == nullptr)
            return false;
    }
    libyuv::I420ToABGR(image->planes[VPX_PLANE_Y], image->stride[VPX_PLANE_Y], image->planes[VPX_PLANE_U],
                       image->stride[VPX_PLANE_U], image->planes[VPX_PLANE_V], image->stride[VPX_PLANE_V],
                       reader.pixels, width * 4, width, height);
    return true;
}

long ClsVideoDecoder::GetBlock() const
{
    return m_reader->shown;
}

unsigned char const* ClsVideoDecoder::GetPicture(int& width, int& height) const
{
    width = m_reader->pixels_width;
    height = m_reader->pixels_height;
    return m_reader->pixels;
}
