// Shelf packing on glyph sizes given by the test: shelves, the strict right edge, page growth with
// re-placement, appended pages, pages that are not last, and glyphs no page could hold.
#include <gtest/gtest.h>

#include <vector>

#include "text/AtlasPacking.h"

namespace {

struct Packed {
  bool ok;
  std::vector<AtlasPage> pages;
  std::vector<AtlasPlacement> at;
};

Packed pack(const std::vector<GlyphSize>& sizes, unsigned maxPage, std::vector<AtlasPage> pages = {}) {
  Packed p;
  p.pages = pages;
  p.at.resize(sizes.size());
  p.ok = packAtlas(sizes.data(), (unsigned)sizes.size(), maxPage, p.pages, p.at.data());
  return p;
}

std::vector<GlyphSize> same(unsigned n, uint32_t w, uint32_t h) { return std::vector<GlyphSize>(n, GlyphSize{w, h}); }

}  // namespace

TEST(AtlasPacking, SixGlyphsOf20x30FillTheFirstShelfOfA128Page) {
  Packed p = pack(same(8, 20, 30), 256);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].width, 128);
  EXPECT_EQ(p.pages[0].height, 128);
  EXPECT_EQ(p.pages[0].glyphCount, 8u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.at[i].x, 20 * i);
    EXPECT_EQ(p.at[i].y, 98);
    EXPECT_EQ(p.at[i].shelfTop, 128);
  }
  // A seventh would need x + w = 140 > 128: it opens the next shelf.
  EXPECT_EQ(p.at[6].x, 0);
  EXPECT_EQ(p.at[6].y, 68);
  EXPECT_EQ(p.at[6].shelfTop, 98);
  EXPECT_EQ(p.at[7].x, 20);
  EXPECT_EQ(p.at[7].y, 68);
}

TEST(AtlasPacking, RightEdgeMustStayStrictlyInsideThePage) {
  // 100 + 28 = 128 touches the edge: next shelf. 100 + 27 = 127 stays on the shelf.
  Packed touching = pack({{100, 10}, {28, 10}}, 256);
  ASSERT_TRUE(touching.ok);
  EXPECT_EQ(touching.at[1].x, 0);
  EXPECT_EQ(touching.at[1].y, 108);
  Packed inside = pack({{100, 10}, {27, 10}}, 256);
  ASSERT_TRUE(inside.ok);
  EXPECT_EQ(inside.at[1].x, 100);
  EXPECT_EQ(inside.at[1].y, 118);
}

TEST(AtlasPacking, ShelfIsAsTallAsItsFirstGlyph) {
  Packed p = pack({{60, 30}, {60, 20}, {60, 20}, {60, 20}}, 256);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.at[1].y, 98);  // shares the 30-pixel shelf, bottom-aligned
  EXPECT_EQ(p.at[2].x, 0);
  EXPECT_EQ(p.at[2].y, 78);  // new shelf of 20 below the first
  EXPECT_EQ(p.at[2].shelfTop, 98);
  EXPECT_EQ(p.at[3].x, 60);
  EXPECT_EQ(p.at[3].y, 78);
}

TEST(AtlasPacking, FullFirstPageGrowsTo256AndIsLaidOutAgain) {
  // A 128 page holds 4 shelves of 6; the 25th glyph makes it grow to 256, where shelves take 12.
  Packed p = pack(same(25, 20, 30), 256);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].width, 256);
  EXPECT_EQ(p.pages[0].height, 256);
  EXPECT_EQ(p.pages[0].glyphCount, 25u);
  EXPECT_EQ(p.at[0].x, 0);
  EXPECT_EQ(p.at[0].y, 226);
  EXPECT_EQ(p.at[11].x, 220);
  EXPECT_EQ(p.at[11].y, 226);
  EXPECT_EQ(p.at[12].x, 0);
  EXPECT_EQ(p.at[12].y, 196);
  EXPECT_EQ(p.at[24].x, 0);
  EXPECT_EQ(p.at[24].y, 166);
}

TEST(AtlasPacking, FullLargestPageAppendsA128Page) {
  // 256 x 256 holds 8 shelves of 12 glyphs of 20 x 30.
  Packed p = pack(same(97, 20, 30), 256);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.pages.size(), 2u);
  EXPECT_EQ(p.pages[0].width, 256);
  EXPECT_EQ(p.pages[0].glyphCount, 96u);
  EXPECT_EQ(p.pages[1].width, 128);
  EXPECT_EQ(p.pages[1].height, 128);
  EXPECT_EQ(p.pages[1].glyphCount, 1u);
  EXPECT_EQ(p.at[95].page, 0u);
  EXPECT_EQ(p.at[95].y, 16);
  EXPECT_EQ(p.at[96].page, 1u);
  EXPECT_EQ(p.at[96].x, 0);
  EXPECT_EQ(p.at[96].y, 98);

  // Later: existing pages keep their size; only the last one grows.
  Packed later = pack(same(126, 20, 30), 256, p.pages);
  ASSERT_TRUE(later.ok);
  ASSERT_EQ(later.pages.size(), 2u);
  EXPECT_EQ(later.pages[0].glyphCount, 96u);
  EXPECT_EQ(later.pages[1].width, 256);
  EXPECT_EQ(later.pages[1].glyphCount, 30u);
}

