// 24-bit BMP decoders: the pixel block straight after the 54-byte header, as stored or with alpha from red.
// The decoders work on the file's bytes in memory; every size is checked against their count before
// anything is allocated. The path versions read the file and hand its bytes over.
#include "image/Image.h"
#include "image/ImageFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const size_t kHeaderSize = 54;

uint32_t readU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool refuse(const char* name, const char* reason) {
    std::fprintf(stderr, "image: %s: %s\n", name ? name : "(null)", reason);
    return false;
}

// Checks the header and gives the size of the pixel block that follows it. The block is the image size
// field, but never less than the pixels need: rows of width x 3 bytes padded to 4, the last row's
// padding optional.
bool readHeader(const unsigned char* bytes, size_t size, const char* name, uint32_t& width, uint32_t& height,
                size_t& blockSize) {
    if (size < kHeaderSize) return refuse(name, "BMP header truncated");
    const unsigned char* header = bytes;
    if (header[0] != 'B' || header[1] != 'M') return refuse(name, "not a BMP file");

    const int32_t w = int32_t(readU32(header + 18));
    const int32_t h = int32_t(readU32(header + 22));
    if (w <= 0 || h <= 0) return refuse(name, "BMP width or height not positive");
    if (w > 65535 || h > 65535) return refuse(name, "BMP larger than 65535 pixels on a side");

    const uint64_t rowBytes = uint64_t(w) * 3;
    const uint64_t paddedRowBytes = (rowBytes + 3) & ~uint64_t(3);
    const uint64_t needed = paddedRowBytes * uint64_t(h - 1) + rowBytes;
    uint64_t block = readU32(header + 34);
    if (block < needed) block = needed;
    if (block > uint64_t(size) - kHeaderSize) return refuse(name, "BMP pixel data larger than the file");

    width = uint32_t(w);
    height = uint32_t(h);
    blockSize = size_t(block);
    return true;
}

}  // namespace

unsigned char* Image::loadBMP24FromBytes(const unsigned char* bytes, size_t size, const char* name,
                                         unsigned short* width, unsigned short* height) {
    uint32_t w = 0, h = 0;
    size_t block = 0;
    if (!readHeader(bytes, size, name, w, h, block)) return nullptr;

    unsigned char* pixels = new (std::nothrow) unsigned char[block];
    if (!pixels) {
        refuse(name, "out of memory");
        return nullptr;
    }
    std::memcpy(pixels, bytes + kHeaderSize, block);
    *width = (unsigned short)w;
    *height = (unsigned short)h;
    return pixels;
}

unsigned char* Image::loadBMP24FontFromBytes(const unsigned char* bytes, size_t size, const char* name,
                                             unsigned short* width, unsigned short* height) {
    uint32_t w = 0, h = 0;
    size_t block = 0;
    if (!readHeader(bytes, size, name, w, h, block)) return nullptr;

    // Row padding is not skipped: every group of three bytes becomes one pixel. A trailing byte or two
    // that make no whole group are left zero.
    unsigned char* pixels = new (std::nothrow) unsigned char[block + block / 3]();
    if (!pixels) {
        refuse(name, "out of memory");
        return nullptr;
    }
    const unsigned char* source = bytes + kHeaderSize;
    const size_t groups = block / 3;
    for (size_t i = 0; i < groups; ++i) {
        const unsigned char* s = source + i * 3;
        unsigned char* d = pixels + i * 4;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = s[2];
    }
    *width = (unsigned short)w;
    *height = (unsigned short)h;
    return pixels;
}

unsigned char* Image::loadBMP24(const char* path, unsigned short* width, unsigned short* height) {
    std::vector<unsigned char> file;
    if (!readImageFile(path, file)) {
        refuse(path, "cannot open file");
        return nullptr;
    }
    return loadBMP24FromBytes(file.data(), file.size(), path, width, height);
}

unsigned char* Image::loadBMP24Font(const char* path, unsigned short* width, unsigned short* height) {
    std::vector<unsigned char> file;
    if (!readImageFile(path, file)) {
        refuse(path, "cannot open file");
        return nullptr;
    }
    return loadBMP24FontFromBytes(file.data(), file.size(), path, width, height);
}
