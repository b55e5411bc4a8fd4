// Writes an RGBA buffer as an uncompressed 32-bit BMP (B, G, R, A per pixel, rows in buffer order).
// Plain C stdio; the game itself never calls it.
#include "image/Image.h"

#include <cstdio>

namespace {

void put16(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

void bitmapToFile(const char* path, const unsigned char* rgba, int width, int height) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::printf("File could not be opened\n");
        return;
    }
    const size_t pixelCount = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    unsigned char header[54] = {'B', 'M'};
    put32(header + 2, uint32_t(54 + pixelCount * 4));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, uint32_t(width));
    put32(header + 22, uint32_t(height));
    put16(header + 26, 1);
    put16(header + 28, 32);
    put32(header + 38, 1024);
    put32(header + 42, 1024);
    std::fwrite(header, 1, sizeof header, file);

    unsigned char row[4 * 256];
    size_t done = 0;
    while (done < pixelCount) {
        const size_t n = pixelCount - done < 256 ? pixelCount - done : 256;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* p = rgba + (done + i) * 4;
            row[i * 4 + 0] = p[2];
            row[i * 4 + 1] = p[1];
            row[i * 4 + 2] = p[0];
            row[i * 4 + 3] = p[3];
        }
        std::fwrite(row, 1, n * 4, file);
        done += n;
    }
    std::fclose(file);
}
