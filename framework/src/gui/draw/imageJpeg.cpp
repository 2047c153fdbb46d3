// The JPEG reader and writer over libjpeg-turbo. Decoding asks the library for 4-byte RGBA output
// (alpha 255, grey expanded to RGB) straight into the surface's rows. libjpeg's fatal errors, and
// its warning that the data ended early (which would otherwise leave the rest of the picture grey),
// are traced and leave through longjmp to the calling function, which therefore holds no object with
// a destructor.
#include "draw/image.h"

#include "file.h"
#include "log.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void TraceMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Trace("%s\n", message);
}

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    TraceMessage(info);
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings (level −1) are counted as usual, except that data ending early fails the read.
void EmitMessage(j_common_ptr info, int level)
{
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF)
        ErrorExit(info);
    if (level == -1)
        ++info->err->num_warnings;
}

void SetErrors(JpegError& error)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = ErrorExit;
    error.manager.emit_message = EmitMessage;
}

bool Decode(FILE* stream, ClsSurface& surface)
{
    jpeg_decompress_struct info;
    JpegError error;
    memset(&info, 0, sizeof info);
    SetErrors(error);
    info.err = &error.manager;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, stream);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(&info);
    int width = int(info.output_width), height = int(info.output_height);
    if (!surface.Alloc(width, height, 1, 4 * (unsigned long)width))
        ERREXIT1(&info, JERR_IMAGE_TOO_BIG, unsigned(ClsSurface::s_max_side));
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = surface.Pixels() + size_t(info.output_scanline) * surface.Stride();
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The window's rows, (x2 − x1) × scale pixels each from its first pixel, red, green and blue of each.
bool Encode(FILE* stream, ClsSurface const& surface, int quality)
{
    unsigned char* first = surface.Pixels() + ptrdiff_t(surface.Y1()) * surface.Scale() * ptrdiff_t(surface.Stride()) +
                           ptrdiff_t(surface.X1()) * surface.Scale() * 4;
    jpeg_compress_struct info;
    JpegError error;
    memset(&info, 0, sizeof info);
    SetErrors(error);
    info.err = &error.manager;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, stream);
    info.image_width = JDIMENSION((surface.X2() - surface.X1()) * surface.Scale());
    info.image_height = JDIMENSION((surface.Y2() - surface.Y1()) * surface.Scale());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = first + size_t(info.next_scanline) * surface.Stride();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool ClsDisplayJpeg::OpenFile(ClsString const& path, ClsSurface& surface)
{
    ClsFile file;
    if (!file.Open(path, false, false))
        return false;
    return Decode(file.Stream(), surface);
}

bool ClsDisplayJpeg::SaveFile(ClsString const& path, ClsSurface& surface, int quality)
{
    if (surface.Pixels() == nullptr || surface.X2() <= surface.X1() || surface.Y2() <= surface.Y1()) {
        Trace("JPEG: nothing to save to %s\n", static_cast<char const*>(path));
        return false;
    }
    ClsFile file;
    if (!file.Open(path, true, false))
        return false;
    bool written = Encode(file.Stream(), surface, quality);
    file.Flush();
    bool flushed = !ferror(file.Stream());
    return file.Close() && written && flushed;
}
