// 24-bit BMP decoders: the pixel block straight after the 54-byte header, as stored or with alpha from red.
// Every size is checked against the file's length before anything is allocated.
#include "image/Image.h"

#include <cstdio>
#include <fstream>
#include <new>

namespace {

const size_t kHeaderSize = 54;

uint32_t readU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool refuse(const char* path, const char* reason) {
    std::fprintf(stderr, "image: %s: %s\n", path, reason);
    return false;
}

// Reads and checks the header; leaves the stream at the first pixel byte and gives the size of the
// pixel block to read. The block is the image size field, but never less than the pixels need: rows
// of width x 3 bytes padded to 4, the last row's padding optional.
bool openBMP(const char* path, std::ifstream& file, uint32_t& width, uint32_t& height, size_t& blockSize) {
    file.open(path, std::ios::binary);
    if (!file.good()) return refuse(path, "cannot open file");
    file.seekg(0, std::ios::end);
    const std::streamoff fileLength = file.tellg();
    file.seekg(0, std::ios::beg);
    unsigned char header[kHeaderSize];
    if (fileLength < std::streamoff(kHeaderSize) || !file.read(reinterpret_cast<char*>(header), kHeaderSize))
        return refuse(path, "BMP header truncated");
    if (header[0] != 'B' || header[1] != 'M') return refuse(path, "not a BMP file");

    const int32_t w = int32_t(readU32(header + 18));
    const int32_t h = int32_t(readU32(header + 22));
    if (w <= 0 || h <= 0) return refuse(path, "BMP width or height not positive");
    if (w > 65535 || h > 65535) return refuse(path, "BMP larger than 65535 pixels on a side");

    const uint64_t rowBytes = uint64_t(w) * 3;
    const uint64_t paddedRowBytes = (rowBytes + 3) & ~uint64_t(3);
    const uint64_t needed = paddedRowBytes * uint64_t(h - 1) + rowBytes;
    uint64_t size = readU32(header + 34);
    if (size < needed) size = needed;
    if (size > uint64_t(fileLength) - kHeaderSize) return refuse(path, "BMP pixel data larger than the file");

    width = uint32_t(w);
    height = uint32_t(h);
    blockSize = size_t(size);
    return true;
}

}  // namespace

unsigned char* Image::loadBMP24(const char* path, unsigned short* width, unsigned short* height) {
    std::ifstream file;
    uint32_t w = 0, h = 0;
    size_t size = 0;
    if (!openBMP(path, file, w, h, size)) return nullptr;

    unsigned char* pixels = new (std::nothrow) unsigned char[size];
    if (!pixels) {
        refuse(path, "out of memory");
        return nullptr;
    }
    if (!file.read(reinterpret_cast<char*>(pixels), std::streamsize(size))) {
        delete[] pixels;
        refuse(path, "BMP read error");
        return nullptr;
    }
    *width = (unsigned short)w;
    *height = (unsigned short)h;
    return pixels;
}

unsigned char* Image::loadBMP24Font(const char* path, unsigned short* width, unsigned short* height) {
    std::ifstream file;
    uint32_t w = 0, h = 0;
    size_t size = 0;
    if (!openBMP(path, file, w, h, size)) return nullptr;

    unsigned char* block = new (std::nothrow) unsigned char[size];
    if (!block) {
        refuse(path, "out of memory");
        return nullptr;
    }
    if (!file.read(reinterpret_cast<char*>(block), std::streamsize(size))) {
        delete[] block;
        refuse(path, "BMP read error");
        return nullptr;
    }
    // Row padding is not skipped: every group of three bytes becomes one pixel. A trailing byte or two
    // that make no whole group are left zero.
    unsigned char* pixels = new (std::nothrow) unsigned char[size + size / 3]();
    if (!pixels) {
        delete[] block;
        refuse(path, "out of memory");
        return nullptr;
    }
    const size_t groups = size / 3;
    for (size_t i = 0; i < groups; ++i) {
        const unsigned char* s = block + i * 3;
        unsigned char* d = pixels + i * 4;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = s[2];
    }
    delete[] block;
    *width = (unsigned short)w;
    *height = (unsigned short)h;
    return pixels;
}
