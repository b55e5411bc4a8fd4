// TextBuilder::build and drawLine: lines broken at the box width (or at 128 characters), line rules
// applied at each break, glyph quads written into one MeshBuilder per atlas page. Relies on FreeType for
// advances, metric sizes and kerning, and on the FontInfo atlas for texture rectangles.
#include "text/TextBuilder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

const char* const TextBuilder::fontPath = "data/Emberfold/PatuaOne-Regular.ttf";

namespace {

int32_t saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// Reads the whole file; false (with one line on stderr) when it cannot be opened or read.
bool readFile(const char* path, std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "text: %s: cannot open the font\n", path);
    return false;
  }
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || bytes.empty()) {
    std::fprintf(stderr, "text: %s: cannot read the font\n", path);
    return false;
  }
  return true;
}

// Every character from `from` to the end that the atlas lacks and has not been asked for yet, in order.
void recordMissing(const unsigned int* text, unsigned from, unsigned count, FontInfo& font) {
  for (unsigned d = from; d < count; ++d) {
    const unsigned int c = text[d];
    if (font.findGlyph(c) >= 0) continue;
    if (std::find(font.missingGlyphs.begin(), font.missingGlyphs.end(), c) != font.missingGlyphs.end()) continue;
    font.missingGlyphs.push_back(c);
  }
}

}  // namespace

void TextBuilder::build(const unsigned int* text, unsigned int count, TextBox& box, std::vector<MeshBuilder>& out) {
  if (box.font == nullptr) {
    std::fprintf(stderr, "text: no font to lay text out with\n");
    return;
  }
  out.resize(box.font->pageCount);
  std::vector<unsigned char> fontBytes;
  if (!readFile(fontPath, fontBytes)) return;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "text: FreeType does not start\n");
    return;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, fontBytes.data(), (FT_Long)fontBytes.size(), 0, &face) != 0) {
    std::fprintf(stderr, "text: %s: not a font FreeType reads\n", fontPath);
  } else if (FT_Set_Pixel_Sizes(face, box.font->pixelSize, 0) != 0) {
    std::fprintf(stderr, "text: %s: pixel size %u refused\n", fontPath, box.font->pixelSize);
  } else {
    buildWithFace(text, count, box, face, out);
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
}

