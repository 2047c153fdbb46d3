// JPEG and TIFF fixtures (see imageFiles.h).
#include "imageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

namespace {

// Writes JPEG and TIFF fixtures from pixels in memory, after checking that the array has exactly
// the size its dimensions call for. For JPEG, Compress drives libjpeg, whose default handler would
// end the process on a fatal error; JpegFailure carries the jump target that turns such an error
// into a false result. For TIFF, the tags are set first and the rows follow, and the first failing
// call stops the rest.
struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg hands back only the jpeg_error_mgr pointer; the cast works because manager is the first
// member of JpegFailure. An error_exit handler must not return.
void Leave(j_common_ptr info) { longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

bool Compress(FILE* file, int width, int height, unsigned char const* grey, int quality)
{
    jpeg_compress_struct info {};
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Leave;
    // Set before jpeg_create_compress, since that call can already fail. The zeroed info lets the
    // destroy call cope with an object that was never created.
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline. With width 4, row 2 starts at byte 8.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(grey) + size_t(info.next_scanline) * size_t(width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool WriteGreyJpeg(std::string const& path, int width, int height, std::vector<unsigned char> const& grey,
                   int quality)
{
    if (width < 1 || height < 1 || grey.size() != size_t(width) * size_t(height))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = Compress(file, width, height, grey.data(), quality);
    // The file is closed even after a failed compression, and buffered bytes may fail to reach the
    // disk only here.
    return std::fclose(file) == 0 && written;
}

bool WriteTiff(std::string const& path, int width, int height, std::vector<unsigned char> const& rgba,
               int orientation, int compression)
{
    if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4)
        return false;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    bool bottomUp = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
    bool written = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height)) == 1;
    std::vector<unsigned char> row;
    for (int y = 0; written && y < height; ++y) {
        // For the bottom orientations the last picture row is stored first: with height 3, file
        // row 0 takes source row 2.
        int source = bottomUp ? height - 1 - y : y;
        row.assign(rgba.begin() + long(source) * width * 4, rgba.begin() + long(source + 1) * width * 4);
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return written;
}
