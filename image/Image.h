// Image decoding (24-bit BMP, PNG through libpng), software mipmaps, block copies and a 32-bit BMP writer.
// Decoders return a new[] buffer the caller frees with delete[], rows bottom-up, or nullptr plus one
// "image: <path>: <reason>" line on stderr. No state of their own. Each decoder reads a file by path or
// takes a whole file already in memory; the path version reads the file and hands its bytes over.
#pragma once

#include <cstddef>
#include <cstdint>

struct png_struct_def;

namespace Image {

// A size (width, height) or a position (x, y), in pixels.
struct IntegerSize2D {
    int32_t x;
    int32_t y;
};

// Pixel block of an uncompressed 24-bit BMP whose pixels follow the 54-byte header: B, G, R per pixel,
// bottom-up rows, row padding as stored. Refuses sizes outside 1..65535 and files too short for their pixels.
unsigned char* loadBMP24(const char* path, unsigned short* width, unsigned short* height);

// The same pixel block, every group of three bytes followed by a copy of its third: B, G, R, A with A = R.
unsigned char* loadBMP24Font(const char* path, unsigned short* width, unsigned short* height);

// The two BMP decoders on the size bytes of a file held in memory (only read); `name` stands for the file
// in the stderr line. Bytes after the pixel block are ignored.
unsigned char* loadBMP24FromBytes(const unsigned char* bytes, size_t size, const char* name, unsigned short* width,
                                  unsigned short* height);
unsigned char* loadBMP24FontFromBytes(const unsigned char* bytes, size_t size, const char* name,
                                      unsigned short* width, unsigned short* height);

// Raw PNG samples (no transformation: palette indices, packed sub-byte samples, big-endian 16-bit),
// rows bottom-up; with 4 channels a pixel of alpha 0 has its colour set to 0. `channels` gets libpng's
// channel count (1 grey or palette, 2 grey+alpha, 3 RGB, 4 RGBA). The buffer is zero-padded to at least
// height rows of width x channels bytes at a 4-byte stride, so a reader assuming 8-bit samples stays inside.
// Corrupt or truncated files, sizes above 65535 and images too large for their file give nullptr.
unsigned char* loadPNG(const char* path, unsigned short* width, unsigned short* height, unsigned int& channels);

// The PNG decoder on the size bytes of a file held in memory (only read); `name` stands for the file in
// the stderr line. A buffer that ends before IEND is a truncated file.
unsigned char* loadPNGFromBytes(const unsigned char* bytes, size_t size, const char* name, unsigned short* width,
                                unsigned short* height, unsigned int& channels);

// libpng read callback: reads `length` bytes from the std::istream registered as libpng's I/O pointer;
// a short read is a libpng error.
void userReadData(png_struct_def* png, unsigned char* out, size_t length);

// Width and height from the IHDR chunk of a PNG held in memory (at least 24 bytes); 0, 0 if byte 12
// does not start "IHDR".
void getPNGWidthAndHeightFromBytes(const char* bytes, unsigned int& width, unsigned int& height);

// Copies a copySize block of one-byte pixels from src at srcPos to dst at dstPos. Rows are srcSize.x and
// dstSize.x bytes long; nothing is clipped, so the caller keeps the block inside both images.
void copyBitmap(unsigned char* src, IntegerSize2D srcSize, IntegerSize2D srcPos, unsigned char* dst,
                IntegerSize2D dstSize, IntegerSize2D dstPos, IntegerSize2D copySize);

// Builds the mip chain behind level 0 in `data` (which needs room for 4/3 of level 0; twice is plenty).
// levelCount = 1 + floor(log2(min(width, height))); level k is (width >> k) x (height >> k) pixels.
void GenerateMipsSoftware8bitsPerChannel(unsigned char* data, unsigned int width, unsigned int height,
                                         unsigned int& levelCount, unsigned int channels, bool filtered);

}  // namespace Image

// Writes an RGBA buffer (rows in buffer order, the first being the bottom row) as a 32-bit BMP.
void bitmapToFile(const char* path, const unsigned char* rgba, int width, int height);
