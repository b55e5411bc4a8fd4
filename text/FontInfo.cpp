// FontInfo on the CPU: merging missing characters into the glyph list, ordering by height, shelf packing,
// FreeType rasterising into one-channel pages, and the glyph lookup used by layout.
#include "text/FontInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

FontInfo::~FontInfo() { clear(); }

void FontInfo::clear() {
  if (releasePages != nullptr) releasePages(*this);
  releasePages = nullptr;
  pages = nullptr;
  pageTextureCount = 0;
  for (uint32_t k = 0; k < pageCount && pageImages != nullptr; ++k) delete[] pageImages[k].pixels;
  delete[] pageImages;
  pageImages = nullptr;
  delete[] glyphsPerPage;
  glyphsPerPage = nullptr;
  delete[] codes;
  codes = nullptr;
  positions = nullptr;
  sizes = nullptr;
  bearings = nullptr;
  pageCount = 0;
  glyphCount = 0;
  missingGlyphs.clear();
}

int FontInfo::findGlyph(unsigned int code) const {
  for (uint32_t i = 0; i < glyphCount; ++i)
    if (codes[i] == code) return (int)i;
  return -1;
}

unsigned FontInfo::glyphPage(unsigned index) const {
  unsigned end = 0;
  for (uint32_t k = 0; k < pageCount; ++k) {
    end += glyphsPerPage[k];
    if (index < end) return k;
  }
  return pageCount == 0 ? 0 : pageCount - 1;
}

bool FontInfo::lookup(unsigned int code, GlyphLookup* out) const {
  const int index = findGlyph(code);
  if (index < 0) return false;
  const unsigned page = glyphPage((unsigned)index);
  const float W = pageImages[page].width;
  const float H = pageImages[page].height;
  out->index = (unsigned)index;
  out->page = page;
  out->u = (float)positions[index].x / W;
  out->v = (float)positions[index].y / H;
  out->uWidth = (float)sizes[index].w / W;
  out->vHeight = (float)sizes[index].h / H;
  out->bearingX = (float)bearings[index].x;
  out->bearingY = (float)bearings[index].y;
  return true;
}

namespace {

// The per-glyph block: codes, positions, sizes, bearings, 7 words per glyph.
struct GlyphBlock {
  unsigned int* codes;
  vec2i* positions;
  GlyphSize* sizes;
  vec2i* bearings;
};

GlyphBlock allocateGlyphs(uint32_t count) {
  uint32_t* words = new uint32_t[7 * (size_t)count]();
  GlyphBlock b;
  b.codes = words;
  b.positions = reinterpret_cast<vec2i*>(words + count);
  b.sizes = reinterpret_cast<GlyphSize*>(words + 3 * (size_t)count);
  b.bearings = reinterpret_cast<vec2i*>(words + 5 * (size_t)count);
  return b;
}

// Largest power of two not above min(maxTextureSize, 256): pages stay powers of two, so texture
// coordinates are exact and rows keep the GPU's 4-byte alignment.
unsigned maxPageSide(int maxTextureSize) {
  if (maxTextureSize < 4) return 0;
  unsigned side = 256;
  while (side > (unsigned)maxTextureSize) side /= 2;
  return side;
}

// Metric size of the glyph FreeType has loaded, in whole pixels (0 x 0 when the load failed).
GlyphSize metricSize(FT_Face face, FT_Error error) {
  if (error != 0) return {0, 0};
  const FT_Glyph_Metrics& m = face->glyph->metrics;
  const long w = m.width >> 6;
  const long h = m.height >> 6;
  return {(uint32_t)std::max(0L, std::min(w, 0x7FFFFFFFL)), (uint32_t)std::max(0L, std::min(h, 0x7FFFFFFFL))};
}

// ORs a FreeType bitmap into a page, rows reversed: bitmap row r (0 = top) lands on page row top - 1 - r,
// column c on page column x + c. What falls outside the page is skipped.
void orBitmap(const FT_Bitmap& bitmap, int x, int top, FontInfo::PageImage& page) {
  if (bitmap.buffer == nullptr) return;
  const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if (!gray && !mono) return;
  const long pitch = bitmap.pitch;
  // With an upward flow (negative pitch) the top row is the last one in memory.
  const unsigned char* topRow = bitmap.buffer + (pitch < 0 ? -pitch * (long)(bitmap.rows - 1) : 0);
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    const long py = (long)top - 1 - (long)r;
    if (py < 0 || py >= page.height) continue;
    const unsigned char* src = topRow + pitch * (long)r;
    unsigned char* dst = page.pixels + (size_t)py * page.width;
    for (unsigned c = 0; c < bitmap.width; ++c) {
      const long px = (long)x + (long)c;
      if (px < 0 || px >= page.width) continue;
      const unsigned char value = gray ? src[c] : ((src[c >> 3] >> (7 - (c & 7))) & 1) ? 255 : 0;
      dst[px] |= value;
    }
  }
}

}  // namespace

