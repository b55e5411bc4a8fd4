// libFuzzer target for both 24-bit BMP decoders: any bytes must give pixels or a refusal, never a fault.
#include "image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned short width = 0, height = 0;
    unsigned char* pixels = Image::loadBMP24FromBytes(data, size, "input.bmp", &width, &height);
    if (pixels) {
        // The texture upload reads width x 3 bytes per row at a 4-byte row stride.
        volatile unsigned char last = pixels[size_t((width * 3 + 3) & ~3) * (height - 1) + width * 3 - 1];
        (void)last;
    }
    delete[] pixels;
    pixels = Image::loadBMP24FontFromBytes(data, size, "input.bmp", &width, &height);
    if (pixels) {
        volatile unsigned char last = pixels[size_t(width) * height * 4 - 1];
        (void)last;
    }
    delete[] pixels;
    return 0;
}
