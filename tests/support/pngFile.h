// 8-bit RGBA PNG files for pixel tests: writing a rendered image, and comparing one against a golden
// image under tests/fixtures with a tolerance per byte. Test support only; the product's own picture
// reader is a separate piece of code.
#pragma once

#include <string>
#include <vector>

// Rows without gaps, 4 bytes per pixel. False (with nothing written or read) on any libpng failure.
bool WritePng(std::string const& path, int width, int height, std::vector<unsigned char> const& rgba);
bool ReadPng(std::string const& path, int& width, int& height, std::vector<unsigned char>& rgba);

// Compares rgba with the golden image VELMORA_FIXTURES_DIR/<name>.png: every byte within tolerance.
// With VELMORA_WRITE_GOLDENS=1 in the environment it writes the golden instead (to be reviewed by eye
// before committing). Reports failures through GoogleTest, naming the first differing pixel.
void ExpectMatchesGolden(std::string const& name, int width, int height, std::vector<unsigned char> const& rgba,
                         int tolerance = 1);
