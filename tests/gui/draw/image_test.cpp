// Picture readers and the JPEG writer, on files the tests write in the layouts that need conversion
// (palette with transparency, 1-bit grey, 16-bit, grey JPEG, bottom-up TIFF) and on damaged files.
#include "draw/draw.h"
#include "draw/image.h"
#include "imageFiles.h"
#include "pngFile.h"
#include "support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The pixel at (x, y) of a decoded picture as {red, green, blue, fourth byte}.
std::vector<int> PixelAt(ClsSurface const& surface, int x, int y)
{
    // x and y count pixels from the start of the buffer and must lie inside the picture, as
    // nothing checks them here. With a stride of 40 bytes, (3, 1) reads from byte 40 + 12 = 52.
    unsigned char const* p = surface.Pixels() + size_t(y) * surface.Stride() + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A decoded picture has scale 1 and rows without padding, so a width of 3 means a stride of 12.
// The checks are EXPECTs, so a wrong layout is reported and the caller still goes on to its pixel
// checks.
void ExpectDecodedLayout(ClsSurface const& surface, int width, int height)
{
    EXPECT_EQ(surface.X2() - surface.X1(), width);
    EXPECT_EQ(surface.Y2() - surface.Y1(), height);
    EXPECT_EQ(surface.Scale(), 1);
    EXPECT_EQ(surface.Stride(), 4ul * unsigned(width));
}

// Keeps the first part of the file; share is a fraction from 0 to 1, and the cast rounds down, so
// 1001 bytes at 0.5 leave 500. The file must exist, or file_size throws.
void Truncate(std::string const& path, double share)
{
    auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, std::uintmax_t(double(size) * share));
}

// Noise in every channel, so that a JPEG of it is large and its every scanline carries data.
std::vector<unsigned char> Noise(int width, int height)
{
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    unsigned state = 12345;
    // The unsigned arithmetic wraps by definition. Bits 16 to 23 are taken because the low bits of
    // such a generator repeat after short periods; the first state is 3554416254, which gives the
    // byte 220.
    for (auto& byte : rgba)
        byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
    return rgba;
}

TEST(ImagePng, PaletteWithTransparencyGivesAlphaFromTheChunk)
{
    TempFolder folder;
    // The row holds palette indexes 0, 1 and 2. The palette has three colours but the transparency
    // list has two entries, 0 and 128, so the third pixel tests the default.
    PngLayout layout {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {255, 0, 0, 0, 0, 255, 10, 20, 30}, {0, 128}};
    ASSERT_TRUE(WritePng(folder.File("p.png"), layout));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayPng().OpenFile(folder.File("p.png").c_str(), surface));
    ExpectDecodedLayout(surface, 3, 1);
    // Red stays 255 under alpha 0: colours are expected as stored, not multiplied by alpha.
    EXPECT_EQ(PixelAt(surface, 0, 0), (std::vector<int> {255, 0, 0, 0}));
    EXPECT_EQ(PixelAt(surface, 1, 0), (std::vector<int> {0, 0, 255, 128}));
    EXPECT_EQ(PixelAt(surface, 2, 0), (std::vector<int> {10, 20, 30, 255}));  // beyond the chunk: opaque
}

TEST(ImagePng, OneBitGreyGivesGreyRgbOpaque)
{
    TempFolder folder;
    // 10 pixels wide: two bytes a row, the second only partly used. Rows 1011001110, 0100110001.
    PngLayout layout {10, 2, PNG_COLOR_TYPE_GRAY, 1, {0b10110011, 0b10000000, 0b01001100, 0b01000000}, {}, {}};
    ASSERT_TRUE(WritePng(folder.File("g.png"), layout));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayPng().OpenFile(folder.File("g.png").c_str(), surface));
    ExpectDecodedLayout(surface, 10, 2);
    // The leftmost pixel is the highest bit of a byte: 0b10110011 gives pixels 0 to 7 of the first
    // row and the top two bits of 0b10000000 give pixels 8 and 9. The six bits left over must not
    // show up as pixels.
    char const* bits[2] = {"1011001110", "0100110001"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) {
            int v = bits[y][x] == '1' ? 255 : 0;
            EXPECT_EQ(PixelAt(surface, x, y), (std::vector<int> {v, v, v, 255})) << x << "," << y;
        }
}

