// JPEG and TIFF files for the picture readers' tests, written through libjpeg and libtiff in layouts
// the product never writes itself (grey JPEG, bottom-up or compressed TIFF). PNG files: pngFile.h.
#pragma once

#include <string>
#include <vector>

// One byte per pixel, rows without gaps. False when libjpeg fails.
bool WriteGreyJpeg(std::string const& path, int width, int height, std::vector<unsigned char> const& grey,
                   int quality = 95);

// 8-bit RGBA rows without gaps, top row first, stored as one strip in the given orientation tag
// (ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT, ...) so that the file's first stored row is the one that
// orientation puts first; compression as libtiff names it (COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE).
// False when libtiff fails.
bool WriteTiff(std::string const& path, int width, int height, std::vector<unsigned char> const& rgba,
               int orientation, int compression);
