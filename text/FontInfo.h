// FontInfo: one font at one pixel size as glyph atlas pages. Glyphs are added lazily (layout records
// what it lacks in missingGlyphs), rasterised with FreeType into one-channel pages and uploaded through
// the render back end's Texture. The CPU side lives in ef_text; the upload is compiled per back end.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "math/vec2f.h"
#include "text/AtlasPacking.h"

class Texture;  // the back end's texture; only the upload (text/FontInfoUpload.cpp) needs it whole

class FontInfo {
 public:
  // A page as the CPU keeps it between rasterising and upload: one 8-bit channel, width x height bytes,
  // bottom row first.
  struct PageImage {
    uint16_t width = 0;
    uint16_t height = 0;
    unsigned char* pixels = nullptr;
  };

  // Where a glyph is and how to draw it: everything layout needs from the atlas.
  struct GlyphLookup {
    unsigned index;   // glyph number in codes
    unsigned page;    // atlas page
    float u, v;       // bottom-left corner of the glyph rectangle in its page
    float uWidth, vHeight;
    float bearingX, bearingY;  // bitmap offset from the pen on the baseline
  };

  // Size handed to FT_Set_Pixel_Sizes(face, pixelSize, 0).
  uint32_t pixelSize = 0;
  uint32_t pageCount = 0;
  uint32_t glyphCount = 0;
  // The page textures (pageTextureCount of them, which catches up with pageCount at every upload); made and
  // freed by the back end's upload.
  Texture* pages = nullptr;
  // pageCount counts: page k holds the next glyphsPerPage[k] glyphs after those of pages 0..k-1.
  unsigned int* glyphsPerPage = nullptr;
  // The per-glyph arrays share one block of 7 x glyphCount 32-bit words owned through `codes`:
  // code points, bottom-left corners in the page, metric sizes (whole pixels) and bitmap bearings.
  unsigned int* codes = nullptr;
  vec2i* positions = nullptr;
  GlyphSize* sizes = nullptr;
  vec2i* bearings = nullptr;
  // Characters layout asked for and the atlas lacks, in the order first met, without duplicates.
  std::vector<unsigned int> missingGlyphs;

  // The CPU pages (pageCount of them) the textures are uploaded from.
  PageImage* pageImages = nullptr;
  uint32_t pageTextureCount = 0;
  // Set by the upload: frees `pages`. Lets this CPU-side class release textures it cannot see into.
  void (*releasePages)(FontInfo& font) = nullptr;

  FontInfo() = default;
  explicit FontInfo(uint32_t pixelSize_) : pixelSize(pixelSize_) {}
  ~FontInfo();
  FontInfo(const FontInfo&) = delete;
  FontInfo& operator=(const FontInfo&) = delete;

  // Adds the glyphs of missingGlyphs (rasteriseMissingGlyphs with the renderer's maximum texture size),
  // then uploads every page as a one-channel texture without mipmaps. `face` is sized to pixelSize by the
  // caller. Defined by the render back end (text/FontInfoUpload.cpp). False when the atlas refused.
  bool addMissingGlyphs(FT_Face face);

  // The CPU part of addMissingGlyphs: merges missingGlyphs into the glyphs (tallest first), packs every
  // glyph into pages of at most min(maxTextureSize, 256) (rounded down to a power of two), renders them
  // with FreeType and ORs the bitmaps, rows reversed, into pageImages; empties missingGlyphs. A glyph
  // larger than a page is cut to the page (one line on stderr). Refuses (false, atlas unchanged) a null
  // face or a maximum texture size below 4.
  bool rasteriseMissingGlyphs(FT_Face face, int maxTextureSize);

  // Index of the glyph of `code` (linear search from the start), or -1.
  int findGlyph(unsigned int code) const;
  // Page of glyph `index`: the first k whose cumulated glyph count exceeds it.
  unsigned glyphPage(unsigned index) const;
  // Page, texture rectangle and bearings of `code`; false when the atlas does not hold it.
  bool lookup(unsigned int code, GlyphLookup* out) const;

  // Frees glyphs and CPU pages and, through releasePages, the textures: the atlas is empty again.
  void clear();
};