TEST(ImagePng, SixteenBitRgbaKeepsTheHighBytes)
{
    TempFolder folder;
    // PNG stores 16-bit samples high byte first, so red is 0xABCD. Green 0x1234 gives 0x12, and
    // blue 0x00FF tells cutting from rounding: scaled to 8 bits it would round to 1, while the
    // high byte is 0.
    PngLayout layout {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0xAB, 0xCD, 0x12, 0x34, 0x00, 0xFF, 0x80, 0x01}, {}, {}};
    ASSERT_TRUE(WritePng(folder.File("w.png"), layout));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayPng().OpenFile(folder.File("w.png").c_str(), surface));
    ExpectDecodedLayout(surface, 1, 1);
    EXPECT_EQ(PixelAt(surface, 0, 0), (std::vector<int> {0xAB, 0x12, 0x00, 0x80}));
}

TEST(ImagePng, RgbPictureRoundTripsWithOpaqueAlpha)
{
    TempFolder folder;
    auto rgba = Noise(7, 5);
    PngLayout layout {7, 5, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}};
    // Copies three bytes of each four, leaving out the noise in the fourth, so the expected alpha
    // of 255 has to come from the reader. A row is 21 bytes, not a multiple of four, so a mistake
    // in row padding would shift the colours.
    for (size_t i = 0; i < rgba.size(); i += 4)
        layout.rows.insert(layout.rows.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    ASSERT_TRUE(WritePng(folder.File("rgb.png"), layout));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayPng().OpenFile(folder.File("rgb.png").c_str(), surface));
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(PixelAt(surface, i % 7, i / 7),
                  (std::vector<int> {rgba[size_t(i) * 4], rgba[size_t(i) * 4 + 1], rgba[size_t(i) * 4 + 2], 255}));
}

TEST(ImageJpeg, GreyJpegGivesGreyRgbOpaque)
{
    TempFolder folder;
    std::vector<unsigned char> grey(16 * 8);
    // The edge at column 8 lies between two 8 × 8 JPEG blocks, so each block is flat and
    // compression does not smear one grey into the other.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = i % 16 < 8 ? 40 : 200;
    ASSERT_TRUE(WriteGreyJpeg(folder.File("g.jpg"), 16, 8, grey));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayJpeg().OpenFile(folder.File("g.jpg").c_str(), surface));
    ExpectDecodedLayout(surface, 16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            auto p = PixelAt(surface, x, y);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_NEAR(p[0], x < 8 ? 40 : 200, 12) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
}

TEST(ImageJpeg, TruncatedJpegFailsAndTracesLibjpegsMessage)
{
    TempFolder folder;
    ClsSurface picture;
    ASSERT_TRUE(picture.Alloc(64, 64, 1, 0));
    auto noise = Noise(64, 64);
    // std::copy checks no bounds: the 64 × 64 × 4 = 16384 bytes of noise must match the size of
    // the surface's buffer.
    std::copy(noise.begin(), noise.end(), picture.Pixels());
    ASSERT_TRUE(ClsDisplayJpeg().SaveFile(folder.File("t.jpg").c_str(), picture, 90));
    // Noise compresses badly, so half the file ends within the scan data, well past the headers.
    // libjpeg merely warns about this and fills in the missing rows, so a reader that looked at
    // errors alone would return true.
    Truncate(folder.File("t.jpg"), 0.5);

    LogCapture log;
    ClsSurface surface;
    EXPECT_FALSE(ClsDisplayJpeg().OpenFile(folder.File("t.jpg").c_str(), surface));
    EXPECT_TRUE(log.Contains("Premature end of JPEG file")) << log.Text();
}

TEST(ImageJpeg, SavingOverAnExistingFileReplacesIt)
{
    TempFolder folder;
    std::string path = folder.File("thumb.jpg");
    // The old file is far longer than the new picture. Decoding alone would not reveal leftover
    // bytes, since a JPEG decoder stops at the end marker; the size check below does.
    WriteFileText(path, std::string(200000, 'x'));
    ClsSurface picture;
    ASSERT_TRUE(picture.Alloc(16, 16, 1, 0));
    ASSERT_TRUE(ClsDisplayJpeg().SaveFile(path.c_str(), picture, 90));
    EXPECT_LT(std::filesystem::file_size(path), 5000u);
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayJpeg().OpenFile(path.c_str(), surface));
    ExpectDecodedLayout(surface, 16, 16);
}

