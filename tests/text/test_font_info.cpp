// The glyph atlas on the real font: merging and ordering, the first page, bitmaps ORed in rows reversed
// where the lookup says, several pages, oversized glyphs and refusals. CPU only (no texture upload).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/text/TextTestFont.h"
#include "text/FontInfo.h"

namespace {

class FontInfoTest : public ::testing::Test {
 protected:
  TestFace face;
  void openFace(unsigned pixelSize) {
    if (!face.open(pixelSize)) GTEST_SKIP() << "no test font (build target ef_assets or fonts-roboto-slab)";
  }
};

void ask(FontInfo& font, const std::u32string& chars) {
  for (char32_t c : chars) font.missingGlyphs.push_back((unsigned)c);
}

// Each glyph's FreeType bitmap is found in its page, rows reversed, hanging from the top of the glyph's
// rectangle's row band: page value >= bitmap value (other glyphs may OR into the same pixels).
void expectBitmapsInPages(FontInfo& font, FT_Face face) {
  for (uint32_t g = 0; g < font.glyphCount; ++g) {
    ASSERT_EQ(FT_Load_Char(face, font.codes[g], FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    const FontInfo::PageImage& page = font.pageImages[font.glyphPage(g)];
    EXPECT_EQ(font.bearings[g].x, face->glyph->bitmap_left);
    EXPECT_EQ(font.bearings[g].y, face->glyph->bitmap_top - (int)bm.rows);
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        // Row r from the top lands on page row y + rows - 1 - r.
        const int px = font.positions[g].x + (int)c;
        const int py = font.positions[g].y + (int)bm.rows - 1 - (int)r;
        if (px < 0 || px >= page.width || py < 0 || py >= page.height) continue;  // clipped by the page
        ASSERT_GE(page.pixels[py * page.width + px], bm.buffer[r * bm.pitch + c])
            << "glyph U+" << std::hex << font.codes[g] << " row " << r << " column " << c;
      }
  }
}

}  // namespace

TEST_F(FontInfoTest, FirstCallMakesOne128PageHoldingEveryGlyph) {
  openFace(16);
  FontInfo font(16);
  ask(font, U"Vous avez sauvé");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  EXPECT_TRUE(font.missingGlyphs.empty());
  ASSERT_EQ(font.pageCount, 1u);
  EXPECT_EQ(font.pageImages[0].width, 128);
  EXPECT_EQ(font.pageImages[0].height, 128);
  // Distinct characters: V o u s space a v e z é.
  EXPECT_EQ(font.glyphCount, 10u);
  EXPECT_EQ(font.glyphsPerPage[0], font.glyphCount);
  EXPECT_EQ(font.pages, nullptr);  // no upload on the CPU side
}

TEST_F(FontInfoTest, MergeSkipsHeldAndRepeatedCharactersAndKeepsHeightsDescending) {
  openFace(50);
  FontInfo font(50);
  ask(font, U"aaxb");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  EXPECT_EQ(font.glyphCount, 3u);
  // Already held (a, b), repeated (Q twice): each glyph once.
  ask(font, U"QabQ-é");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  EXPECT_EQ(font.glyphCount, 6u);
  for (char32_t c : std::u32string(U"axbQ-é")) EXPECT_GE(font.findGlyph((unsigned)c), 0) << (unsigned)c;
  EXPECT_EQ(font.findGlyph('z'), -1);
  for (uint32_t g = 1; g < font.glyphCount; ++g) EXPECT_GE(font.sizes[g - 1].h, font.sizes[g].h);
  // Sizes are FreeType's metric sizes in whole pixels.
  const int q = font.findGlyph('Q');
  ASSERT_EQ(FT_Load_Char(face.face, 'Q', FT_LOAD_DEFAULT), 0);
  EXPECT_EQ(font.sizes[q].w, (uint32_t)(face.face->glyph->metrics.width >> 6));
  EXPECT_EQ(font.sizes[q].h, (uint32_t)(face.face->glyph->metrics.height >> 6));
  expectBitmapsInPages(font, face.face);
}

TEST_F(FontInfoTest, BitmapsAreOredRowsReversedWhereTheLookupPoints) {
  openFace(50);
  FontInfo font(50);
  ask(font, U"Appuyez sur Espace pour réessayer 0123456789");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  expectBitmapsInPages(font, face.face);

  // Outside every glyph's bitmap the pages stay clear.
  std::vector<std::vector<bool>> covered(font.pageCount);
  for (uint32_t k = 0; k < font.pageCount; ++k)
    covered[k].assign((size_t)font.pageImages[k].width * font.pageImages[k].height, false);
  for (uint32_t g = 0; g < font.glyphCount; ++g) {
    ASSERT_EQ(FT_Load_Char(face.face, font.codes[g], FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = face.face->glyph->bitmap;
    const unsigned k = font.glyphPage(g);
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        const int px = font.positions[g].x + (int)c;
        const int py = font.positions[g].y + (int)r;
        if (px >= 0 && px < font.pageImages[k].width && py >= 0 && py < font.pageImages[k].height)
          covered[k][(size_t)py * font.pageImages[k].width + px] = true;
      }
  }
  for (uint32_t k = 0; k < font.pageCount; ++k)
    for (size_t p = 0; p < covered[k].size(); ++p)
      if (!covered[k][p]) {
        ASSERT_EQ(font.pageImages[k].pixels[p], 0) << "page " << k << " pixel " << p;
      }

  // The lookup: page from the cumulated counts, rectangle = position and metric size over the page size.
  FontInfo::GlyphLookup g;
  ASSERT_TRUE(font.lookup(U'é', &g));
  const FontInfo::PageImage& page = font.pageImages[g.page];
  EXPECT_FLOAT_EQ(g.u, (float)font.positions[g.index].x / page.width);
  EXPECT_FLOAT_EQ(g.v, (float)font.positions[g.index].y / page.height);
  EXPECT_FLOAT_EQ(g.uWidth, (float)font.sizes[g.index].w / page.width);
  EXPECT_FLOAT_EQ(g.vHeight, (float)font.sizes[g.index].h / page.height);
  EXPECT_FLOAT_EQ(g.bearingY, (float)font.bearings[g.index].y);
  EXPECT_FALSE(font.lookup(U'ß', &g));
}

TEST_F(FontInfoTest, LargeGlyphsSpreadOverSeveralPages) {
  openFace(110);
  FontInfo font(110);
  ask(font, U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  ASSERT_GT(font.pageCount, 1u);
  unsigned total = 0;
  for (uint32_t k = 0; k < font.pageCount; ++k) {
    EXPECT_LE(font.pageImages[k].width, 256);
    // Every page before the last reached the largest size.
    if (k + 1 < font.pageCount) {
      EXPECT_EQ(font.pageImages[k].width, 256);
    }
    for (unsigned i = 0; i < font.glyphsPerPage[k]; ++i) EXPECT_EQ(font.glyphPage(total + i), k);
    total += font.glyphsPerPage[k];
  }
  EXPECT_EQ(total, font.glyphCount);
  expectBitmapsInPages(font, face.face);

  // More glyphs later: the earlier pages keep their size, the atlas is rebuilt around the new ones.
  const uint32_t before = font.pageCount;
  ask(font, U"0123456789");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  EXPECT_GE(font.pageCount, before);
  EXPECT_EQ(font.glyphCount, 62u);
  expectBitmapsInPages(font, face.face);
}

TEST_F(FontInfoTest, DriverLimitBelow256KeepsPagesAtThatSize) {
  openFace(50);
  FontInfo font(50);
  ask(font, U"abcdefghij");
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 100));  // pages of 64: the power of two below 100
  for (uint32_t k = 0; k < font.pageCount; ++k) {
    EXPECT_EQ(font.pageImages[k].width, 64);
    EXPECT_EQ(font.pageImages[k].height, 64);
  }
  EXPECT_GT(font.pageCount, 1u);
  expectBitmapsInPages(font, face.face);
}

TEST_F(FontInfoTest, GlyphLargerThanAPageIsCutToThePage) {
  openFace(400);
  FontInfo font(400);
  ask(font, U"Wi");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("text: glyph U+0057"), std::string::npos) << err;
  const int w = font.findGlyph('W');
  ASSERT_GE(w, 0);
  EXPECT_LE(font.sizes[w].w, 255u);
  EXPECT_LE(font.sizes[w].h, 256u);
  for (uint32_t k = 0; k < font.pageCount; ++k) EXPECT_LE(font.pageImages[k].width, 256);
}

TEST_F(FontInfoTest, RefusalsLeaveTheAtlasAsItWas) {
  openFace(50);
  FontInfo font(50);
  ask(font, U"ab");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(font.rasteriseMissingGlyphs(nullptr, 4096));
  EXPECT_FALSE(font.rasteriseMissingGlyphs(face.face, 2));
  EXPECT_FALSE(font.rasteriseMissingGlyphs(face.face, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("text: "), std::string::npos);
  EXPECT_EQ(font.glyphCount, 0u);
  EXPECT_EQ(font.pageCount, 0u);
  EXPECT_EQ(font.missingGlyphs.size(), 2u);
  // Nothing missing: nothing to do.
  FontInfo empty(50);
  EXPECT_TRUE(empty.rasteriseMissingGlyphs(face.face, 4096));
  EXPECT_EQ(empty.pageCount, 0u);
}
