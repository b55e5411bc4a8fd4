// Software mipmaps (level counts, level offsets, filter weights, staying inside each level) and copyBitmap.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<unsigned char>;

namespace {

// Start of each level as the chain lays them out: level 1 after level 0, then a quarter span further each.
std::vector<size_t> levelOffsets(unsigned int w, unsigned int h, unsigned int ch, unsigned int levels) {
    std::vector<size_t> out = {0};
    size_t at = size_t(w) * h * ch, span = at >> 2;
    for (unsigned int k = 1; k < levels; ++k) {
        out.push_back(at);
        at += span;
        span >>= 2;
    }
    return out;
}

}  // namespace

TEST(SoftwareMips, LevelCount) {
    struct Case {
        unsigned int w, h, levels;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{2, 2, 2}, Case{4, 1, 1}, Case{1, 64, 1}, Case{3, 5, 2},
                          Case{256, 128, 8}, Case{512, 512, 10}, Case{1000, 700, 10}}) {
        // Room only for level 0 when nothing more is built: nothing may be written behind it.
        std::vector<unsigned char> data(size_t(c.w) * c.h * 2, 7);
        unsigned int levels = 0;
        Image::GenerateMipsSoftware8bitsPerChannel(data.data(), c.w, c.h, levels, 1, true);
        EXPECT_EQ(levels, c.levels) << c.w << "x" << c.h;
        if (c.levels == 1) {
            EXPECT_EQ(data, Bytes(data.size(), 7)) << c.w << "x" << c.h;
        }
    }
}

TEST(SoftwareMips, TwoByTwoGivesOneByteAtOffsetFour) {
    Bytes data = {50, 50, 50, 50, 0xAA, 0xAA};
    unsigned int levels = 0;
    Image::GenerateMipsSoftware8bitsPerChannel(data.data(), 2, 2, levels, 1, true);
    EXPECT_EQ(levels, 2u);
    EXPECT_TRUE(data[4] == 50 || data[4] == 49) << int(data[4]);
    EXPECT_EQ(data[5], 0xAA);
}

// A uniform image of value v mips to v or v - 1 in every byte of every level, whatever lies behind the
// chain: a sample read outside its source level would pull values from the filler and show.
TEST(SoftwareMips, UniformImageStaysUniformInsideEachLevel) {
    struct Size {
        unsigned int w, h, ch;
    };
    for (const Size& s : {Size{2, 2, 1}, Size{4, 4, 4}, Size{7, 7, 1}, Size{6, 6, 3}, Size{5, 3, 1},
                          Size{9, 16, 4}, Size{256, 128, 1}, Size{33, 17, 3}}) {
        unsigned int levels = 0;
        // Lay out the chain first to know where the last level ends.
        Bytes probe(size_t(s.w) * s.h * s.ch * 2, 0);
        Image::GenerateMipsSoftware8bitsPerChannel(probe.data(), s.w, s.h, levels, s.ch, true);
        const std::vector<size_t> offsets = levelOffsets(s.w, s.h, s.ch, levels);
        const unsigned int lastW = s.w >> (levels - 1), lastH = s.h >> (levels - 1);
        const size_t end = offsets.back() + size_t(lastW) * lastH * s.ch;

        for (int v : {0, 1, 2, 50, 101, 127, 128, 200, 254, 255}) {
            const unsigned char filler = v < 128 ? 255 : 0;
            // Exactly the bytes the chain needs, so a read before or after it trips the sanitizers.
            std::vector<unsigned char> data(end, filler);
            std::fill(data.begin(), data.begin() + size_t(s.w) * s.h * s.ch, (unsigned char)v);
            Image::GenerateMipsSoftware8bitsPerChannel(data.data(), s.w, s.h, levels, s.ch, true);
            for (unsigned int k = 1; k < levels; ++k) {
                const size_t size = size_t(s.w >> k) * (s.h >> k) * s.ch;
                for (size_t i = 0; i < size; ++i) {
                    const int got = data[offsets[k] + i];
                    ASSERT_TRUE(got == v || got == v - 1)
                        << s.w << "x" << s.h << "x" << s.ch << " v=" << v << " level " << k << " byte " << i
                        << " got " << got;
                }
                // The gap a non-power-of-two level leaves before the next one is not written.
                const size_t next = k + 1 < levels ? offsets[k + 1] : end;
                for (size_t i = offsets[k] + size; i < next; ++i) ASSERT_EQ(data[i], filler) << "gap byte " << i;
            }
        }
    }
}

// 4 x 2, one channel: two columns of 0 then two of 100. By hand, with edge pixels repeating themselves:
// column 0 samples 0; column 1 (0 + 0.12 * 300) / 1.96 = 18.4 -> 18; column 2 (100 + 0.12 * 500) / 1.96 =
// 81.6 -> 81; column 3 sees only 100s -> 100 (or 99). Level 1 is 2 x 1: (0+18+0+18)/4 = 9, (81+100+81+100)/4 = 90.
TEST(SoftwareMips, FilterWeightsAndEdgeClamp) {
    Bytes data = {0, 0, 100, 100,  //
                  0, 0, 100, 100,  //
                  0xAA, 0xAA};
    unsigned int levels = 0;
    Image::GenerateMipsSoftware8bitsPerChannel(data.data(), 4, 2, levels, 1, true);
    ASSERT_EQ(levels, 2u);
    EXPECT_EQ(data[8], 9);
    EXPECT_EQ(data[9], 90);
}

TEST(SoftwareMips, ChannelsAreFilteredApart) {
    // 2 x 2 RGB with red 200, green 0, blue 90 everywhere: each channel keeps its own value.
    Bytes data(12 + 3, 0);
    for (int p = 0; p < 4; ++p) {
        data[p * 3] = 200;
        data[p * 3 + 2] = 90;
    }
    unsigned int levels = 0;
    Image::GenerateMipsSoftware8bitsPerChannel(data.data(), 2, 2, levels, 3, true);
    EXPECT_TRUE(data[12] == 200 || data[12] == 199);
    EXPECT_EQ(data[13], 0);
    EXPECT_TRUE(data[14] == 90 || data[14] == 89);
}

TEST(CopyBitmap, CopiesTheBlockRowByRow) {
    // 4 x 3 source, 5 x 4 destination; copy the 2 x 2 block at (1, 1) to (3, 2).
    Bytes src(12);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (unsigned char)(i + 1);
    Bytes dst(20, 0);
    Image::copyBitmap(src.data(), {4, 3}, {1, 1}, dst.data(), {5, 4}, {3, 2}, {2, 2});
    Bytes expected(20, 0);
    expected[2 * 5 + 3] = 6;
    expected[2 * 5 + 4] = 7;
    expected[3 * 5 + 3] = 10;
    expected[3 * 5 + 4] = 11;
    EXPECT_EQ(dst, expected);
}
