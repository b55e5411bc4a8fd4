// 24-bit BMP decoders and the 32-bit BMP writer, with BMP files written byte by byte.
#include "image/Image.h"
#include "tests/image/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// BMP header fields are little-endian, least significant byte first.
void putLE32(Bytes& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = (unsigned char)(v >> (8 * i));
}

// A 54-byte header (BM, offset 54, info header 40, 24 bits) followed by `pixels`.
Bytes bmp(int32_t width, int32_t height, uint32_t imageSize, const Bytes& pixels) {
    // The buffer is zero-filled, so every field not set below (compression, colour counts,
    // resolution) reads as 0. Width and height go in as their 32-bit patterns, so -1 is stored as
    // FF FF FF FF.
    Bytes b(54 + pixels.size(), 0);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54);
    b[0] = 'B';
    b[1] = 'M';
    // The file-size field counts header and pixels: 54 + 3 = 57 for a single unpadded pixel.
    putLE32(b, 2, uint32_t(54 + pixels.size()));
    putLE32(b, 10, 54);
    putLE32(b, 14, 40);
    putLE32(b, 18, uint32_t(width));
    putLE32(b, 22, uint32_t(height));
    b[26] = 1;
    b[28] = 24;
    putLE32(b, 34, imageSize);
    return b;
}

// The 0xBEEF sizes are sentinels, so a test can tell whether a decoder wrote them; the buffer is
// released with delete[].
struct Loaded {
    std::unique_ptr<unsigned char[]> pixels;
    unsigned short width = 0xBEEF;
    unsigned short height = 0xBEEF;
};

Loaded load(const std::string& path, bool font) {
    Loaded l;
    l.pixels.reset(font ? Image::loadBMP24Font(path.c_str(), &l.width, &l.height)
                        : Image::loadBMP24(path.c_str(), &l.width, &l.height));
    return l;
}

}  // namespace

TEST(LoadBMP24, ReturnsTheBlockAsStoredWithPadding) {
    TempDir dir;
    // 2 x 2: rows of 6 pixel bytes padded to 8, bottom row first.
    const Bytes block = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    // The image-size field is 16, the two padded rows of 8 bytes each: 2 pixels * 3 = 6, rounded
    // up to a multiple of 4.
    ASSERT_TRUE(writeBytes(dir.path("a.bmp"), bmp(2, 2, 16, block)));
    Loaded l = load(dir.path("a.bmp"), false);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.width, 2);
    EXPECT_EQ(l.height, 2);
    // The 0xEE padding comes back in place, not stripped.
    EXPECT_EQ(Bytes(l.pixels.get(), l.pixels.get() + 16), block);

    // With an image size of 0 the padded rows are still read whole (the last row's padding may be absent).
    ASSERT_TRUE(writeBytes(dir.path("b.bmp"), bmp(2, 2, 0, Bytes(block.begin(), block.end() - 2))));
    // This file holds 14 pixel bytes, and only those 14 are compared.
    l = load(dir.path("b.bmp"), false);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(Bytes(l.pixels.get(), l.pixels.get() + 14), Bytes(block.begin(), block.end() - 2));
}

TEST(LoadBMP24Font, RedDoublesAsAlpha) {
    TempDir dir;
    // One pixel, no padding bytes and an image-size field of 0.
    ASSERT_TRUE(writeBytes(dir.path("one.bmp"), bmp(1, 1, 0, {10, 20, 30})));
    Loaded l = load(dir.path("one.bmp"), true);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.width, 1);
    EXPECT_EQ(l.height, 1);
    // Font output is 4 bytes per pixel, the fourth a copy of the third byte.
    EXPECT_EQ(Bytes(l.pixels.get(), l.pixels.get() + 4), (Bytes{10, 20, 30, 30}));

    // Every group of three bytes is a pixel, padding included.
    ASSERT_TRUE(writeBytes(dir.path("four.bmp"), bmp(4, 1, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})));
    l = load(dir.path("four.bmp"), true);
    ASSERT_NE(l.pixels, nullptr);
    // Four triples become 16 bytes, each triple followed by a copy of its last byte.
    EXPECT_EQ(Bytes(l.pixels.get(), l.pixels.get() + 16),
              (Bytes{1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12}));
}

