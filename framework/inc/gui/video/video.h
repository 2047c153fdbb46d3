// Background videos: ClsVideoDecoder reads the first VP8 or VP9 track of a WebM file and, on a loop
// thread of its own, decodes one picture per frame period, converts it to 32-bit pixels and hands it to
// every registered ClsVideoRenderer. Each renderer scales the frames to its view's pixel size into a
// double buffer that a display's render thread reads through ClsVideoDraw. One decoder serves every
// view showing the same video; frames are scaled once per renderer, on the decoder's thread.
#pragma once

#include "draw/drawItems.h"
#include "list.h"
#include "messageLoop.h"
#include "string2.h"
#include "thread.h"

#include <cstddef>
#include <memory>

class ClsDisplay;
class ClsVideoRenderer;

class ClsVideoDecoder : public ClsMessageTarget {
public:
    // The largest compressed frame read from a file; a larger block is skipped, so a damaged or hostile
    // size field cannot make the decoder allocate without bound.
    static constexpr unsigned long s_max_frame_bytes = 16UL << 20;
    // Blocks of the chosen track the index keeps at most (over three hours at 60 frames per second).
    static constexpr unsigned long s_max_blocks = 1UL << 20;
    // The largest picture decoded, in pixels (4096 × 4096, above any 4K video): libvpx keeps several
    // pictures of that size with their borders, which then stay within the surfaces' memory cap.
    static constexpr long s_max_frame_pixels = 4096L * 4096L;

    ClsVideoDecoder();
    ~ClsVideoDecoder() override;

    // Application thread. Destroy, then reads the file's track headers and block positions and sets up
    // the codec for the first VP8 or VP9 video track that libvpx accepts. False for a missing or
    // unreadable file, a file that is no Matroska/WebM segment, no such track, or a codec that fails.
    // Blocks on the file system.
    bool Init(ClsString const& file, bool loop);
    // Frames per second measured from the chosen track's block times: up to 100 blocks within about one
    // second of the first. Not a finite positive number when fewer than two blocks were found.
    double GuessFrameRate() const;

    bool IsInit() const { return m_initialised; }
    // Whether the decoder's loop thread runs. Any thread.
    bool IsRunning() const { return m_loop.IsRunning(); }
    // The frame rate: the track's declared rate, else the guessed one.
    double GetRefreshRate() const { return m_rate; }
    // The timer period Start uses: 1000 ÷ rate truncated, 40 ms for a rate that is not finite and positive.
    int GetPeriod() const;

    // Application thread. Starts the loop thread and the frame timer; false when the thread cannot start.
    bool Start();
    // Application thread. Stops the timer and then the loop thread; blocks until both have ended.
    void Stop();
    // Application thread. Registers a renderer (not owned); the first one starts the decoder. True.
    bool AddRenderer(ClsVideoRenderer* renderer);
    // Application thread. Unregisters it; once this returns no OnDecode for it runs or will run. The last
    // one stops the decoder. False when it was not registered.
    bool RemoveRenderer(ClsVideoRenderer* renderer);
    // Application thread. Stops, forgets the file and frees the codec and buffers.
    void Destroy();

    // The decoder's loop thread: one frame tick.
    void OnMessage(int id, void* data) override;
    // One frame tick: decodes the next picture (starting again at the first block when looping),
    // converts it and hands it to the renderers. True when a picture was delivered; false at the end of
    // a video that does not loop, which also stops the timer. Decoder's thread, or the caller's while the
    // decoder is not running.
    bool Tick();
    // The block the last picture came from (0 is the first of the track), -1 before the first. Same
    // thread rule as Tick.
    long GetBlock() const;
    // The last converted picture: bytes red, green, blue, alpha, rows of width × 4 bytes; null before the
    // first. Same thread rule as Tick.
    unsigned char const* GetPicture(int& width, int& height) const;

    // The codec threads for a host with this many processors: all but one, at least one.
    static int ThreadsFor(int processors);
    // Whether a picture of width × height pixels may be decoded from a track declaring track_width ×
    // track_height (0: no size declared): no side beyond ClsSurface::s_max_side, at most
    // s_max_frame_pixels, and not beyond the track's declared size.
    static bool SizeAllowed(long width, long height, long track_width, long track_height);
    // One frame period in ms: 1000 ÷ rate truncated; 40 for a rate that is not finite and positive, and
    // at least 1 (a timer's shortest period).
    static int FramePeriod(double rate);

private:
    struct Reader;

