// The PNG reader: libpng expands every colour type and depth to 8-bit RGBA (palette and grey to RGB,
// a transparency chunk to alpha, a filler of 255 otherwise) and decodes row by row into the surface.
// libpng reports errors by longjmp, so the decoding function holds no object with a destructor.
#include "draw/image.h"

#include "file.h"
#include "log.h"

#include <png.h>

namespace {

void PngError(png_structp png, png_const_charp message)
{
    Trace("%s\n", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void SetTransforms(png_structp png, png_infop info)
{
    int type = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, 255, PNG_FILLER_AFTER);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
}

bool Decode(FILE* stream, ClsSurface& surface)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, stream);
    png_set_sig_bytes(png, 0);
    // libpng then refuses a larger header before it sizes any row buffer.
    png_set_user_limits(png, png_uint_32(ClsSurface::s_max_side), png_uint_32(ClsSurface::s_max_side));
    png_read_info(png, info);
    SetTransforms(png, info);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int width = int(png_get_image_width(png, info));
    int height = int(png_get_image_height(png, info));
    if (!surface.Alloc(width, height, 1, png_get_rowbytes(png, info)))
        png_error(png, "PNG: picture too large");
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_read_row(png, surface.Pixels() + size_t(y) * surface.Stride(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool ClsDisplayPng::OpenFile(ClsString const& path, ClsSurface& surface)
{
    ClsFile file;
    if (!file.Open(path, false, false))
        return false;
    return Decode(file.Stream(), surface);
}