// Malformed headers: both decoders refuse them with one stderr line, and allocate nothing for them.
struct BadBmp {
    // Test-name suffix, supplied through the instantiation's name generator.
    const char* name;
    Bytes file;
};

class LoadBMPBroken : public ::testing::TestWithParam<BadBmp> {};

// Each case runs through the plain decoder and the font decoder, with stderr captured separately
// for each call.
TEST_P(LoadBMPBroken, IsRefusedByBothDecoders) {
    TempDir dir;
    const std::string path = dir.path("bad.bmp");
    ASSERT_TRUE(writeBytes(path, GetParam().file));
    for (bool font : {false, true}) {
        testing::internal::CaptureStderr();
        Loaded l = load(path, font);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(l.pixels, nullptr) << (font ? "font" : "plain");
        // rfind with position 0 only matches at the start, so this checks that the line begins
        // with the module and the path.
        EXPECT_EQ(err.rfind("image: " + path + ": ", 0), 0u) << err;
        // Exactly one newline, so the refusal is reported as a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

namespace {

// Takes a copy by value and changes only that copy, so each case starts from a fresh header.
Bytes withByte(Bytes b, size_t at, unsigned char v) {
    b[at] = v;
    return b;
}

Bytes truncated(Bytes b, size_t length) {
    b.resize(length);
    return b;
}

// One 24-bit pixel, the pixel block of a well-formed 1 x 1 file.
const Bytes kPixel = {1, 2, 3};

}  // namespace

// Width65536 does not fit the unsigned short the decoders report. SizeFieldBeyondFile claims 4
// pixel bytes where 3 exist. PixelsBeyondFile gives 13 bytes where two rows need at least 8 + 6 =
// 14. SmallSizeFieldShortFile pairs a 3-byte size field with 6 bytes. HugeClaimTinyFile claims
// 60000 * 60000 * 3 bytes, about 10.8 GB, from 3 bytes; that is far beyond the 512 MB
// single-allocation limit of the sanitizer build.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadBMPBroken,
    ::testing::Values(BadBmp{"Empty", {}}, BadBmp{"ShortHeader", truncated(bmp(1, 1, 0, kPixel), 53)},
                      BadBmp{"NotBM", withByte(bmp(1, 1, 0, kPixel), 0, 'P')},
                      BadBmp{"WidthZero", bmp(0, 1, 0, kPixel)}, BadBmp{"HeightZero", bmp(1, 0, 0, kPixel)},
                      BadBmp{"WidthNegative", bmp(-1, 1, 0, kPixel)}, BadBmp{"HeightNegative", bmp(1, -2, 0, kPixel)},
                      BadBmp{"Width65536", bmp(65536, 1, 3, kPixel)}, BadBmp{"HeightMax", bmp(1, 0x7FFFFFFF, 3, kPixel)},
                      BadBmp{"SizeFieldBeyondFile", bmp(1, 1, 4, kPixel)},
                      BadBmp{"SizeFieldHuge", bmp(1, 1, 0xFFFFFFFFu, kPixel)},
                      BadBmp{"PixelsBeyondFile", bmp(2, 2, 0, Bytes(13, 0))},
                      BadBmp{"SmallSizeFieldShortFile", bmp(2, 2, 3, Bytes(6, 0))},
                      BadBmp{"HugeClaimTinyFile", bmp(60000, 60000, 0, kPixel)}),
    [](const ::testing::TestParamInfo<BadBmp>& info) { return std::string(info.param.name); });

TEST(LoadBMP24, MissingFileIsRefused) {
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(dir.path("none.bmp"), false).pixels, nullptr);
    EXPECT_EQ(load(dir.path("none.bmp"), true).pixels, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // Each of the two calls prints its own line, so there are two newlines in all.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// The path versions hand the file's bytes to the memory versions. A pixel block that ends exactly at
// the end of the buffer is read whole and no further (the buffer is its own allocation, so
// AddressSanitizer sees any read beyond it); one byte less is refused, naming what the caller gave.
TEST(LoadBMP24FromBytes, MatchesTheFileAndStopsAtTheGivenEnd) {
    // The last row's two padding bytes are left off, so the pixel block ends exactly where the
    // file ends.
    const Bytes block = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12};
    const Bytes file = bmp(2, 2, 0, block);
    TempDir dir;
    ASSERT_TRUE(writeBytes(dir.path("a.bmp"), file));
    for (bool font : {false, true}) {
        const auto fromBytes = [font](const Bytes& b, Loaded& l) {
            l.pixels.reset(font ? Image::loadBMP24FontFromBytes(b.data(), b.size(), "mem", &l.width, &l.height)
                                : Image::loadBMP24FromBytes(b.data(), b.size(), "mem", &l.width, &l.height));
        };
        // The plain decoder returns the 14 stored bytes; the font decoder returns 4 bytes for each
        // of the 4 pixels.
        const size_t bytes = font ? 16 : 14;
        Loaded memory;
        fromBytes(file, memory);
        Loaded disk = load(dir.path("a.bmp"), font);
        ASSERT_NE(memory.pixels, nullptr);
        ASSERT_NE(disk.pixels, nullptr);
        EXPECT_EQ(memory.width, 2);
        EXPECT_EQ(memory.height, 2);
        EXPECT_EQ(Bytes(memory.pixels.get(), memory.pixels.get() + bytes),
                  Bytes(disk.pixels.get(), disk.pixels.get() + bytes));

        Loaded cut;
        testing::internal::CaptureStderr();
        // The temporary cut vector is its own allocation, one byte short of the pixel block; the
        // message names "mem", the name the caller passed, not a path.
        fromBytes(Bytes(file.begin(), file.end() - 1), cut);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cut.pixels, nullptr);
        EXPECT_EQ(err, "image: mem: BMP pixel data larger than the file\n");
    }
}

