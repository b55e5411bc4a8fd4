// PNG decoder: layout and channel counts of files written by libpng, and refusal of broken files.
#include "image/Image.h"
#include "tests/image/TestFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <memory>

namespace {

// Sentinel values show whether the decoder set each output; channels is passed by reference, the
// sizes by pointer.
struct Decoded {
    std::unique_ptr<unsigned char[]> pixels;
    unsigned short width = 0xBEEF;
    unsigned short height = 0xBEEF;
    unsigned int channels = 99;
};

Decoded decode(const std::string& path) {
    Decoded d;
    d.pixels.reset(Image::loadPNG(path.c_str(), &d.width, &d.height, d.channels));
    return d;
}

// The file's rows in reverse order, with the unused low bits of a row's last byte zero (packed samples
// that do not fill the byte).
Bytes reversedRows(const PngSpec& spec) {
    Bytes out;
    const size_t row = spec.rowBytes();
    // Bits used in a row's last byte. For grey1 at width 13 this is 13 % 8 = 5, so the mask 0xFF
    // << 3 (0xF8) keeps the top 5 bits and zeroes the 3 low ones, whatever the file holds there.
    const unsigned int usedBits = unsigned(spec.width * spec.channels() * spec.bitDepth % 8);
    // i-- > 0 walks from height - 1 down to 0 without wrapping the unsigned counter.
    for (uint32_t i = spec.height; i-- > 0;) {
        out.insert(out.end(), spec.rows.begin() + i * row, spec.rows.begin() + (i + 1) * row);
        if (usedBits != 0) out.back() &= (unsigned char)(0xFF << (8 - usedBits));
    }
    return out;
}

Bytes bytesOf(const Decoded& d, size_t n) { return Bytes(d.pixels.get(), d.pixels.get() + n); }

}  // namespace

TEST(LoadPNG, RgbaRowsComeBottomUp) {
    TempDir dir;
    PngSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    spec.rows = {255, 0, 0, 255, 0, 255, 0, 255,   // top row
                 0, 0, 255, 255, 9, 8, 7, 6};      // bottom row
    ASSERT_TRUE(writePNG(dir.path("a.png"), spec));

    Decoded d = decode(dir.path("a.png"));
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.channels, 4u);
    // The bottom row comes first, then the top row, with each pixel's bytes unchanged.
    EXPECT_EQ(bytesOf(d, 16), (Bytes{0, 0, 255, 255, 9, 8, 7, 6, 255, 0, 0, 255, 0, 255, 0, 255}));
}

TEST(LoadPNG, FullyTransparentPixelsTurnBlack) {
    TempDir dir;
    PngSpec spec;
    spec.width = 2;
    spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // 2 x 1: the first pixel has alpha 0 and is cleared to all zero bytes; the second, with alpha
    // 1, keeps its colour.
    spec.rows = {200, 100, 50, 0, 200, 100, 50, 1};
    ASSERT_TRUE(writePNG(dir.path("a.png"), spec));
    Decoded d = decode(dir.path("a.png"));
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(bytesOf(d, 8), (Bytes{0, 0, 0, 0, 200, 100, 50, 1}));

    // With 16-bit samples the alpha is the pixel's last two bytes; only a zero alpha clears the colour.
    spec.bitDepth = 16;
    // Width 2 at 16-bit RGBA is 2 * 4 * 2 = 16 bytes a row. The first pixel's alpha bytes are 0,
    // 0; the second's are 1, 0, which is 256 and not zero.
    spec.rows = {1, 2, 3, 4, 5, 6, 0, 0, 1, 2, 3, 4, 5, 6, 1, 0};
    ASSERT_TRUE(writePNG(dir.path("b.png"), spec));
    d = decode(dir.path("b.png"));
    ASSERT_NE(d.pixels, nullptr);
    // Four channels at 16 bits: the buffer holds two bytes per sample, as stored.
    EXPECT_EQ(d.channels, 4u);
    EXPECT_EQ(bytesOf(d, 16), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 1, 0}));
}

// Raw samples, no transformation: the buffer is the file's rows in reverse order.
struct RawCase {
    const char* name;
    int colorType;
    int bitDepth;
    uint32_t width, height;
    unsigned int channels;
    bool interlaced;
};

class LoadPNGRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(LoadPNGRaw, ReturnsStoredSamples) {
    const RawCase& c = GetParam();
    PngSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.colorType = c.colorType;
    spec.bitDepth = c.bitDepth;
    spec.interlaced = c.interlaced;
    spec.rows.resize(spec.rowBytes() * spec.height);
    // The largest index the palette must hold. 2-bit indices reach 3, so the palette needs four
    // entries; 8-bit ones reach 255. Non-palette cases do not use it.
    const unsigned int maxIndex = c.colorType == PNG_COLOR_TYPE_PALETTE ? (1u << c.bitDepth) - 1 : 255;
    // A fixed byte pattern fills every row; any packed index it forms has bitDepth bits, so it
    // stays within 0 to maxIndex and the palette covers it.
    for (size_t i = 0; i < spec.rows.size(); ++i) spec.rows[i] = (unsigned char)((i * 37 + 11) & 0xFF);
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Palette entries are distinct colours; the decoder must return the indices, not these.
        for (unsigned int i = 0; i <= maxIndex; ++i) spec.palette.insert(spec.palette.end(), {250, (unsigned char)i, 7});
    }
    TempDir dir;
    ASSERT_TRUE(writePNG(dir.path("raw.png"), spec));

    Decoded d = decode(dir.path("raw.png"));
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(bytesOf(d, spec.rows.size()), reversedRows(spec));
    // Room for a reader that takes one byte per sample at a 4-byte row stride, zero behind the samples.
    const size_t row = size_t(c.width) * c.channels;
    // grey8 at 5 x 3 has rows of 5 padded to 8, so 8 * 2 + 5 = 21 readable bytes, and bytes 15 to
    // 20 must be zero. grey1 at 13 x 2 stores only 4 bytes, so bytes 4 to 28 must be zero.
    const size_t readable = ((row + 3) & ~size_t(3)) * (c.height - 1) + row;
    for (size_t i = spec.rows.size(); i < readable; ++i) EXPECT_EQ(d.pixels[i], 0) << "byte " << i;
}

