// TextBuilder: lays out a string of code points into glyph quads, one MeshBuilder per atlas page, with
// line breaking, French hyphenation, right alignment and justification. Glyphs come from a FontInfo atlas;
// characters it lacks are recorded in its missingGlyphs and nothing more is drawn until they are added.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "math/vec3f.h"
#include "mesh/MeshBuilder.h"
#include "text/FontInfo.h"

// One character of the line being laid out. Pen positions, advance and metric size in 1/64 pixel.
struct CharInfo {
  int32_t penX;
  int32_t penY;
  int32_t advance;
  uint32_t page;
  float bearingX;
  float bearingY;
  float u;
  float v;
  float uWidth;
  float vHeight;
  int32_t width;
  int32_t height;
};

class TextBuilder {
 public:
  // The layout request.
  struct TextBox {
    // A character whose right edge (pen x + its atlas width) would pass this ends the line.
    int32_t maxWidth = 0;
    // First baseline at top - the face's pixel size; also the width lines are aligned or justified to.
    int32_t top = 0;
    FontInfo* font = nullptr;
    vec3f color;
    // Line rule: 0 hard break, 1 hard break with a dash, 2 left alignment with word wrap and hyphenation,
    // 3 right alignment, 4 full justification.
    int32_t justification = 0;
  };

  // A line holds at most this many characters; a longer line is broken here as if it were too wide.
  static constexpr unsigned MAX_LINE = 128;
  static constexpr unsigned RULE_COUNT = 5;

  // Where the font is read from, relative to the working directory.
  static const char* const fontPath;

  // Resizes `out` to the atlas's page count (builders already there keep their contents), reads the font
  // from fontPath and lays `count` code points out into out[page]. Characters the atlas lacks go into
  // box.font->missingGlyphs (from the first one met to the end of the text, each once) and end the layout.
  // Refuses with one line on stderr, drawing nothing: a missing font file (missingGlyphs untouched), a
  // null font, a line rule outside 0..4.
  static void build(const unsigned int* text, unsigned int count, TextBox& box, std::vector<MeshBuilder>& out);
  // The same layout with a face the caller made and sized to box.font->pixelSize.
  static void buildWithFace(const unsigned int* text, unsigned int count, TextBox& box, FT_Face face,
                            std::vector<MeshBuilder>& out);

  // Two triangles per character into out[page] (layout POS_UV_COLOR_NORMAL, z = 0, normals 0); line feeds
  // and carriage returns draw nothing, nor does a character whose page has no builder.
  static void drawLine(unsigned int* chars, CharInfo* infos, unsigned int count, FT_Face face,
                       std::vector<MeshBuilder>& out, vec3f color);

  // Line rules, called when a line ends because the next character does not fit. They may change the
  // line's last characters and its length, and set the text adjustment: what is added to the text index
  // at which the next line starts (negative: characters are laid out again). Empty lines are left alone.
  using LineRule = void (*)(unsigned int* chars, CharInfo* infos, unsigned int* count, FT_Face face,
                            FontInfo* font, int* adjustment, int alignWidth);
  // Cuts where the line overflowed.
  static void justifyLineRuleConsole(unsigned int* chars, CharInfo* infos, unsigned int* count, FT_Face face,
                                     FontInfo* font, int* adjustment, int alignWidth);
  // The last character becomes '-' and starts the next line (a one-character line is only cut).
  static void justifyLineRuleConsoleDash(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                         FT_Face face, FontInfo* font, int* adjustment, int alignWidth);
  // Breaks at the last space (dropped), else hyphenates after a vowel before a consonant other than x, or
  // between doubled consonants, else cuts.
  static void justifyLineRuleLeftAlign(unsigned int* chars, CharInfo* infos, unsigned int* count, FT_Face face,
                                       FontInfo* font, int* adjustment, int alignWidth);
  // Left-align rule, then alignRight.
  static void justifyLineRuleRightAlign(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                        FT_Face face, FontInfo* font, int* adjustment, int alignWidth);
  // Left-align rule, then stretches the spaces (or, without spaces, every gap) so the line ends at
  // alignWidth.
  static void justifyLineRuleJustified(unsigned int* chars, CharInfo* infos, unsigned int* count,
                                       FT_Face face, FontInfo* font, int* adjustment, int alignWidth);
  // Moves the line so that it ends at alignWidth; a trailing space is left out and not moved.
  static void alignRight(unsigned int* chars, CharInfo* infos, unsigned int count, FT_Face face, FontInfo* font,
                         int alignWidth);

  // The rule applied at a break, and the one applied to the last line of the text (null: none), by index.
  static const LineRule lineRules[RULE_COUNT];
  static const bool alignLastLineRight[RULE_COUNT];
};

// Letter classes of the hyphenation (y and Y are vowels, c cedilla a consonant).
bool TextBuilder_isLowercaseConsonant(unsigned int c);
bool TextBuilder_isUppercaseConsonant(unsigned int c);
bool TextBuilder_isConsonant(unsigned int c);
bool TextBuilder_isLowercaseVowel(unsigned int c);
bool TextBuilder_isUppercaseVowel(unsigned int c);
bool TextBuilder_isVowel(unsigned int c);
