// The line rules TextBuilder applies where a line overflows: hard break, hard break with a dash, word
// wrap with French hyphenation, right alignment and full justification. Widths are in 1/64 pixel.
#include <cstdio>
#include <algorithm>

#include "text/TextBuilder.h"

namespace {

int32_t saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// Width of a line of n >= 1 characters: from the first pen position to the end of the last advance.
int64_t lineWidth(const CharInfo* infos, unsigned n) {
  return (int64_t)infos[n - 1].advance + infos[n - 1].penX - infos[0].penX;
}

// Turns a slot into a hyphen: the hyphen's atlas rectangle and bearings, and its advance and metric size
// from FreeType; the pen position stays. An atlas without '-' is asked for it, and the slot draws nothing
// meanwhile rather than the letter it replaces.
void makeHyphen(unsigned int& c, CharInfo& info, FT_Face face, FontInfo* font) {
  c = '-';
  FontInfo::GlyphLookup glyph;
  bool drawn = false;
  if (font != nullptr && font->lookup('-', &glyph)) {
    info.page = glyph.page;
    info.u = glyph.u;
    info.v = glyph.v;
    info.uWidth = glyph.uWidth;
    info.vHeight = glyph.vHeight;
    info.bearingX = glyph.bearingX;
    info.bearingY = glyph.bearingY;
    drawn = true;
  } else if (font != nullptr) {
    if (std::find(font->missingGlyphs.begin(), font->missingGlyphs.end(), (unsigned)'-') == font->missingGlyphs.end())
      font->missingGlyphs.push_back('-');
  }
  if (face != nullptr && FT_Load_Char(face, '-', FT_LOAD_DEFAULT) == 0) {
    info.advance = saturate(face->glyph->advance.x);
    info.width = saturate(face->glyph->metrics.width);
    info.height = saturate(face->glyph->metrics.height);
  }
  if (!drawn) {
    info.uWidth = 0.0f;
    info.vHeight = 0.0f;
    info.width = 0;
    info.height = 0;
  }
}

}  // namespace

const TextBuilder::LineRule TextBuilder::lineRules[TextBuilder::RULE_COUNT] = {
    TextBuilder::justifyLineRuleConsole, TextBuilder::justifyLineRuleConsoleDash,
    TextBuilder::justifyLineRuleLeftAlign, TextBuilder::justifyLineRuleRightAlign,
    TextBuilder::justifyLineRuleJustified};
const bool TextBuilder::alignLastLineRight[TextBuilder::RULE_COUNT] = {false, false, false, true, false};

void TextBuilder::justifyLineRuleConsole(unsigned int*, CharInfo*, unsigned int*, FT_Face, FontInfo*, int*, int) {}

void TextBuilder::justifyLineRuleConsoleDash(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                             FT_Face face, FontInfo* font, int* adjustment, int) {
  // A one-character line would start the next line with the same character, again and again.
  if (*count <= 1) return;
  *adjustment = -1;
  makeHyphen(chars[*count - 1], infos[*count - 1], face, font);
}

void TextBuilder::justifyLineRuleLeftAlign(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                           FT_Face face, FontInfo* font, int* adjustment, int) {
  const unsigned n = *count;
  if (n <= 1) return;
  // Word wrap: the last space ends the line and is dropped; the next line starts after it.
  for (unsigned k = n - 1; k >= 1; --k) {
    if (chars[k] == ' ') {
      *count = k;
      *adjustment = (int)k - (int)n + 1;
      return;
    }
  }
  // Hyphenation: before a consonant that follows a vowel (never before x) or doubles the letter before it.
  // Slot 1 is never cut, so a line keeps at least two characters before its hyphen.
  for (unsigned j = n - 1; j >= 2; --j) {
    const unsigned int c = chars[j];
    const unsigned int before = chars[j - 1];
    if (!TextBuilder_isLowercaseConsonant(c)) continue;
    if ((TextBuilder_isLowercaseVowel(before) && c != 'x') || before == c) {
      makeHyphen(chars[j], infos[j], face, font);
      *count = j + 1;
      *adjustment = (int)j - (int)n;
      return;
    }
  }
}

void TextBuilder::justifyLineRuleRightAlign(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                            FT_Face face, FontInfo* font, int* adjustment, int alignWidth) {
  justifyLineRuleLeftAlign(chars, infos, count, face, font, adjustment, alignWidth);
  alignRight(chars, infos, *count, face, font, alignWidth);
}

void TextBuilder::justifyLineRuleJustified(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                           FT_Face face, FontInfo* font, int* adjustment, int alignWidth) {
  justifyLineRuleLeftAlign(chars, infos, count, face, font, adjustment, alignWidth);
  const unsigned n = *count;
  if (n == 0) return;
  const int64_t width = lineWidth(infos, n);
  const int64_t target = (int64_t)alignWidth * 64;
  if (width >= target) return;
  const int64_t extra = target - width;
  unsigned spaces = 0;
  for (unsigned i = 0; i < n; ++i)
    if (chars[i] == ' ') ++spaces;
  if (spaces > 0) {
    // Each space widens by an equal share (the remainder is dropped); what is after it moves along.
    const int64_t share = extra / spaces;
    int64_t moved = 0;
    for (unsigned i = 0; i < n; ++i) {
      infos[i].penX = saturate(infos[i].penX + moved);
      if (chars[i] == ' ') {
        infos[i].advance = saturate(infos[i].advance + share);
        moved += share;
      }
    }
  } else if (n > 1) {
    const int64_t share = extra / (n - 1);
    for (unsigned i = 0; i < n; ++i) {
      infos[i].advance = saturate(infos[i].advance + share);
      infos[i].penX = saturate(infos[i].penX + (int64_t)i * share);
    }
  }
}

void TextBuilder::alignRight(unsigned int* chars, CharInfo* infos, unsigned int count, FT_Face face, FontInfo*,
                             int alignWidth) {
  if (count == 0) return;
  // A trailing space is neither counted nor moved.
  const unsigned counted = chars[count - 1] == ' ' ? count - 1 : count;
  if (counted == 0) return;
  if (chars[counted - 1] == '-' && face != nullptr && FT_Load_Char(face, '-', FT_LOAD_RENDER) == 0)
    infos[counted - 1].advance = saturate(face->glyph->advance.x);
  const int64_t shift = (int64_t)alignWidth * 64 - lineWidth(infos, counted);
  for (unsigned i = 0; i < counted; ++i) infos[i].penX = saturate(infos[i].penX + shift);
}
