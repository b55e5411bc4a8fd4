// Shelf packing of glyph rectangles into atlas pages that grow from 128 to the largest page allowed.
// Works on sizes only; the glyph atlas rasterises into the rectangles it hands out.
#include "text/AtlasPacking.h"

#include <algorithm>

unsigned atlasLargestPage(unsigned maxPage) {
  if (maxPage == 0 || maxPage > 0xFFFFu) return 0;
  unsigned side = std::min(ATLAS_FIRST_PAGE_SIZE, maxPage);
  while (2 * side <= maxPage) side *= 2;
  return side;
}

bool packAtlas(const GlyphSize* sizes, unsigned count, unsigned maxPage, std::vector<AtlasPage>& pages,
               AtlasPlacement* placements) {
  const unsigned largest = atlasLargestPage(maxPage);
  if (largest == 0) return false;
  for (unsigned i = 0; i < count; ++i)
    if (sizes[i].w >= largest || sizes[i].h > largest) return false;

  const uint16_t freshSide = (uint16_t)std::min(ATLAS_FIRST_PAGE_SIZE, maxPage);
  if (pages.empty()) pages.push_back({freshSide, freshSide, 0});
  for (AtlasPage& p : pages) p.glyphCount = 0;

  unsigned page = 0;
  unsigned first = 0;  // first glyph of the page being laid out
  while (first < count) {
    const int64_t W = pages[page].width;
    const int64_t H = pages[page].height;
    int64_t x = 0;
    int64_t y = H - (int64_t)sizes[first].h;
    int64_t shelfTop = H;
    bool again = false;
    unsigned g = first;
    for (; g < count; ++g) {
      const int64_t w = sizes[g].w;
      const int64_t h = sizes[g].h;
      // The same shelf, while the glyph stays strictly inside the page width. The first shelf of a page
      // lies below the top only when the page is at least as tall as the page's first glyph.
      if (x + w < W && y >= 0) {
        placements[g] = {page, (int32_t)x, (int32_t)y, (int32_t)shelfTop};
        x += w;
        continue;
      }
      // A new shelf below, as tall as the glyph that opens it; the glyph must also fit the page width.
      if (y - h >= 0 && w < W) {
        shelfTop = y;
        y -= h;
        placements[g] = {page, 0, (int32_t)y, (int32_t)shelfTop};
        x = w;
        continue;
      }
      // The page is full.
      if (page + 1 < pages.size()) break;
      // Each side doubles only while it stays within maxPage; a page that cannot change is left as it is.
      const int64_t grownW = 2 * W <= (int64_t)maxPage ? 2 * W : W;
      const int64_t grownH = 2 * H <= (int64_t)maxPage ? 2 * H : H;
      if (grownW != W || grownH != H) {
        pages[page].width = (uint16_t)grownW;
        pages[page].height = (uint16_t)grownH;
        again = true;
        break;
      }
      pages.push_back({freshSide, freshSide, 0});
      break;
    }
    if (again) continue;
    pages[page].glyphCount = g - first;
    first = g;
    if (first < count) ++page;
  }
  return true;
}