void TextBuilder::buildWithFace(const unsigned int* text, unsigned int count, TextBox& box, FT_Face face,
                                std::vector<MeshBuilder>& out) {
  FontInfo* font = box.font;
  if (font == nullptr || face == nullptr || face->size == nullptr || (text == nullptr && count > 0)) {
    std::fprintf(stderr, "text: layout needs a font, a sized face and a text\n");
    return;
  }
  if (box.justification < 0 || box.justification >= (int32_t)RULE_COUNT) {
    std::fprintf(stderr, "text: line rule %d does not exist (0..4)\n", box.justification);
    return;
  }
  out.resize(font->pageCount);
  const LineRule rule = lineRules[box.justification];
  const int64_t lineHeight = face->size->metrics.height >> 6;

  unsigned int chars[MAX_LINE];
  CharInfo infos[MAX_LINE];
  int64_t penX = 0;
  int64_t baseline = (int64_t)box.top - face->size->metrics.y_ppem;
  unsigned lineStart = 0;
  // The first character of a line after a break goes in without a fit test, so every line moves on.
  bool lineHead = false;
  unsigned d = 0;
  while (d < count) {
    const unsigned i = d - lineStart;
    const unsigned int c = text[d];
    // A carriage return takes its own slot and that of the character after it; neither is drawn.
    const unsigned slots = (c == 13 && d + 1 < count) ? 2 : 1;
    bool ends = !lineHead && i + slots > MAX_LINE;

    if (!ends) {
      CharInfo& info = infos[i];
      info = CharInfo{};
      info.penX = saturate(penX * 64);
      info.penY = saturate(baseline * 64);
      if (c == 13) {
        for (unsigned s = 0; s < slots; ++s) {
          chars[i + s] = 13;
          infos[i + s] = info;
        }
        d += slots;
        lineHead = false;
        continue;
      }
      FontInfo::GlyphLookup glyph;
      if (!font->lookup(c, &glyph)) {
        recordMissing(text, d, count, *font);
        return;
      }
      info.page = glyph.page;
      info.bearingX = glyph.bearingX;
      info.bearingY = glyph.bearingY;
      info.u = glyph.u;
      info.v = glyph.v;
      info.uWidth = glyph.uWidth;
      info.vHeight = glyph.vHeight;
      const bool loaded = FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0;
      if (loaded) {
        info.width = saturate(face->glyph->metrics.width);
        info.height = saturate(face->glyph->metrics.height);
      }
      if (!lineHead) {
        const float atlasWidth = (float)font->pageImages[glyph.page].width * glyph.uWidth;
        if ((float)penX + atlasWidth > (float)box.maxWidth || c == 10) ends = true;
      }
      if (!ends) {
        if (i > 0) {
          FT_Vector kerning = {0, 0};
          FT_Get_Kerning(face, FT_Get_Char_Index(face, chars[i - 1]), FT_Get_Char_Index(face, c), FT_KERNING_DEFAULT,
                         &kerning);
          info.penX = saturate((penX + (kerning.x >> 6)) * 64);
        }
        chars[i] = c;
        info.advance = loaded ? saturate(face->glyph->advance.x) : 0;
        penX = (info.penX >> 6) + (info.advance >> 6);
        if (loaded) baseline += face->glyph->advance.y >> 6;
        lineHead = false;
        ++d;
        continue;
      }
    }

    // The line ends before c.
    unsigned n = i;
    baseline -= lineHeight;
    int adjustment = 0;
    if (c != 10) rule(chars, infos, &n, face, font, &adjustment, box.top);
    drawLine(chars, infos, n, face, out, box.color);
    int64_t next = (int64_t)d + adjustment;
    // A rule may send the next line back into this one, never before its start nor past the break.
    if (next > (int64_t)d || next < (int64_t)lineStart || (next == (int64_t)lineStart && i > 0)) next = d;
    d = (unsigned)next;
    lineStart = d;
    penX = 0;
    lineHead = true;
  }
  const unsigned n = count - lineStart;
  if (alignLastLineRight[box.justification]) alignRight(chars, infos, n, face, font, box.top);
  drawLine(chars, infos, n, face, out, box.color);
}

void TextBuilder::drawLine(unsigned int* chars, CharInfo* infos, unsigned int count, FT_Face,
                           std::vector<MeshBuilder>& out, vec3f color) {
  bool refused = false;
  for (unsigned i = 0; i < count; ++i) {
    if (chars[i] == 10 || chars[i] == 13) continue;
    const CharInfo& ci = infos[i];
    if (ci.page >= out.size()) {
      refused = true;
      continue;
    }
    MeshBuilder& b = out[ci.page];
    const int base = (int)b.getVertexCount();
    const float x = (float)(ci.penX >> 6) + ci.bearingX;
    const float y = (float)(ci.penY >> 6) + ci.bearingY;
    const float w = (float)(ci.width >> 6);
    const float h = (float)(ci.height >> 6);
    b.addPoint(x, y, 0.0f);
    b.addPoint(x, y + h, 0.0f);
    b.addPoint(x + w, y, 0.0f);
    b.addPoint(x + w, y + h, 0.0f);
    b.addIndice(base, base + 2, base + 1);
    b.addIndice(base + 1, base + 2, base + 3);
    b.setTexCoords(base, ci.u, ci.v);
    b.setTexCoords(base + 1, ci.u, ci.v + ci.vHeight);
    b.setTexCoords(base + 2, ci.u + ci.uWidth, ci.v);
    b.setTexCoords(base + 3, ci.u + ci.uWidth, ci.v + ci.vHeight);
    for (int k = 0; k < 4; ++k) b.setColor(base + k, color);
  }
  if (refused) std::fprintf(stderr, "text: glyphs of a page without a mesh builder were not drawn\n");
}