TEST(BitmapToFile, WritesA32BitBMP) {
    TempDir dir;
    const unsigned char one[4] = {1, 2, 3, 4};
    bitmapToFile(dir.path("one.bmp").c_str(), one, 1, 1);
    const Bytes file = readBytes(dir.path("one.bmp"));
    // 1 x 1 at 4 bytes a pixel: 54 header bytes + 4 = 58.
    ASSERT_EQ(file.size(), 58u);
    Bytes header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    putLE32(header, 2, 58);
    putLE32(header, 10, 54);
    putLE32(header, 14, 40);
    putLE32(header, 18, 1);
    putLE32(header, 22, 1);
    header[26] = 1;
    header[28] = 32;
    // Offsets 38 and 42 are the horizontal and vertical resolution fields, both 1024; the
    // image-size field at 34 stays 0.
    putLE32(header, 38, 1024);
    putLE32(header, 42, 1024);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), header);
    // The first three bytes of each pixel come out reversed and the fourth stays last: {1, 2, 3,
    // 4} is stored as {3, 2, 1, 4}.
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{3, 2, 1, 4}));

    // Rows go out in buffer order and read back through the decoder's header handling.
    const unsigned char two[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bitmapToFile(dir.path("two.bmp").c_str(), two, 2, 2);
    const Bytes file2 = readBytes(dir.path("two.bmp"));
    // 54 + 2 * 2 * 4 = 70 bytes; the 8-byte rows are already a multiple of 4, so no padding is
    // added.
    ASSERT_EQ(file2.size(), 70u);
    EXPECT_EQ(Bytes(file2.begin() + 54, file2.end()),
              (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
}

TEST(BitmapToFile, UnwritablePathPrintsAndReturns) {
    TempDir dir;
    const unsigned char one[4] = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    // The folder "missing" does not exist, so the open fails; the writer reports this on stdout
    // and returns without a file.
    bitmapToFile(dir.path("missing/one.bmp").c_str(), one, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File could not be opened\n");
}