TEST(AtlasPacking, PageThatIsNotLastPassesTheRestOn) {
  Packed p = pack(same(25, 20, 30), 256, {{128, 128, 0}, {128, 128, 0}});
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.pages.size(), 2u);
  EXPECT_EQ(p.pages[0].width, 128);  // not the last: it does not grow
  EXPECT_EQ(p.pages[0].glyphCount, 24u);
  EXPECT_EQ(p.pages[1].glyphCount, 1u);
  EXPECT_EQ(p.at[24].page, 1u);
  EXPECT_EQ(p.at[24].y, 98);

  // Fewer glyphs than before: the pages stay, the unused one holds none.
  Packed fewer = pack(same(3, 20, 30), 256, {{128, 128, 7}, {128, 128, 7}});
  ASSERT_TRUE(fewer.ok);
  EXPECT_EQ(fewer.pages[0].glyphCount, 3u);
  EXPECT_EQ(fewer.pages[1].glyphCount, 0u);
}

TEST(AtlasPacking, SmallTextureLimitKeepsPagesAtThatSize) {
  Packed at128 = pack(same(25, 20, 30), 128);
  ASSERT_TRUE(at128.ok);
  ASSERT_EQ(at128.pages.size(), 2u);
  EXPECT_EQ(at128.pages[0].width, 128);
  EXPECT_EQ(at128.pages[0].glyphCount, 24u);
  EXPECT_EQ(at128.pages[1].glyphCount, 1u);

  // Below 128 the pages start at the limit itself.
  Packed at64 = pack(same(3, 20, 30), 64);
  ASSERT_TRUE(at64.ok);
  EXPECT_EQ(at64.pages[0].width, 64);
  EXPECT_EQ(at64.pages[0].height, 64);
  EXPECT_EQ(at64.at[0].y, 34);
  EXPECT_EQ(at64.at[2].x, 40);  // 40 + 20 = 60 < 64: still on the first shelf
  EXPECT_EQ(at64.at[2].y, 34);
}

TEST(AtlasPacking, GlyphLargerThanASmallPageMakesItGrowInsteadOfHangingOut) {
  // Wider than 128: not placed at x = 0 of a 128 page (it would be cut), the page grows.
  Packed wide = pack({{150, 20}}, 256);
  ASSERT_TRUE(wide.ok);
  EXPECT_EQ(wide.pages[0].width, 256);
  EXPECT_EQ(wide.at[0].x, 0);
  EXPECT_EQ(wide.at[0].y, 236);
  // Taller than 128: not placed at a negative y.
  Packed tall = pack({{20, 200}}, 256);
  ASSERT_TRUE(tall.ok);
  EXPECT_EQ(tall.pages[0].height, 256);
  EXPECT_EQ(tall.at[0].y, 56);
}

TEST(AtlasPacking, GlyphsNoPageCanHoldAreRefused) {
  struct Case {
    GlyphSize size;
    unsigned maxPage;
  };
  // Each of these would append pages forever.
  for (Case c : {Case{{256, 10}, 256}, Case{{300, 200}, 256}, Case{{10, 257}, 256}, Case{{150, 10}, 200},
                 Case{{10, 10}, 0}}) {
    std::vector<AtlasPage> pages = {{128, 128, 5}};
    AtlasPlacement at[2];
    const GlyphSize sizes[2] = {{10, 10}, c.size};
    EXPECT_FALSE(packAtlas(sizes, 2, c.maxPage, pages, at)) << c.size.w << "x" << c.size.h << " max " << c.maxPage;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].glyphCount, 5u);  // untouched
  }
  // The largest glyph that still fits: one pixel narrower than the page, exactly as tall.
  Packed edge = pack({{255, 256}}, 256);
  ASSERT_TRUE(edge.ok);
  EXPECT_EQ(edge.at[0].y, 0);
  EXPECT_EQ(atlasLargestPage(200), 128u);
  EXPECT_EQ(atlasLargestPage(4096), 4096u);
  EXPECT_EQ(atlasLargestPage(64), 64u);
}

TEST(AtlasPacking, NoGlyphsStillMakeTheFirstPage) {
  Packed p = pack({}, 256);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].width, 128);
  EXPECT_EQ(p.pages[0].glyphCount, 0u);
}
