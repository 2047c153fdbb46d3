// PNG files for pixel tests (see pngFile.h), through libpng's simplified interface.
#include "pngFile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Writes and reads PNG files and compares rendered pixels with stored golden images. Packed RGBA
// pixels go out through libpng's one-call API, while a PngLayout takes the chunk-by-chunk API,
// whose errors come back through setjmp. ExpectMatchesGolden either rewrites the golden with
// WritePng or loads it with ReadPng and compares byte by byte, so both sides must be 8-bit RGBA
// without row gaps.
bool WritePng(std::string const& path, int width, int height, std::vector<unsigned char> const& rgba)
{
    if (width < 1 || height < 1 || rgba.size() != size_t(width) * size_t(height) * 4)
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool WritePng(std::string const& path, PngLayout const& layout)
{
    // Built before the jump point: libpng's errors longjmp past any destructor after it.
    std::vector<png_color> palette;
    // Takes whole triples only: 7 palette bytes give two colours and the seventh is dropped.
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A null png makes info null too, so png_jmpbuf runs only on a real struct. Later libpng
    // errors land here with a nonzero value, and the branch then frees the structs and closes the
    // file.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bit_depth,
                 layout.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_color_16 value {};
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE && !layout.transparency.empty())
        png_set_tRNS(png, info, layout.transparency.data(), int(layout.transparency.size()), nullptr);
    else if (!layout.transparency.empty()) {
        value.gray = value.red = layout.transparency[0];
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    png_write_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    // Rows are packed to whole bytes: a 1-bit grey image 10 pixels wide needs 2 bytes a row. With
    // any other total no row is written and the result is false.
    bool complete = layout.rows.size() == row_bytes * size_t(layout.height);
    for (int y = 0; complete && y < layout.height; ++y)
        png_write_row(png, layout.rows.data() + size_t(y) * row_bytes);
    if (complete)
        png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to reach the disk only at close, so its result counts too.
    return std::fclose(file) == 0 && complete;
}

bool ReadPng(std::string const& path, int& width, int& height, std::vector<unsigned char>& rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set before PNG_IMAGE_SIZE, which derives the buffer size from it; it also makes libpng
    // convert whatever layout the file has to RGBA.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The outputs are assigned only after a complete read, so a failure leaves the caller's values
    // alone.
    width = int(image.width);
    height = int(image.height);
    rgba = std::move(pixels);
    return true;
}

void ExpectMatchesGolden(std::string const& name, int width, int height, std::vector<unsigned char> const& rgba,
                         int tolerance)
{
    std::string path = std::string(VELMORA_FIXTURES_DIR) + "/" + name + ".png";
    char const* write = std::getenv("VELMORA_WRITE_GOLDENS");
    if (write != nullptr && std::strcmp(write, "1") == 0) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(WritePng(path, width, height, rgba)) << path;
        return;
    }
    int golden_width = 0, golden_height = 0;
    std::vector<unsigned char> golden;
    // A failed ASSERT leaves only this function; the calling test runs on. The size checks must
    // pass before the loop, which indexes golden by rgba's length.
    ASSERT_TRUE(ReadPng(path, golden_width, golden_height, golden)) << "cannot read " << path;
    ASSERT_EQ(golden_width, width) << path;
    ASSERT_EQ(golden_height, height) << path;
    ASSERT_EQ(golden.size(), rgba.size());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < rgba.size(); i++) {
        // The count is raised only for a byte out of tolerance, so first keeps the index of the
        // earliest one.
        if (std::abs(int(rgba[i]) - int(golden[i])) > tolerance && differing++ == 0)
            first = i;
    }
    // With width 6, first = 30 is pixel 7, reported as (1, 1) byte 2, the blue one.
    EXPECT_EQ(differing, 0u) << name << ": " << differing << " bytes differ by more than " << tolerance
                             << "; first at pixel (" << (first / 4) % size_t(width) << ", "
                             << (first / 4) / size_t(width) << ") byte " << first % 4 << ": "
                             << int(rgba[first]) << " against " << int(golden[first]);
}

std::string WriteSolidPng(std::string const& path, unsigned char red)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 24; i++)
        rgba.insert(rgba.end(), {red, 20, 30, 255});
    EXPECT_TRUE(WritePng(path, 6, 4, rgba));
    return path;
}
