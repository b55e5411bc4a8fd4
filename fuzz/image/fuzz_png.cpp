// libFuzzer target for the PNG decoder: any bytes must give pixels or a refusal, never a fault or a leak.
#include "image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned short width = 0, height = 0;
    unsigned int channels = 0;
    unsigned char* pixels = Image::loadPNGFromBytes(data, size, "input.png", &width, &height, channels);
    if (pixels) {
        // The texture upload reads width x channels bytes per row at a 4-byte row stride.
        const size_t row = size_t(width) * channels;
        volatile unsigned char last = pixels[((row + 3) & ~size_t(3)) * (height - 1) + row - 1];
        (void)last;
    }
    delete[] pixels;
    return 0;
}