bool FontInfo::rasteriseMissingGlyphs(FT_Face face, int maxTextureSize) {
  if (face == nullptr) {
    std::fprintf(stderr, "text: no FreeType face to rasterise glyphs from\n");
    return false;
  }
  const unsigned maxPage = maxPageSide(maxTextureSize);
  if (maxPage == 0) {
    std::fprintf(stderr, "text: maximum texture size %d is too small for an atlas page\n", maxTextureSize);
    return false;
  }
  const unsigned largest = atlasLargestPage(maxPage);

  // 1. Merge: the characters not yet held, each once, in the order they were asked for.
  std::vector<unsigned int> added;
  for (unsigned int code : missingGlyphs)
    if (findGlyph(code) < 0 && std::find(added.begin(), added.end(), code) == added.end()) added.push_back(code);
  missingGlyphs.clear();
  if (added.empty()) return true;

  const uint32_t total = glyphCount + (uint32_t)added.size();
  GlyphBlock block = allocateGlyphs(total);
  for (uint32_t i = 0; i < glyphCount; ++i) {
    block.codes[i] = codes[i];
    block.sizes[i] = sizes[i];
  }
  for (size_t n = 0; n < added.size(); ++n) {
    const uint32_t i = glyphCount + (uint32_t)n;
    block.codes[i] = added[n];
    GlyphSize size = metricSize(face, FT_Load_Char(face, added[n], FT_LOAD_DEFAULT));
    if (size.w >= largest || size.h > largest) {
      std::fprintf(stderr, "text: glyph U+%04X is %u x %u pixels, larger than an atlas page of %u; it is cut\n",
                   added[n], size.w, size.h, largest);
      size.w = std::min(size.w, largest - 1);
      size.h = std::min(size.h, largest);
    }
    block.sizes[i] = size;
  }
  delete[] codes;
  codes = block.codes;
  positions = block.positions;
  sizes = block.sizes;
  bearings = block.bearings;
  const uint32_t oldCount = glyphCount;
  glyphCount = total;

  // 2. Order: each new glyph goes after every glyph at least as tall, so heights never increase and equal
  // heights keep the order they arrived in.
  for (uint32_t i = oldCount; i < total; ++i) {
    const unsigned int code = codes[i];
    const GlyphSize size = sizes[i];
    uint32_t at = (uint32_t)(std::upper_bound(sizes, sizes + i, size,
                                              [](const GlyphSize& a, const GlyphSize& b) { return a.h > b.h; }) -
                             sizes);
    std::memmove(codes + at + 1, codes + at, (i - at) * sizeof(unsigned int));
    std::memmove(sizes + at + 1, sizes + at, (i - at) * sizeof(GlyphSize));
    codes[at] = code;
    sizes[at] = size;
  }

  // 3-6. Pages: existing ones keep their size unless the last grows; pages are appended as needed.
  std::vector<AtlasPage> layout;
  for (uint32_t k = 0; k < pageCount; ++k) layout.push_back({pageImages[k].width, pageImages[k].height, 0});
  std::vector<AtlasPlacement> placed(total);
  if (!packAtlas(sizes, total, maxPage, layout, placed.data())) {
    // Cannot happen with the sizes cut above; kept so that a change there cannot loop or write outside.
    std::fprintf(stderr, "text: the atlas packing refused the glyphs\n");
    return false;
  }
  for (uint32_t k = 0; k < pageCount; ++k) delete[] pageImages[k].pixels;
  delete[] pageImages;
  delete[] glyphsPerPage;
  pageCount = (uint32_t)layout.size();
  pageImages = new PageImage[pageCount];
  glyphsPerPage = new unsigned int[pageCount];
  for (uint32_t k = 0; k < pageCount; ++k) {
    pageImages[k].width = layout[k].width;
    pageImages[k].height = layout[k].height;
    pageImages[k].pixels = new unsigned char[(size_t)layout[k].width * layout[k].height]();
    glyphsPerPage[k] = layout[k].glyphCount;
  }

  // 7. Rasterise: bitmaps hang from their shelf top; positions and bearings follow the bitmaps.
  for (uint32_t i = 0; i < total; ++i) {
    const AtlasPlacement& p = placed[i];
    positions[i] = vec2i(p.x, p.y);
    bearings[i] = vec2i(0, 0);
    if (FT_Load_Char(face, codes[i], FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const int rows = (int)slot->bitmap.rows;
    positions[i].y = p.shelfTop - rows;
    bearings[i] = vec2i(slot->bitmap_left, slot->bitmap_top - rows);
    orBitmap(slot->bitmap, p.x, p.shelfTop, pageImages[p.page]);
  }
  return true;
}