TEST(ImageJpeg, SavesEveryPixelOfAScaledSurfaceIntoNewFolders)
{
    TempFolder folder;
    std::string path = folder.File("a/b/thumb.jpg");
    ClsSurface picture;
    // 144 × 90 points at scale 2 are 288 × 180 pixels. The decoded picture must have the pixel
    // size, so a writer that counted points would fail the layout check.
    ASSERT_TRUE(picture.Alloc(144, 90, 2, 0));
    for (int y = 0; y < 180; ++y)  // left half red, right half blue, in pixels
        for (int x = 0; x < 288; ++x) {
            unsigned char* p = picture.Pixels() + size_t(y) * picture.Stride() + size_t(x) * 4;
            p[0] = x < 144 ? 255 : 0, p[2] = x < 144 ? 0 : 255, p[3] = 255;
        }
    ASSERT_TRUE(ClsDisplayJpeg().SaveFile(path.c_str(), picture, 90));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayJpeg().OpenFile(path.c_str(), surface));
    ExpectDecodedLayout(surface, 288, 180);
    // The samples keep at least 14 pixels from the colour edge at x = 144, where compression could
    // mix red and blue.
    for (auto [x, y] : {std::pair {10, 10}, {130, 170}, {160, 5}, {280, 175}}) {
        auto p = PixelAt(surface, x, y);
        EXPECT_NEAR(p[0], x < 144 ? 255 : 0, 8) << x;
        EXPECT_NEAR(p[2], x < 144 ? 0 : 255, 8) << x;
    }
}

TEST(ImageJpeg, SavesTheWindowOfASurfaceWhoseWindowIsNotAtItsOrigin)
{
    TempFolder folder;
    ClsSurface whole;
    ASSERT_TRUE(whole.Alloc(40, 40, 1, 0));
    ClsSurface window;
    // The window spans 10 to 26 on both axes, 16 × 16 pixels, and keeps the stride of the wider
    // buffer, so its rows do not adjoin in memory. whole is declared first and therefore outlives
    // window.
    ASSERT_TRUE(window.Set(whole.Pixels(), 10, 10, 26, 26, 1, whole.Stride()));
    drawRect(window, 10, 10, 26, 26, 255, 0, 0, 255);
    ASSERT_TRUE(ClsDisplayJpeg().SaveFile(folder.File("w.jpg").c_str(), window, 90));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayJpeg().OpenFile(folder.File("w.jpg").c_str(), surface));
    ExpectDecodedLayout(surface, 16, 16);
    // Opposite corners are sampled because a writer that began at the wrong pixel would bring in
    // unpainted parts of the larger buffer there.
    for (auto [x, y] : {std::pair {0, 0}, {15, 15}, {8, 3}})
        EXPECT_GT(PixelAt(surface, x, y)[0], 240);
}

TEST(ImageJpeg, SaveIntoAnUnwritablePlaceFails)
{
    TempFolder folder;
    // A plain file stands where the path below needs a folder, so creating the folders fails
    // whatever rights the user running the tests has.
    WriteFileText(folder.File("file"), "x");
    ClsSurface picture;
    ASSERT_TRUE(picture.Alloc(8, 8, 1, 0));
    EXPECT_FALSE(ClsDisplayJpeg().SaveFile(folder.File("file/under/a/file.jpg").c_str(), picture, 90));
    ClsSurface empty;
    EXPECT_FALSE(ClsDisplayJpeg().SaveFile(folder.File("empty.jpg").c_str(), empty, 90));
}

