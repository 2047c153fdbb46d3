// The TIFF reader: libtiff's RGBA interface converts any layout it supports to 8-bit red, green,
// blue and alpha words, oriented top-left, which on this little-endian platform are the surface's byte
// order. libtiff's errors go to the trace through the file's own handler, not to the error stream.
#include "draw/image.h"

#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <tiffio.h>

namespace {

int TraceError(TIFF*, void*, char const* module, char const* format, va_list args)
{
    char message[512];
    vsnprintf(message, sizeof message, format, args);
    Trace("TIFF: %s: %s\n", module != nullptr ? module : "", message);
    return 1;
}

int IgnoreWarning(TIFF*, void*, char const*, char const*, va_list) { return 1; }

TIFF* Open(ClsString const& path)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TraceError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    TIFF* tiff = TIFFOpenExt(path, "r", options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace

bool ClsDisplayTiff::OpenFile(ClsString const& path, ClsSurface& surface)
{
    TIFF* tiff = Open(path);
    if (tiff == nullptr)
        return false;
    uint32_t width = 0, height = 0;
    bool read = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 &&
                width <= uint32_t(ClsSurface::s_max_side) && height <= uint32_t(ClsSurface::s_max_side) &&
                surface.Alloc(int(width), int(height), 1, 4 * (unsigned long)width) &&
                TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(surface.Pixels()),
                                          ORIENTATION_TOPLEFT, 1) == 1;
    TIFFClose(tiff);
    return read;
}
