// libFuzzer target: TextBuilder::buildWithFace over arbitrary code points (UTF-8, or raw 32-bit values),
// box sizes and line rules, on an atlas of the game font holding Latin letters, digits and punctuation.
// Checks that every quad is whole, indexes its own builder and that missing characters are each listed once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/TextBuilder.h"

namespace {

struct Atlas {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontInfo withHyphen{50};
  FontInfo withoutHyphen{50};

  Atlas() {
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, EF_FONT_PATH, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 50, 0) != 0) {
      std::fprintf(stderr, "fuzz_text_layout: cannot open %s\n", EF_FONT_PATH);
      std::abort();
    }
    for (unsigned c = 32; c < 127; ++c) {
      withHyphen.missingGlyphs.push_back(c);
      if (c != '-') withoutHyphen.missingGlyphs.push_back(c);
    }
    for (unsigned c : {10u, 199u, 201u, 224u, 231u, 232u, 233u, 234u, 339u}) {
      withHyphen.missingGlyphs.push_back(c);
      withoutHyphen.missingGlyphs.push_back(c);
    }
    if (!withHyphen.rasteriseMissingGlyphs(face, 4096) || !withoutHyphen.rasteriseMissingGlyphs(face, 4096))
      std::abort();
  }
};

// UTF-8 with every byte that does not start a well-formed sequence taken as its own value.
std::vector<unsigned> decodeUtf8(const uint8_t* p, size_t n) {
  std::vector<unsigned> out;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    const unsigned len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    unsigned c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (unsigned k = 1; ok && k < len; ++k) {
      ok = (p[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (p[i + k] & 0x3Fu);
    }
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Atlas atlas;
  if (size < 6) return 0;
  // Header: maxWidth and top (signed 16-bit), line rule (signed byte), flags.
  int16_t maxWidth, top;
  std::memcpy(&maxWidth, data, 2);
  std::memcpy(&top, data + 2, 2);
  const int rule = (int8_t)data[4];
  const uint8_t flags = data[5];
  data += 6;
  size -= 6;

  std::vector<unsigned> text;
  if (flags & 1) {
    text.resize(size / 4);
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 4);
  } else {
    text = decodeUtf8(data, size);
  }

  FontInfo& font = (flags & 2) ? atlas.withoutHyphen : atlas.withHyphen;
  font.missingGlyphs.clear();
  TextBuilder::TextBox box;
  box.maxWidth = maxWidth;
  box.top = top;
  box.font = &font;
  box.color = vec3f(1, 1, 1);
  box.justification = rule;
  std::vector<MeshBuilder> out;
  TextBuilder::buildWithFace(text.data(), (unsigned)text.size(), box, atlas.face, out);

  for (MeshBuilder& b : out) {
    const unsigned vertices = b.getVertexCount();
    if (vertices % 4 != 0 || b.indices.size() != vertices / 4 * 6) std::abort();
    for (unsigned index : b.indices)
      if (index >= vertices) std::abort();
  }
  for (size_t i = 0; i < font.missingGlyphs.size(); ++i) {
    if (font.findGlyph(font.missingGlyphs[i]) >= 0) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (font.missingGlyphs[j] == font.missingGlyphs[i]) std::abort();
  }
  font.missingGlyphs.clear();
  return 0;
}
