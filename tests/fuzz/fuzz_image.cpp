// Fuzzes the picture readers: the gallery's pictures arrive over plain HTTP, so any bytes must give a
// picture or a refusal, never a crash, a leak or a read outside the file's buffers. The readers take a
// path, so each input goes through one file of this process. A decoded picture must fill its surface.
#include "draw/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string const path = "/tmp/velmora-fuzz-image-" + std::to_string(getpid());
    static bool const removed_at_exit = atexit([] { unlink(path.c_str()); }) == 0;
    (void)removed_at_exit;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
    ClsString name(path.c_str());
    auto check = [](bool read, ClsSurface const& surface) {
        if (read && (surface.Pixels() == nullptr || surface.Stride() != 4ul * unsigned(surface.X2())))
            abort();
    };
    ClsSurface png, jpeg, tiff;
    check(ClsDisplayPng().OpenFile(name, png), png);
    check(ClsDisplayJpeg().OpenFile(name, jpeg), jpeg);
    check(ClsDisplayTiff().OpenFile(name, tiff), tiff);
    return 0;
}