// The channels column is the number of samples a pixel has in the file: palette images report 1,
// their index. Interlaced cases must come back in plain row order.
INSTANTIATE_TEST_SUITE_P(
    Formats, LoadPNGRaw,
    ::testing::Values(RawCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, 5, 3, 1, false},
                      RawCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, 13, 2, 1, false},
                      RawCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, 3, 2, 1, false},
                      RawCase{"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 3, 3, 2, false},
                      RawCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, 7, 5, 3, false},
                      RawCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, 4, 4, 1, false},
                      RawCase{"palette2", PNG_COLOR_TYPE_PALETTE, 2, 9, 3, 1, false},
                      RawCase{"rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, 11, 9, 3, true},
                      RawCase{"palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, 9, 10, 1, true}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// Broken files: each is refused with nullptr and exactly one stderr line naming the module and the file.
struct BrokenPng {
    const char* name;
    // Edits a valid encoded file in place before it is written out.
    void (*spoil)(Bytes& png);
    const char* reason;  // expected in the line, or nullptr for any
};

namespace {

// 6 x 4 RGB at 8 bits: 18-byte rows, 72 bytes of samples.
Bytes goodPng() {
    PngSpec spec;
    spec.width = 6;
    spec.height = 4;
    spec.colorType = PNG_COLOR_TYPE_RGB;
    spec.rows.resize(spec.rowBytes() * spec.height);
    for (size_t i = 0; i < spec.rows.size(); ++i) spec.rows[i] = (unsigned char)(i * 7);
    return encodePNG(spec);
}

// field is an offset inside IHDR's data, which starts 8 bytes after the length field: 0 is width,
// 4 height, 8 bit depth and 9 colour type. A byteValue of 0 or more writes that single byte;
// otherwise value goes in as 4 big-endian bytes.
void setIHDR(Bytes& png, size_t field, uint32_t value, int byteValue = -1) {
    const size_t ihdr = findChunk(png, "IHDR");
    if (byteValue >= 0)
        png[ihdr + 8 + field] = (unsigned char)byteValue;
    else
        putBE32(png, ihdr + 8 + field, value);
    // The CRC is recomputed so the decoder meets the edited field rather than a CRC mismatch.
    fixChunkCRC(png, ihdr);
}

}  // namespace

class LoadPNGBroken : public ::testing::TestWithParam<BrokenPng> {};

TEST_P(LoadPNGBroken, IsRefused) {
    Bytes png = goodPng();
    // An empty buffer would mean the encoder failed, and then every case would be refused for the
    // wrong reason.
    ASSERT_FALSE(png.empty());
    GetParam().spoil(png);
    TempDir dir;
    const std::string path = dir.path("broken.png");
    ASSERT_TRUE(writeBytes(path, png));

    testing::internal::CaptureStderr();
    Decoded d = decode(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.pixels, nullptr);
    EXPECT_EQ(err.rfind("image: " + path + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // A null reason accepts any wording after the prefix.
    if (GetParam().reason) {
        EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
    }
}

// Offsets count from a chunk's length field. +21 is the first CRC byte of the 13-byte IHDR, and +9
// is IDAT's second data byte with its CRC left stale. DataCorrupt edits data bytes at +10 and +11
// and recomputes the CRC, so only the compressed stream is wrong. NoData lowercases IDAT's first
// letter, which in PNG marks an ancillary chunk, so no image data remains. NoEnd cuts the file at
// IEND's start. SizeBeyondTheFile asks for 65535 * 65535 * 3 bytes, about 12.9 GB.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPNGBroken,
    ::testing::Values(
        BrokenPng{"Empty", [](Bytes& p) { p.clear(); }, "not a PNG"},
        BrokenPng{"SignatureByte", [](Bytes& p) { p[1] = 'Q'; }, "not a PNG"},
        BrokenPng{"SignatureCrLf", [](Bytes& p) { p[4] = '\n'; }, "not a PNG"},
        BrokenPng{"SignatureOnly", [](Bytes& p) { p.resize(8); }, "truncated"},
        BrokenPng{"HeaderCrc", [](Bytes& p) { p[findChunk(p, "IHDR") + 21] ^= 1; }, nullptr},
        BrokenPng{"DataCrc", [](Bytes& p) { p[findChunk(p, "IDAT") + 9] ^= 0x40; }, nullptr},
        BrokenPng{"DataCorrupt", [](Bytes& p) { size_t c = findChunk(p, "IDAT"); p[c + 10] ^= 0xFF; p[c + 11] ^= 0x5A; fixChunkCRC(p, c); }, nullptr},
        BrokenPng{"NoData", [](Bytes& p) { size_t c = findChunk(p, "IDAT"); p[c + 4] = 'i'; fixChunkCRC(p, c); }, nullptr},
        // A text chunk claiming 2 GB: refused without allocating for it.
        BrokenPng{"HugeTextChunk", [](Bytes& p) { const Bytes c = {0x7F, 0, 0, 0x0C, 't', 'E', 'X', 't', 'C', 'o', 'm'};
                                                  // The chunk declares 0x7F00000C bytes, but only the
                                                  // 3 bytes "Com" follow before the original IDAT
                                                  // chunk.
                                                  p.insert(p.begin() + long(findChunk(p, "IDAT")), c.begin(), c.end()); }, nullptr},
        BrokenPng{"NoEnd", [](Bytes& p) { p.resize(findChunk(p, "IEND")); }, "truncated"},
        BrokenPng{"BitDepth3", [](Bytes& p) { setIHDR(p, 8, 0, 3); }, nullptr},
        BrokenPng{"ColourType1", [](Bytes& p) { setIHDR(p, 9, 0, 1); }, nullptr},
        BrokenPng{"ColourType9", [](Bytes& p) { setIHDR(p, 9, 0, 9); }, nullptr},
        BrokenPng{"WidthZero", [](Bytes& p) { setIHDR(p, 0, 0); }, nullptr},
        BrokenPng{"Width70000", [](Bytes& p) { setIHDR(p, 0, 70000); }, nullptr},
        BrokenPng{"Height70000", [](Bytes& p) { setIHDR(p, 4, 70000); }, nullptr},
        BrokenPng{"WidthAbsurd", [](Bytes& p) { setIHDR(p, 0, 0x7FFFFFFF); }, nullptr},
        // 65535 x 65535 RGB from a file of a hundred bytes: refused before any allocation.
        BrokenPng{"SizeBeyondTheFile", [](Bytes& p) { setIHDR(p, 0, 65535); setIHDR(p, 4, 65535); }, "too large"}),
    [](const ::testing::TestParamInfo<BrokenPng>& info) { return std::string(info.param.name); });

// Every prefix from 0 bytes up to one short of the file must be refused; decoding the whole file
// afterwards shows that the cut, not the file, caused each refusal.
TEST(LoadPNG, EveryTruncationIsRefused) {
    const Bytes png = goodPng();
    TempDir dir;
    const std::string path = dir.path("cut.png");
    for (size_t length = 0; length < png.size(); ++length) {
        ASSERT_TRUE(writeBytes(path, Bytes(png.begin(), png.begin() + length)));
        testing::internal::CaptureStderr();
        Decoded d = decode(path);
        // The error text is captured only to keep it off the test output; it is not checked.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.pixels, nullptr) << "cut at " << length;
    }
    ASSERT_TRUE(writeBytes(path, png));
    EXPECT_NE(decode(path).pixels, nullptr);
}

TEST(LoadPNG, MissingFileIsRefused) {
    TempDir dir;
    testing::internal::CaptureStderr();
    Decoded d = decode(dir.path("none.png"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.pixels, nullptr);
    // Only a line containing the path is required here; the number of lines is not checked.
    EXPECT_NE(err.find("image: " + dir.path("none.png")), std::string::npos) << err;
}

// Width and height sit at bytes 16 and 20: 8 signature bytes, then IHDR's 4-byte length and 4-byte
// type.
TEST(PNGSizeFromBytes, ReadsIHDROrGivesZero) {
    PngSpec spec;
    spec.width = 300;
    spec.height = 7;
    spec.rows.assign(spec.rowBytes() * spec.height, 0);
    Bytes png = encodePNG(spec);
    ASSERT_GE(png.size(), 24u);
    // Starting at 1 shows that the function writes both outputs, zeros included.
    unsigned int w = 1, h = 1;
    Image::getPNGWidthAndHeightFromBytes(reinterpret_cast<const char*>(png.data()), w, h);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 7u);

    // Sizes above 2^31 come back unsigned.
    putBE32(png, 16, 0x80000001u);
    Image::getPNGWidthAndHeightFromBytes(reinterpret_cast<const char*>(png.data()), w, h);
    EXPECT_EQ(w, 0x80000001u);

    // Byte 15 is the last letter of the IHDR type; once the type no longer reads IHDR, both sizes
    // come back 0.
    png[15] = 'X';
    Image::getPNGWidthAndHeightFromBytes(reinterpret_cast<const char*>(png.data()), w, h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
}

// The path version hands the file's bytes to the memory version: both give the same image, and the
// memory version reads nothing past the bytes it is given (a cut buffer is its own allocation, so
// AddressSanitizer sees any read beyond it).
TEST(LoadPNGFromBytes, MatchesTheFileAndStopsAtTheGivenEnd) {
    PngSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    spec.bitDepth = 16;
    spec.interlaced = true;
    // 5 x 3 grey-alpha at 16 bits: 5 * 2 * 2 = 20 bytes a row, 60 in all, which is the count
    // compared below.
    spec.rows.resize(spec.rowBytes() * spec.height);
    for (size_t i = 0; i < spec.rows.size(); ++i) spec.rows[i] = (unsigned char)(i * 13 + 1);
    TempDir dir;
    ASSERT_TRUE(writePNG(dir.path("a.png"), spec));
    const Bytes png = readBytes(dir.path("a.png"));

    Decoded fromFile = decode(dir.path("a.png"));
    Decoded fromBytes;
    fromBytes.pixels.reset(
        Image::loadPNGFromBytes(png.data(), png.size(), "a", &fromBytes.width, &fromBytes.height, fromBytes.channels));
    ASSERT_NE(fromFile.pixels, nullptr);
    ASSERT_NE(fromBytes.pixels, nullptr);
    EXPECT_EQ(fromBytes.width, 5);
    EXPECT_EQ(fromBytes.height, 3);
    EXPECT_EQ(fromBytes.channels, 2u);
    EXPECT_EQ(bytesOf(fromBytes, 60), bytesOf(fromFile, 60));

    // Each prefix, the empty one included, must be refused, with a line that starts with the name
    // "cut" that was passed in.
    for (size_t length = 0; length < png.size(); ++length) {
        const Bytes cut(png.begin(), png.begin() + long(length));
        Decoded d;
        testing::internal::CaptureStderr();
        d.pixels.reset(Image::loadPNGFromBytes(cut.data(), cut.size(), "cut", &d.width, &d.height, d.channels));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.pixels, nullptr) << "cut at " << length;
        EXPECT_EQ(err.rfind("image: cut: ", 0), 0u) << err;
    }
}
