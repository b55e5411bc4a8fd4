// Shelf packing of glyph rectangles into atlas pages: a pure function over sizes, with no FreeType and no
// GPU, so the glyph atlas and its tests share one packing.
#pragma once
#include <cstdint>
#include <vector>

// A glyph's size in whole pixels.
struct GlyphSize {
  uint32_t w;
  uint32_t h;
};

// One atlas page: its size in pixels and how many glyphs (consecutive, after those of earlier pages) it holds.
struct AtlasPage {
  uint16_t width;
  uint16_t height;
  uint32_t glyphCount;
};

// Where the packing put one glyph: page, bottom-left corner (x, y) of its rectangle, and the top row of its
// shelf (the shelf is as tall as its first glyph; bitmaps later hang from this line).
struct AtlasPlacement {
  uint32_t page;
  int32_t x;
  int32_t y;
  int32_t shelfTop;
};

// Side of a page the packing appends (or starts with), unless the largest page allowed is smaller.
inline constexpr unsigned ATLAS_FIRST_PAGE_SIZE = 128;

// The largest side a page can reach: ATLAS_FIRST_PAGE_SIZE doubled while it stays within maxPage (maxPage
// itself when it is smaller); 0 when maxPage is 0 or above 65535.
unsigned atlasLargestPage(unsigned maxPage);

// Packs `count` glyphs of the given sizes, taken in the order given (tallest first is what
// the atlas passes), into shelves: left to right while x + w stays strictly below the page width, then a
// new shelf below, as tall as its first glyph. A full last page doubles its sides up to maxPage and is laid
// out again from its first glyph; when it cannot grow, a new page of ATLAS_FIRST_PAGE_SIZE (at most
// maxPage) is appended. A full page that is not the last passes the rest on to the next one.
// `pages` comes in with the existing pages (empty: one first page is made) and leaves with every page,
// grown or appended, and its glyph count; pages after the one holding the last glyph keep a count of 0.
// Refuses (false) when maxPage is 0 or above 65535, or when a glyph could never fit an empty page of the
// largest side a page can reach (width >= it or height > it): such a glyph would make pages be appended
// forever. A glyph that does not fit a smaller page makes that page full, never hangs out of it.
bool packAtlas(const GlyphSize* sizes, unsigned count, unsigned maxPage, std::vector<AtlasPage>& pages,
               AtlasPlacement* placements);
