// Fuzzes the video decoder: background videos arrive over plain HTTP, so any bytes must give a video or a
// refusal, never a crash, a leak or an allocation without bound. Each input goes through one file of this
// process; a video that opens is ticked past its end once, looping, with a renderer scaling its frames.
#include "video/video.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string const path = "/tmp/velmora-fuzz-video-" + std::to_string(getpid());
    static bool const removed_at_exit = atexit([] { unlink(path.c_str()); }) == 0;
    (void)removed_at_exit;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
    ClsVideoDecoder decoder;
    if (!decoder.Init(path.c_str(), true))
        return 0;
    ClsVideoRenderer renderer;
    renderer.Resize(32, 18);
    for (int tick = 0; tick < 12; tick++) {
        if (!decoder.Tick())
            continue;
        int w = 0;
        int h = 0;
        auto* pixels = const_cast<unsigned char*>(decoder.GetPicture(w, h));
        if (pixels == nullptr || w <= 0 || h <= 0)
            abort();
        renderer.OnDecode(pixels, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    return 0;
}