    // Codec set-up for one track; false when libvpx refuses it.
    bool OpenCodec(bool vp9, int width, int height);
    // Reads and decodes the block at the walk's position; false when it had to be skipped, as is a
    // block holding a frame whose declared size SizeAllowed refuses.
    bool DecodeBlock();
    bool FramesAllowed(unsigned char const* data, std::size_t size) const;
    // Converts the codec's picture into the pixel buffer; false when it cannot (format, memory).
    bool Convert(void const* image);
    void StopTimer();

    ClsMessageLoop m_loop;
    ClsTimer m_timer;
    ClsMutex m_renderers_lock;
    ClsList<ClsVideoRenderer*> m_renderers;
    bool m_initialised = false;
    bool m_looping = false;
    ClsString m_file;
    double m_rate = 0;
    std::unique_ptr<Reader> m_reader;
};

// A view's frame scaler: frames arrive on the decoder's thread, are scaled into the back image and
// swapped to the front under the front image's lock, so a reader always sees a whole frame at the
// renderer's size. Until the first frame arrives the images are zero-filled.
class ClsVideoRenderer {
public:
    struct Image {
        ClsMutex lock;
        unsigned char* pixels = nullptr;  // malloc'ed, bytes red, green, blue, alpha
        int width = 0;
        int height = 0;
        int row_bytes = 0;

        // Under the lock: resizes to w × h; keep scales the old picture into the new buffer (bilinear),
        // otherwise the buffer is resized and any new bytes are zero. False (nothing changed) when
        // memory runs out.
        bool SetSize(int w, int h, bool keep);
        // Under the lock: frees the pixels.
        void Free();
    };

    ClsVideoRenderer() = default;
    virtual ~ClsVideoRenderer();
    ClsVideoRenderer(ClsVideoRenderer const&) = delete;
    ClsVideoRenderer& operator=(ClsVideoRenderer const&) = delete;

    // Application thread: the decoder (not owned) whose frames this renderer will show.
    void Init(ClsVideoDecoder* decoder);
    // Application thread: registers with an initialised decoder (once) and takes its frame rate.
    void Start();
    // Application thread: unregisters; no frame arrives once it returns.
    void Stop();
    // Application thread: the view's size in pixels. False for a negative size, changing nothing. The
    // front image keeps its picture, scaled, until the next frame.
    bool Resize(int w, int h);
    // Application thread: unregisters, forgets the decoder and frees both images.
    void Destroy();

    // Render thread: locks the front image and gives its fields; ReleaseImage unlocks it. False, locking
    // nothing, only when the renderer cannot be read (never for a live renderer).
    bool GetImage(unsigned char*& pixels, unsigned int& width, unsigned int& height, unsigned int& rowBytes);
    void ReleaseImage();

    // Decoder's thread: scales a converted frame (w × h, rows of w × 4 bytes) to the renderer's size and
    // makes it the front image. Allocates only when the size changed.
    void OnDecode(unsigned char* data, unsigned int w, unsigned int h);

    double GetFrameRate() const { return m_rate; }
    bool IsRegistered() const { return m_registered; }

private:
    ClsVideoDecoder* m_decoder = nullptr;
    bool m_registered = false;
    Image m_back;
    Image m_front;
    double m_rate = 0;
};

// The display-list item showing a renderer's latest frame with its top-left corner at (x, y). It shares
// the renderer with its view, so a list kept by a display after the view has gone still draws safely.
class ClsVideoDraw : public ClsDraw {
public:
    // m_delay is one frame period: 1000 ÷ the renderer's frame rate truncated, 40 for a rate of 0.
    ClsVideoDraw(std::shared_ptr<ClsVideoRenderer> renderer, int x, int y, ClsDisplay* display);
    using ClsDraw::Draw;
    // Render thread: copies the frame (black at the frame's size before the first) and asks for the
    // next frame period in every frame.
    void Draw(ClsSurface& surface, unsigned char alpha, int& next) override;

    ClsDisplay* GetDisplay() const { return m_display; }

private:
    std::shared_ptr<ClsVideoRenderer> m_renderer;
    int m_x, m_y;
    ClsDisplay* m_display;  // not owned; kept for the display the item was made for
};
