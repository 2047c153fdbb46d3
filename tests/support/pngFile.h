// 8-bit RGBA PNG files for pixel tests: writing a rendered image, and comparing one against a golden
// image under tests/fixtures with a tolerance per byte. Test support only; the product's own picture
// reader is a separate piece of code.
#pragma once

#include <string>
#include <vector>

// Rows without gaps, 4 bytes per pixel. False (with nothing written or read) on any libpng failure.
bool WritePng(std::string const& path, int width, int height, std::vector<unsigned char> const& rgba);
// Writes packed rows in any PNG layout through libpng's full interface, for readers' fixtures: colour
// type and bit depth as libpng names them (rows of png_get_rowbytes' size, 16-bit samples big-endian),
// an optional palette of RGB triples and an optional transparency chunk (palette alphas, or for grey
// and RGB images the transparent sample values).
struct PngLayout {
    int width = 0;
    int height = 0;
    int colour_type = 0;
    int bit_depth = 8;
    std::vector<unsigned char> rows;
    std::vector<unsigned char> palette;
    std::vector<unsigned char> transparency;
};
bool WritePng(std::string const& path, PngLayout const& layout);
bool ReadPng(std::string const& path, int& width, int& height, std::vector<unsigned char>& rgba);
// A 6 × 4 opaque picture of the one colour (red, 20, 30) at path, its folders made first; path. A failed
// write fails the running test.
std::string WriteSolidPng(std::string const& path, unsigned char red);

// Compares rgba with the golden image VELMORA_FIXTURES_DIR/<name>.png: every byte within tolerance.
// With VELMORA_WRITE_GOLDENS=1 in the environment it writes the golden instead (to be reviewed by eye
// before committing). Reports failures through GoogleTest, naming the first differing pixel.
void ExpectMatchesGolden(std::string const& name, int width, int height, std::vector<unsigned char> const& rgba,
                         int tolerance = 1);
