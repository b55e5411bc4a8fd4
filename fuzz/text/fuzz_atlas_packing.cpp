// libFuzzer target: the atlas shelf packing over arbitrary glyph sizes, page limits and existing pages.
// Checks that it ends, that every glyph lies inside its page without overlapping another, and that the
// page counts add up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/AtlasPacking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Header: maxPage (16-bit), number of existing pages (0..3, each 128 or 256 square).
  uint16_t maxPage;
  std::memcpy(&maxPage, data, 2);
  const unsigned existing = data[2] & 3;
  std::vector<AtlasPage> pages;
  for (unsigned k = 0; k < existing; ++k) {
    const uint16_t side = (data[2] >> (2 + k)) & 1 ? 256 : 128;
    pages.push_back({side, side, 0});
  }
  data += 3;
  size -= 3;
  // Glyphs: (width, height) as two bytes each, at most 512 of them.
  std::vector<GlyphSize> sizes;
  for (size_t i = 0; i + 1 < size && sizes.size() < 512; i += 2) sizes.push_back({data[i], data[i + 1]});
  // The atlas hands glyphs over tallest first; shelves rely on it.
  std::stable_sort(sizes.begin(), sizes.end(), [](const GlyphSize& a, const GlyphSize& b) { return a.h > b.h; });

  const std::vector<AtlasPage> before = pages;
  std::vector<AtlasPlacement> at(sizes.size());
  const bool ok = packAtlas(sizes.data(), (unsigned)sizes.size(), maxPage, pages, at.data());
  const unsigned largest = atlasLargestPage(maxPage);
  bool fits = largest != 0;
  for (const GlyphSize& s : sizes) fits = fits && s.w < largest && s.h <= largest;
  if (ok != fits) std::abort();
  if (!ok) {
    if (pages.size() != before.size()) std::abort();
    return 0;
  }

  unsigned counted = 0;
  for (const AtlasPage& p : pages) counted += p.glyphCount;
  if (counted != sizes.size()) std::abort();
  unsigned first = 0;
  for (unsigned k = 0; k < pages.size(); ++k) {
    for (unsigned g = first; g < first + pages[k].glyphCount; ++g) {
      const AtlasPlacement& a = at[g];
      if (a.page != k || a.x < 0 || a.y < 0) std::abort();
      if (a.x + (int64_t)sizes[g].w > pages[k].width || a.y + (int64_t)sizes[g].h > a.shelfTop ||
          a.shelfTop > pages[k].height)
        std::abort();
      // No two glyphs of a page overlap.
      for (unsigned o = first; o < g; ++o) {
        const AtlasPlacement& b = at[o];
        const bool apart = a.x + (int64_t)sizes[g].w <= b.x || b.x + (int64_t)sizes[o].w <= a.x ||
                           a.y + (int64_t)sizes[g].h <= b.y || b.y + (int64_t)sizes[o].h <= a.y;
        if (!apart) std::abort();
      }
    }
    first += pages[k].glyphCount;
  }
  return 0;
}