TEST(ImageTiff, BottomUpTiffIsDeliveredTopRowFirst)
{
    TempFolder folder;
    // Top row red and green, bottom row blue and half-transparent white.
    std::vector<unsigned char> rgba {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // With ORIENTATION_BOTLEFT the file's first row is the bottom of the picture. The four pixels
    // all differ, so a flip on either axis or a swap of red and blue would show.
    ASSERT_TRUE(WriteTiff(folder.File("b.tif"), 2, 2, rgba, ORIENTATION_BOTLEFT, COMPRESSION_NONE));
    ClsSurface surface;
    ASSERT_TRUE(ClsDisplayTiff().OpenFile(folder.File("b.tif").c_str(), surface));
    ExpectDecodedLayout(surface, 2, 2);
    EXPECT_EQ(PixelAt(surface, 0, 0), (std::vector<int> {255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(surface, 1, 0), (std::vector<int> {0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(surface, 0, 1), (std::vector<int> {0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(surface, 1, 1), (std::vector<int> {255, 255, 255, 255}));
}

TEST(ImageTiff, PixelDataThatFailsToDecodeFails)
{
    TempFolder folder;
    std::string path = folder.File("c.tif");
    // Compression is needed here, because uncompressed data would decode whatever its bytes were.
    // Noise keeps the strip longer than the 64 bytes overwritten below, so the damage stays out of
    // the TIFF directory.
    ASSERT_TRUE(WriteTiff(path, 32, 32, Noise(32, 32), ORIENTATION_TOPLEFT, COMPRESSION_ADOBE_DEFLATE));
    {  // the compressed strip follows the 8-byte header: spoil its zlib stream
        // Opening for both input and output keeps the contents; output alone would empty the file.
        // The enclosing block closes the stream, so the damage is on disk before the reader opens
        // the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8);
        // A zlib stream names its method in the low four bits of its first byte, which must be 8;
        // 0xFF gives 15, so decoding fails at the start.
        file.write(std::string(64, '\xFF').data(), 64);
    }
    LogCapture log;
    ClsSurface surface;
    EXPECT_FALSE(ClsDisplayTiff().OpenFile(path.c_str(), surface));
    EXPECT_TRUE(log.Contains("TIFF: ")) << log.Text();
}

// Every reader: a missing file, a file of another kind, and a picture past the surface's side limit
// (refused before its pixels are allocated).
struct ReaderCase {
    // Names the reader in failure messages and also serves as the extension of the oversized file,
    // as in wide.png.
    char const* name;
    std::function<bool(ClsString const&, ClsSurface&)> open;
    // Returns whether the file was written, so that a failed write is not mistaken for a refused
    // picture.
    std::function<bool(std::string const&)> writeTooWide;
};

TEST(ImageReaders, RefuseMissingForeignAndOversizedFiles)
{
    // One pixel past the limit, and the pictures are one row high, so the files stay small.
    int wide = int(ClsSurface::s_max_side) + 1;
    ReaderCase cases[] = {
        {"png", [](ClsString const& p, ClsSurface& s) { return ClsDisplayPng().OpenFile(p, s); },
         [wide](std::string const& path) {
             // At one bit a pixel the row's size is rounded up to whole bytes: 10 pixels would
             // need (10 + 7) / 8 = 2.
             PngLayout layout {wide, 1, PNG_COLOR_TYPE_GRAY, 1, std::vector<unsigned char>(size_t(wide + 7) / 8), {}, {}};
             return WritePng(path, layout);
         }},
        {"jpeg", [](ClsString const& p, ClsSurface& s) { return ClsDisplayJpeg().OpenFile(p, s); },
         [wide](std::string const& path) {
             // JPEG stores the width in 16 bits, so this case needs s_max_side to stay below
             // 65535.
             return WriteGreyJpeg(path, wide, 1, std::vector<unsigned char>(size_t(wide)), 50);
         }},
        {"tiff", [](ClsString const& p, ClsSurface& s) { return ClsDisplayTiff().OpenFile(p, s); },
         [wide](std::string const& path) {
             return WriteTiff(path, wide, 1, std::vector<unsigned char>(size_t(wide) * 4), ORIENTATION_TOPLEFT,
                              COMPRESSION_ADOBE_DEFLATE);
         }},
    };
    TempFolder folder;
    WriteFileText(folder.File("text"), "not a picture at all, only some words in a file");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ClsSurface surface;
        EXPECT_FALSE(c.open(folder.File("missing").c_str(), surface));
        EXPECT_FALSE(c.open(folder.File("text").c_str(), surface));
        std::string wideFile = folder.File(std::string("wide.") + c.name);
        // Without this check a file that was never written would also make open return false, and
        // the test would pass for the wrong reason.
        ASSERT_TRUE(c.writeTooWide(wideFile));
        LogCapture log;
        // A fresh surface, so that the null pixel pointer below speaks for this call alone.
        ClsSurface refused;
        EXPECT_FALSE(c.open(wideFile.c_str(), refused));
        EXPECT_EQ(refused.Pixels(), nullptr);
    }
}

}  // namespace
