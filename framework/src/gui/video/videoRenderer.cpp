// The video renderer's double buffer and the draw item that shows it. The decoder's thread scales into
// the back image while holding its lock and swaps under the front lock; the render thread holds the
// front lock from GetImage to ReleaseImage, so it never sees a half-written frame.
#include "video/video.h"

#include "draw/draw.h"

#include <libyuv/scale_argb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Both strides are in bytes: the source's is passed in, while the target is taken as tightly
// packed at four bytes a pixel, so a 640 pixel row is 2560 bytes.
void ScaleBilinear(unsigned char const* from, int from_row, int from_w, int from_h, unsigned char* to, int to_w,
                   int to_h)
{
    libyuv::ARGBScale(from, from_row, from_w, from_h, to, to_w * 4, to_w, to_h, libyuv::kFilterBilinear);
}

}  // namespace

bool ClsVideoRenderer::Image::SetSize(int w, int h, bool keep)
{
    ClsMutexLock hold(lock);
    // OnDecode calls this after every swap, so an unchanged size has to return without touching
    // the buffer.
    if (w == width && h == height)
        return true;
    // Widened before multiplying, so the product is not computed in int; 1920 by 1080 gives
    // 8294400 bytes.
    std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    std::size_t old_bytes = std::size_t(width) * std::size_t(height) * 4;
    if (bytes == 0) {
        std::free(pixels);
        pixels = nullptr;
    } else if (pixels == nullptr || !keep) {
        auto* resized = static_cast<unsigned char*>(std::realloc(pixels, bytes));
        // A failed realloc leaves the old block valid, and the size fields still describe it.
        if (resized == nullptr)
            return false;
        // realloc leaves the added tail unset. Growing from 2x2 to 4x2 clears bytes 16 to 31; with
        // no earlier buffer old_bytes is 0 and the whole image is cleared.
        if (bytes > old_bytes)
            std::memset(resized + old_bytes, 0, bytes - old_bytes);
        pixels = resized;
    } else {
        auto* scaled = static_cast<unsigned char*>(std::malloc(bytes));
        if (scaled == nullptr)
            return false;
        if (old_bytes != 0)
            ScaleBilinear(pixels, row_bytes, width, height, scaled, w, h);
        else
            std::memset(scaled, 0, bytes);
        std::free(pixels);
        pixels = scaled;
    }
    // The size changes only once the buffer fits it, so a failed allocation leaves the image as it
    // was.
    width = w;
    height = h;
    row_bytes = w * 4;
    return true;
}

void ClsVideoRenderer::Image::Free()
{
    ClsMutexLock hold(lock);
    std::free(pixels);
    pixels = nullptr;
    width = height = row_bytes = 0;
}

ClsVideoRenderer::~ClsVideoRenderer()
{
    Destroy();
}

void ClsVideoRenderer::Init(ClsVideoDecoder* decoder)
{
    m_decoder = decoder;
}

void ClsVideoRenderer::Start()
{
    if (m_decoder == nullptr)
        return;
    // m_registered keeps a repeated Start from adding this renderer twice. With a decoder that is
    // not initialised yet only the rate is read, and a later Start can still register.
    if (m_decoder->IsInit() && !m_registered) {
        m_decoder->AddRenderer(this);
        m_registered = true;
    }
    m_rate = m_decoder->GetRefreshRate();
}

void ClsVideoRenderer::Stop()
{
    if (m_registered) {
        m_decoder->RemoveRenderer(this);
        m_registered = false;
    }
}

bool ClsVideoRenderer::Resize(int w, int h)
{
    if (w < 0 || h < 0)
        return false;
    // The back image is overwritten by the next decoded frame, so its content may go. The front
    // one is rescaled instead, to keep the current picture showing until then.
    m_back.SetSize(w, h, false);
    m_front.SetSize(w, h, true);
    return true;
}

void ClsVideoRenderer::Destroy()
{
    if (m_decoder != nullptr) {
        // Stop reaches the decoder through m_decoder, so it has to run before the pointer is
        // cleared and before the buffers go.
        Stop();
        m_decoder = nullptr;
    }
    m_back.Free();
    m_front.Free();
}

bool ClsVideoRenderer::GetImage(unsigned char*& pixels, unsigned int& width, unsigned int& height,
                                unsigned int& rowBytes)
{
    // The lock stays held on return, and the pointer handed out is valid only until ReleaseImage.
    // Every successful call needs one, even when pixels comes back null.
    m_front.lock.Lock();
    pixels = m_front.pixels;
    width = static_cast<unsigned>(m_front.width);
    height = static_cast<unsigned>(m_front.height);
    rowBytes = static_cast<unsigned>(m_front.row_bytes);
    return true;
}

void ClsVideoRenderer::ReleaseImage()
{
    m_front.lock.Unlock();
}

void ClsVideoRenderer::OnDecode(unsigned char* data, unsigned int w, unsigned int h)
{
    ClsMutexLock back(m_back.lock);
    if (m_back.pixels == nullptr || m_back.width == 0 || m_back.height == 0)
        return;  // not sized yet: nothing to show the frame in
    m_back.row_bytes = m_back.width * 4;
    ScaleBilinear(data, static_cast<int>(w) * 4, static_cast<int>(w), static_cast<int>(h), m_back.pixels,
                  m_back.width, m_back.height);
    // Taken only after the slow scaling, so the render thread waits just for the swap. The order
    // is back, then front.
    ClsMutexLock front(m_front.lock);
    std::swap(m_back.pixels, m_front.pixels);
    std::swap(m_back.width, m_front.width);
    std::swap(m_back.height, m_front.height);
    std::swap(m_back.row_bytes, m_front.row_bytes);
    // The back image now has the old front's size, which differs if a Resize came between; this
    // brings it to the size just shown. SetSize locks m_back again, so the lock must let its own
    // thread re-enter.
    m_back.SetSize(m_front.width, m_front.height, true);
}

ClsVideoDraw::ClsVideoDraw(std::shared_ptr<ClsVideoRenderer> renderer, int x, int y, ClsDisplay* display)
    : m_renderer(std::move(renderer)), m_x(x), m_y(y), m_display(display)
{
    m_delay = ClsVideoDecoder::FramePeriod(m_renderer != nullptr ? m_renderer->GetFrameRate() : 0);
}

void ClsVideoDraw::Draw(ClsSurface& surface, unsigned char alpha, int& next)
{
    // Reported before the early return, so the delay counts even when there is no image to draw.
    CombineDelay(next, m_delay);
    unsigned char* pixels = nullptr;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int row_bytes = 0;
    if (m_renderer == nullptr || !m_renderer->GetImage(pixels, width, height, row_bytes))
        return;
    // The frame is sized in pixels; described at the surface's scale it covers the view's points.
    int scale = surface.Scale() > 0 ? surface.Scale() : 1;
    // A 1920 pixel wide frame at scale 2 is described as 960 points.
    int w = static_cast<int>(width) / scale;
    int h = static_cast<int>(height) / scale;
    if (pixels != nullptr) {
        ClsSurface frame;
        frame.Set(pixels, 0, 0, w, h, scale, row_bytes);
        drawSurface(surface, frame, m_x, m_y, alpha, true);
    } else {
        drawRect(surface, m_x, m_y, m_x + w, m_y + h, 0, 0, 0, alpha);
    }
    // The frame surface points straight into the front buffer, so the lock is let go only after
    // drawing.
    m_renderer->ReleaseImage();
}
