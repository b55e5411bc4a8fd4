// Software mipmaps for 8-bit-per-channel images and the one-byte-pixel block copy used by the glyph atlas.
// Pure CPU code over caller-owned buffers.
#include "image/Image.h"

namespace {

// One filtered sample: the pixel at p weighted 1, its eight neighbours 0.12 each, over 1.96. The
// neighbour offsets are already clamped to the level, so edge pixels repeat themselves.
int filteredSample(const unsigned char* p, long left, long right, long down, long up) {
    const int neighbours = p[left] + p[right] + p[down] + p[up] + p[down + left] + p[down + right] +
                           p[up + left] + p[up + right];
    const float value = (1.0f * p[0] + 0.12f * float(neighbours)) / 1.96f;
    const int v = int(value);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

void Image::GenerateMipsSoftware8bitsPerChannel(unsigned char* data, unsigned int width, unsigned int height,
                                                unsigned int& levelCount, unsigned int channels,
                                                bool filtered) {
    const unsigned int smaller = width < height ? width : height;
    levelCount = 1;
    for (unsigned int s = smaller; s >= 2; s >>= 1) ++levelCount;
    if (levelCount == 1) return;

    // Level 1 starts after level 0; every further level starts a quarter of the previous span later.
    const unsigned char* src = data;
    size_t span = size_t(width) * height * channels;
    unsigned char* dst = data + span;
    span >>= 2;
    const long ch = long(channels);
    for (unsigned int k = 1; k < levelCount; ++k) {
        const unsigned int sw = width >> (k - 1), sh = height >> (k - 1);
        const unsigned int dw = width >> k, dh = height >> k;
        const long rowBytes = long(sw) * ch;
        for (unsigned int y = 0; y < dh; ++y) {
            for (unsigned int x = 0; x < dw; ++x) {
                // The 2 x 2 source block under (x, y), clamped into the source level.
                const unsigned int xs[2] = {2 * x, 2 * x + 1 < sw ? 2 * x + 1 : sw - 1};
                const unsigned int ys[2] = {2 * y, 2 * y + 1 < sh ? 2 * y + 1 : sh - 1};
                unsigned char* out = dst + (size_t(y) * dw + x) * channels;
                for (unsigned int c = 0; c < channels; ++c) {
                    int sum = 0;
                    for (unsigned int j = 0; j < 2; ++j) {
                        for (unsigned int i = 0; i < 2; ++i) {
                            const unsigned char* p = src + (size_t(ys[j]) * sw + xs[i]) * channels + c;
                            if (!filtered) {
                                sum += p[0];
                                continue;
                            }
                            const long left = xs[i] > 0 ? -ch : 0;
                            const long right = xs[i] + 1 < sw ? ch : 0;
                            const long down = ys[j] > 0 ? -rowBytes : 0;
                            const long up = ys[j] + 1 < sh ? rowBytes : 0;
                            sum += filteredSample(p, left, right, down, up);
                        }
                    }
                    out[c] = (unsigned char)(sum >> 2);
                }
            }
        }
        src = dst;
        dst += span;
        span >>= 2;
    }
}

void Image::copyBitmap(unsigned char* src, IntegerSize2D srcSize, IntegerSize2D srcPos, unsigned char* dst,
                       IntegerSize2D dstSize, IntegerSize2D dstPos, IntegerSize2D copySize) {
    for (int32_t j = 0; j < copySize.y; ++j) {
        const unsigned char* from = src + (ptrdiff_t(srcPos.y) + j) * srcSize.x + srcPos.x;
        unsigned char* to = dst + (ptrdiff_t(dstPos.y) + j) * dstSize.x + dstPos.x;
        for (int32_t i = 0; i < copySize.x; ++i) to[i] = from[i];
    }
}
