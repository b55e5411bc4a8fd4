// Text layout on the real font: line breaks and the five line rules, hyphenation, the missing-glyph path,
// carriage returns, newlines, the 128-character line limit, and the letter classes. Expected positions are
// computed from FreeType's advances, kerning and metrics the way the layout defines them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/text/TextTestFont.h"
#include "text/TextBuilder.h"

namespace {

// One drawn glyph rebuilt from its four mesh vertices: page index, screen rectangle, atlas
// rectangle and colour, with vertex 0 and vertex 3 taken as opposite corners.
struct Quad {
  unsigned page;
  float x, y, w, h;
  float u, v, uWidth, vHeight;
  float r, g, b;
};

// Walks every page mesh in page order, then vertex order, so quad indices follow draw order only
// when everything lands on one page; that is why several tests assert a single page first.
std::vector<Quad> quadsOf(std::vector<MeshBuilder>& out) {
  std::vector<Quad> quads;
  for (unsigned p = 0; p < out.size(); ++p) {
    MeshBuilder& b = out[p];
    // Every glyph must be a whole quad of four vertices with six indices, two triangles.
    EXPECT_EQ(b.getVertexCount() % 4, 0u);
    EXPECT_EQ(b.indices.size(), b.getVertexCount() / 4 * 6);
    // The base + 3 bound keeps a trailing partial quad from reading past the mesh even if the
    // count check above fails.
    for (unsigned base = 0; base + 3 < b.getVertexCount(); base += 4) {
      const float* p0 = b.getVertex(base);
      const float* p3 = b.getVertex(base + 3);
      const float* t0 = b.getTexCoord(base);
      const float* t3 = b.getTexCoord(base + 3);
      const float* c = b.getColor(base);
      // Width and height are the difference between corner 3 and corner 0, and uWidth and vHeight
      // likewise for the texture coordinates; colour comes from vertex 0 alone.
      quads.push_back({p, p0[0], p0[1], p3[0] - p0[0], p3[1] - p0[1], t0[0], t0[1], t3[0] - t0[0], t3[1] - t0[1],
                       c[0], c[1], c[2]});
    }
  }
  return quads;
}

// Fixture with a 50-pixel face and an atlas that starts with no glyphs, so each test adds exactly
// the characters it needs.
class LayoutTest : public ::testing::Test {
 protected:
  static constexpr unsigned SIZE = 50;
  TestFace face;
  FontInfo font{SIZE};
  int top = 500;

  void SetUp() override {
    // Tests are skipped, not failed, when no font file is present.
    if (!face.open(SIZE)) GTEST_SKIP() << "no test font (build target ef_assets or fonts-roboto-slab)";
  }

  void addGlyphs(const std::u32string& chars) {
    // Queued in missingGlyphs and rasterised at once; the tests show rasterising empties the
    // queue, since later expectations list only what was queued afterwards.
    for (char32_t c : chars) font.missingGlyphs.push_back((unsigned)c);
    ASSERT_TRUE(font.rasteriseMissingGlyphs(face.face, 4096));
  }

  // Copies the text into unsigned codes, fills a text box with the given line rule and colour, and
  // builds with the already opened face. It expects exactly one mesh per atlas page.
  std::vector<Quad> lay(const std::u32string& text, int maxWidth, int rule, vec3f color = vec3f(1, 0.5f, 0.25f)) {
    std::vector<unsigned int> codes(text.begin(), text.end());
    TextBuilder::TextBox box;
    box.maxWidth = maxWidth;
    box.top = top;
    box.font = &font;
    box.color = color;
    box.justification = rule;
    std::vector<MeshBuilder> out;
    TextBuilder::buildWithFace(codes.data(), (unsigned)codes.size(), box, face.face, out);
    EXPECT_EQ(out.size(), font.pageCount);
    return quadsOf(out);
  }

  // FreeType figures, in whole pixels.
  int advance(char32_t c) {
    FT_Load_Char(face.face, c, FT_LOAD_DEFAULT);
    // The advance is in 26.6 fixed point; shifting by 6 keeps whole pixels, for example 1472
    // becomes 23.
    return (int)(face.face->glyph->advance.x >> 6);
  }
  int kerning(char32_t a, char32_t b) {
    FT_Vector k = {0, 0};
    // The pair is looked up by glyph index in FreeType's default kerning mode; the result is also
    // 26.6 and is cut to pixels the same way.
    FT_Get_Kerning(face.face, FT_Get_Char_Index(face.face, a), FT_Get_Char_Index(face.face, b), FT_KERNING_DEFAULT,
                   &k);
    return (int)(k.x >> 6);
  }
  // The glyph's width as stored in the atlas; widthCutting uses it as the extent that must fit.
  int atlasWidth(char32_t c) { return (int)font.sizes[font.findGlyph((unsigned)c)].w; }
  int baseline(int line) { return top - (int)SIZE - line * (int)(face.face->size->metrics.height >> 6); }
  // Pen x of every character of one line laid out from 0.
  std::vector<int> pens(const std::u32string& line) {
    std::vector<int> p(line.size(), 0);
    // The first character's pen is 0; each later pen adds the previous advance and the pair's
    // kerning.
    for (size_t i = 1; i < line.size(); ++i) p[i] = p[i - 1] + advance(line[i - 1]) + kerning(line[i - 1], line[i]);
    return p;
  }

  // The quad is glyph c drawn with its pen at (penX, line's baseline).
  void expectGlyph(const Quad& q, char32_t c, int penX, int line) {
    // Texture origin and width must match the atlas entry, the position must be pen plus bearings,
    // and the size must be FreeType's metrics. vHeight is not compared.
    FontInfo::GlyphLookup g;
    ASSERT_TRUE(font.lookup((unsigned)c, &g));
    ASSERT_EQ(FT_Load_Char(face.face, c, FT_LOAD_DEFAULT), 0);
    EXPECT_FLOAT_EQ(q.u, g.u) << "char " << (unsigned)c;
    EXPECT_FLOAT_EQ(q.v, g.v) << "char " << (unsigned)c;
    EXPECT_FLOAT_EQ(q.uWidth, g.uWidth) << "char " << (unsigned)c;
    EXPECT_FLOAT_EQ(q.x, (float)penX + g.bearingX) << "char " << (unsigned)c;
    EXPECT_FLOAT_EQ(q.y, (float)baseline(line) + g.bearingY) << "char " << (unsigned)c;
    EXPECT_FLOAT_EQ(q.w, (float)(face.face->glyph->metrics.width >> 6)) << "char " << (unsigned)c;
    EXPECT_FLOAT_EQ(q.h, (float)(face.face->glyph->metrics.height >> 6)) << "char " << (unsigned)c;
  }

  // maxWidth at which character `over` of `line` is the first that does not fit.
  int widthCutting(const std::u32string& line, size_t over) {
    const std::vector<int> p = pens(line);
    // One pixel short of fitting character `over`: with p[over] = 90 and an atlas width of 25 the
    // box is 114, while the character would reach 115.
    const int width = p[over] + atlasWidth(line[over]) - 1;
    // Every earlier character must still fit, or the break would fall before `over` and the test
    // would check the wrong case.
    for (size_t i = 0; i < over; ++i) EXPECT_LE(p[i] + atlasWidth(line[i]), width) << "set-up: char " << i;
    return width;
  }
};

}  // namespace

TEST_F(LayoutTest, EmptyAtlasRecordsEveryCharacterOnceInFirstOccurrenceOrderAndDrawsNothing) {
  // Nothing is in the atlas, so every character is queued in first-seen order, the repeated 'a'
  // and 'b' only once, and no quad is made.
  std::vector<Quad> q = lay(U"abca b", 1000, 0);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(font.missingGlyphs, (std::vector<unsigned>{'a', 'b', 'c', ' '}));
  // Asked again: nothing is added twice.
  lay(U"dab", 1000, 0);
  EXPECT_EQ(font.missingGlyphs, (std::vector<unsigned>{'a', 'b', 'c', ' ', 'd'}));
}

TEST_F(LayoutTest, MissingCharacterStopsLayoutAfterTheLinesAlreadyFinished) {
  addGlyphs(U"ab ");
  // 'y' is already queued, so the 'y' in the text adds nothing, while 'x' is queued once although
  // it appears twice.
  font.missingGlyphs.push_back('y');
  // "ab" is finished when the second 'a' does not fit; the next line stops at the missing 'x'.
  const std::u32string text = U"ab abxyx";
  std::vector<Quad> q = lay(text, widthCutting(text, 3), 2);
  ASSERT_EQ(q.size(), 2u);
  expectGlyph(q[0], 'a', 0, 0);
  expectGlyph(q[1], 'b', pens(text)[1], 0);
  EXPECT_EQ(font.missingGlyphs, (std::vector<unsigned>{'y', 'x'}));
  // A newline the atlas lacks is looked up before it can end the line: nothing is drawn.
  EXPECT_TRUE(lay(U"ab\nab", 1000, 0).empty());
  EXPECT_EQ(font.missingGlyphs, (std::vector<unsigned>{'y', 'x', 10}));
}

TEST_F(LayoutTest, WordWrapDropsTheSpaceAtTheBreak) {
  addGlyphs(U"abcd ");
  ASSERT_EQ(font.pageCount, 1u);
  const std::u32string text = U"ab cd";
  // The colour passes through unchanged; it is checked on the last quad.
  std::vector<Quad> q = lay(text, widthCutting(text, 4), 2, vec3f(0.25f, 0.5f, 1));
  ASSERT_EQ(q.size(), 4u);
  const std::vector<int> p = pens(text);
  expectGlyph(q[0], 'a', 0, 0);
  expectGlyph(q[1], 'b', p[1], 0);
  expectGlyph(q[2], 'c', 0, 1);
  expectGlyph(q[3], 'd', pens(U"cd")[1], 1);
  EXPECT_FLOAT_EQ(q[3].r, 0.25f);
  EXPECT_FLOAT_EQ(q[3].g, 0.5f);
  EXPECT_FLOAT_EQ(q[3].b, 1.0f);
}

TEST_F(LayoutTest, HyphenationCutsAfterAVowelOrBetweenDoubledConsonants) {
  addGlyphs(U"abidetxs-");
  ASSERT_EQ(font.pageCount, 1u);
  struct Case {
    std::u32string text;  // the line overflows at its last character
    std::u32string first, second;
    bool hyphen;
  };
  // "abides" is cut after the vowel 'i' and gets a hyphen, "ettes" is cut between its doubled t's,
  // and "taxis" is cut with no hyphen.
  for (const Case& c : {Case{U"abides", U"abi-", U"des", true}, Case{U"ettes", U"et-", U"tes", true},
                        Case{U"taxis", U"taxi", U"s", false}}) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    std::vector<Quad> q = lay(c.text, widthCutting(c.text, c.text.size() - 1), 2);
    ASSERT_EQ(q.size(), c.first.size() + c.second.size());
    const std::vector<int> p1 = pens(c.text);
    for (size_t i = 0; i < c.first.size(); ++i) expectGlyph(q[i], c.first[i], p1[i], 0);
    const std::vector<int> p2 = pens(c.second);
    for (size_t i = 0; i < c.second.size(); ++i) expectGlyph(q[c.first.size() + i], c.second[i], p2[i], 1);
    EXPECT_EQ(c.first.back() == U'-', c.hyphen);
  }
}

TEST_F(LayoutTest, DashRuleReplacesTheLastCharacterAndNeverLoopsOnOneCharacterLines) {
  addGlyphs(U"abcdef-");
  const std::u32string text = U"abcdef";
  // Rule 1: 'e' does not fit, so 'd' gives its place to '-', which makes "abc-" and "def", seven
  // quads in all.
  std::vector<Quad> q = lay(text, widthCutting(text, 4), 1);
  ASSERT_EQ(q.size(), 7u);
  const std::vector<int> p = pens(text);
  expectGlyph(q[3], '-', p[3], 0);
  expectGlyph(q[4], 'd', 0, 1);
  // One character per line: each line is cut without a dash instead of repeating its character forever.
  q = lay(U"abc", 1, 1);
  ASSERT_EQ(q.size(), 3u);
  expectGlyph(q[0], 'a', 0, 1);  // the first line is empty: 'a' does not fit at all
  expectGlyph(q[1], 'b', 0, 2);
  expectGlyph(q[2], 'c', 0, 3);
}

TEST_F(LayoutTest, FirstCharacterWiderThanTheBoxLeavesAnEmptyFirstLine) {
  addGlyphs(U"Wa");
  std::vector<Quad> q = lay(U"Wa", 5, 2);
  ASSERT_EQ(q.size(), 2u);
  expectGlyph(q[0], 'W', 0, 1);
  expectGlyph(q[1], 'a', 0, 2);
}

TEST_F(LayoutTest, RightAlignmentEndsEveryLineAtTheTopValue) {
  addGlyphs(U"abcd ");
  top = 300;
  const std::u32string text = U"ab cd";
  // Rule 3 aligns right. Both lines are shifted in 26.6 units so that the last pen plus its
  // advance reaches 300.
  std::vector<Quad> q = lay(text, widthCutting(text, 4), 3);
  ASSERT_EQ(q.size(), 4u);
  // Each line ends (pen + advance of its last character) at x = 300.
  for (int line = 0; line < 2; ++line) {
    const std::u32string chars = line == 0 ? U"ab" : U"cd";
    const std::vector<int> p = pens(chars);
    FT_Load_Char(face.face, chars[1], FT_LOAD_DEFAULT);
    // Example: with p[1] = 28 and an advance of 1600, the width is 3392 and the shift 19200 - 3392
    // = 15808, so the first pen is 247 and the second is (1792 + 15808) >> 6 = 275.
    const long width = face.face->glyph->advance.x + p[1] * 64L;
    const long shift = 300 * 64L - width;
    expectGlyph(q[2 * line], chars[0], (int)((0 + shift) >> 6), line);
    expectGlyph(q[2 * line + 1], chars[1], (int)((p[1] * 64L + shift) >> 6), line);
  }
}

TEST_F(LayoutTest, CarriageReturnAndTheCharacterAfterItDrawNothing) {
  addGlyphs(U"abc");
  std::vector<Quad> q = lay(U"a\rbc", 1000, 0);
  ASSERT_EQ(q.size(), 2u);
  expectGlyph(q[0], 'a', 0, 0);
  // 'b' is skipped with the '\r', yet 'c''s pen adds kerning between '\r' and 'c', not between 'b'
  // and 'c'.
  expectGlyph(q[1], 'c', advance('a') + kerning('\r', 'c'), 0);
  EXPECT_EQ(lay(U"a\r", 1000, 0).size(), 1u);
  // A trailing or lone '\r' draws nothing and, as the check below shows, never makes the layout
  // look up a glyph for itself.
  EXPECT_EQ(lay(U"\r", 1000, 0).size(), 0u);
  EXPECT_TRUE(font.missingGlyphs.empty());
}

TEST_F(LayoutTest, NewlineStartsTheNextLineAndMovesThePenWithoutBeingDrawn) {
  addGlyphs(U"abcd\n");
  std::vector<Quad> q = lay(U"ab\ncd", 1000, 2);
  ASSERT_EQ(q.size(), 4u);
  expectGlyph(q[1], 'b', pens(U"ab")[1], 0);
  const int c = advance('\n');
  expectGlyph(q[2], 'c', c, 1);
  expectGlyph(q[3], 'd', c + advance('c') + kerning('c', 'd'), 1);
}

TEST_F(LayoutTest, LinesBreakAt128CharactersInsteadOfOverflowing) {
  addGlyphs(U"iab ");
  // The width never binds; only the 128-character limit breaks the 300 characters, into 128, 128
  // and 44.
  std::vector<Quad> q = lay(std::u32string(300, U'i'), 1000000, 0);
  ASSERT_EQ(q.size(), 300u);
  FontInfo::GlyphLookup i;
  ASSERT_TRUE(font.lookup('i', &i));
  int perLine[3] = {0, 0, 0};
  for (const Quad& quad : q)
    for (int line = 0; line < 3; ++line)
      if (quad.y == (float)baseline(line) + i.bearingY) ++perLine[line];
  EXPECT_EQ(perLine[0], 128);
  EXPECT_EQ(perLine[1], 128);
  EXPECT_EQ(perLine[2], 44);

  // With word wrap the break goes back to the last space: lines of 125, 125 and 48 characters.
  std::u32string words;
  for (int n = 0; n < 100; ++n) words += U"ab ";
  q = lay(words, 1000000, 2);
  // The spaces sit at indices 2, 5, …, 125, so each break drops a space: 300 - 2 = 298 quads.
  EXPECT_EQ(q.size(), 298u);
  expectGlyph(q[125], 'a', 0, 1);
  expectGlyph(q[250], 'a', 0, 2);
}

TEST_F(LayoutTest, BadRequestsAreRefusedWithoutOutput) {
  addGlyphs(U"ab");
  const unsigned text[2] = {'a', 'b'};
  TextBuilder::TextBox box;
  box.maxWidth = 1000;
  box.font = &font;
  std::vector<MeshBuilder> out;
  testing::internal::CaptureStderr();
  // Rules 5 and -1 are both refused; only the message for 5 is checked.
  for (int rule : {5, -1}) {
    box.justification = rule;
    TextBuilder::buildWithFace(text, 2, box, face.face, out);
  }
  box.justification = 0;
  // A null face, null text and a null font are each refused, and both entry points leave the
  // output vector empty.
  TextBuilder::buildWithFace(text, 2, box, nullptr, out);
  TextBuilder::buildWithFace(nullptr, 2, box, face.face, out);
  box.font = nullptr;
  TextBuilder::buildWithFace(text, 2, box, face.face, out);
  TextBuilder::build(text, 2, box, out);
  EXPECT_TRUE(out.empty());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("text: line rule 5 does not exist"), std::string::npos) << err;
  EXPECT_NE(err.find("text: no font"), std::string::npos) << err;
}

TEST_F(LayoutTest, BuildReadsTheGameFontFromTheWorkingDirectory) {
  // build opens fontPath relative to the working directory.
  if (access(TextBuilder::fontPath, R_OK) != 0) GTEST_SKIP() << "run from the build tree (data/Emberfold)";
  addGlyphs(U"Vous");
  const unsigned text[4] = {'V', 'o', 'u', 's'};
  TextBuilder::TextBox box;
  box.maxWidth = 1000;
  box.top = top;
  box.font = &font;
  std::vector<MeshBuilder> fromFile;
  TextBuilder::build(text, 4, box, fromFile);
  std::vector<MeshBuilder> fromFace;
  TextBuilder::buildWithFace(text, 4, box, face.face, fromFace);
  ASSERT_EQ(fromFile.size(), 1u);
  // Four glyphs give sixteen vertices.
  EXPECT_EQ(fromFile[0].getVertexCount(), 16u);
  // The vertices can only match byte for byte when the test face was loaded from the same file.
  if (textTestFontPath() == EF_DATA_DIR "/PatuaOne-Regular.ttf") {
    EXPECT_EQ(fromFile[0].vertexData, fromFace[0].vertexData);
  }

  // Without the font file: nothing is drawn and missingGlyphs is left alone.
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(here, nullptr);
  ASSERT_EQ(chdir("/"), 0);
  const unsigned unknown[2] = {'x', 'y'};
  std::vector<MeshBuilder> none;
  testing::internal::CaptureStderr();
  TextBuilder::build(unknown, 2, box, none);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(chdir(here), 0);
  std::free(here);
  EXPECT_NE(err.find("cannot open the font"), std::string::npos) << err;
  // Neither 'x' nor 'y' is queued when the font cannot be opened.
  EXPECT_TRUE(font.missingGlyphs.empty());
  // A failed open still leaves one mesh, with no vertices.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].getVertexCount(), 0u);
}

// The line rules on hand-made lines: every character 20 pixels wide.
namespace {

// A line made by hand: character codes, CharInfo values in 26.6 units, and a count that the line
// rules may shrink.
struct Line {
  std::vector<unsigned int> chars;
  std::vector<CharInfo> infos;
  unsigned count;
};

// Each character is advancePx wide, with pens at index * advancePx * 64; for "a b" these are 0,
// 1280 and 2560.
Line makeLine(const char* text, int advancePx = 20) {
  Line l;
  for (const char* c = text; *c; ++c) {
    l.chars.push_back((unsigned char)*c);
    CharInfo info{};
    info.penX = (int)(l.infos.size() * advancePx * 64);
    info.advance = advancePx * 64;
    info.width = advancePx * 64;
    info.height = 30 * 64;
    info.uWidth = 0.1f;
    info.vHeight = 0.1f;
    l.infos.push_back(info);
  }
  l.count = (unsigned)l.chars.size();
  return l;
}

}  // namespace

TEST_F(LayoutTest, JustificationWidensSpacesToTheAlignmentWidth) {
  // "a b c d" breaks at its last space: "a b c" is 100 pixels with two spaces; stretched to 120.
  Line l = makeLine("a b c d");
  int adjustment = 0;
  // Breaking at the last space drops " d", so the count goes from 7 to 5; "a b c" is 100 wide, and
  // each of its two spaces widens by 10 to reach 120.
  TextBuilder::justifyLineRuleJustified(l.chars.data(), l.infos.data(), &l.count, face.face, &font, &adjustment,
                                        120);
  ASSERT_EQ(l.count, 5u);
  EXPECT_EQ(adjustment, -1);
  const int expectedPen[5] = {0, 20, 50, 70, 100};
  const int expectedAdvance[5] = {20, 30, 20, 30, 20};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(l.infos[i].penX, expectedPen[i] * 64) << i;
    EXPECT_EQ(l.infos[i].advance, expectedAdvance[i] * 64) << i;
  }

  // Without spaces every gap widens: 80 -> 110 over three gaps of 10.
  Line word = makeLine("abcd");
  adjustment = 0;
  TextBuilder::justifyLineRuleJustified(word.chars.data(), word.infos.data(), &word.count, face.face, &font,
                                        &adjustment, 110);
  ASSERT_EQ(word.count, 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(word.infos[i].penX, i * 30 * 64);
    EXPECT_EQ(word.infos[i].advance, 30 * 64);
  }

  // The game's alignment width 0 never stretches.
  Line game = makeLine("a b c d");
  // adjustment is not reset here; only the positions and advances are checked.
  TextBuilder::justifyLineRuleJustified(game.chars.data(), game.infos.data(), &game.count, face.face, &font,
                                        &adjustment, 0);
  EXPECT_EQ(game.infos[4].penX, 80 * 64);
  EXPECT_EQ(game.infos[1].advance, 20 * 64);
}

TEST_F(LayoutTest, AlignRightLeavesATrailingSpaceOut) {
  Line l = makeLine("ab ");
  // With the right edge at 0, "ab", 40 wide, ends at 0, and the trailing space is neither counted
  // nor moved.
  TextBuilder::alignRight(l.chars.data(), l.infos.data(), l.count, face.face, &font, 0);
  // "ab" is 40 wide and now ends at x = 0; the space stays where it was.
  EXPECT_EQ(l.infos[0].penX, -40 * 64);
  EXPECT_EQ(l.infos[1].penX, -20 * 64);
  EXPECT_EQ(l.infos[2].penX, 40 * 64);
  Line empty = makeLine("");
  // A zero count must return without touching anything.
  TextBuilder::alignRight(empty.chars.data(), empty.infos.data(), 0, face.face, &font, 100);
}

TEST_F(LayoutTest, HyphenTheAtlasLacksIsAskedForAndDrawsNothingMeanwhile) {
  addGlyphs(U"abide");
  Line l = makeLine("abide");
  int adjustment = 0;
  // Left-align cuts "abide" after 'i' and puts '-' where 'd' was, at pen 60, with FreeType's
  // advance for '-'. Since '-' is not in the atlas, its width and uWidth are zero and it is
  // queued.
  TextBuilder::justifyLineRuleLeftAlign(l.chars.data(), l.infos.data(), &l.count, face.face, &font, &adjustment, 0);
  ASSERT_EQ(l.count, 4u);
  EXPECT_EQ(adjustment, -2);
  EXPECT_EQ(l.chars[3], (unsigned)'-');
  EXPECT_EQ(l.infos[3].width, 0);  // not the stretched 'd'
  EXPECT_EQ(l.infos[3].uWidth, 0.0f);
  EXPECT_EQ(l.infos[3].penX, 60 * 64);
  FT_Load_Char(face.face, '-', FT_LOAD_DEFAULT);
  EXPECT_EQ(l.infos[3].advance, face.face->glyph->advance.x);
  EXPECT_EQ(font.missingGlyphs, (std::vector<unsigned>{'-'}));
}

TEST(LetterClasses, FrenchVowelsAndConsonants) {
  struct Case {
    unsigned c;
    bool lowerConsonant, upperConsonant, lowerVowel, upperVowel;
  };
  // 'y' counts as a vowel, while '-', ' ', 225 and 0x10FFFF fall in no class.
  const Case cases[] = {
      {'b', true, false, false, false},  {'x', true, false, false, false},  {231, true, false, false, false},
      {'Z', false, true, false, false},  {199, false, true, false, false},  {'y', false, false, true, false},
      {'e', false, false, true, false},  {233, false, false, true, false},  {339, false, false, true, false},
      {255, false, false, true, false},  {'Y', false, false, false, true},  {201, false, false, false, true},
      {376, false, false, false, true},  {338, false, false, false, true},  {'-', false, false, false, false},
      {' ', false, false, false, false}, {225, false, false, false, false}, {0x10FFFF, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBuilder_isLowercaseConsonant(c.c), c.lowerConsonant) << c.c;
    EXPECT_EQ(TextBuilder_isUppercaseConsonant(c.c), c.upperConsonant) << c.c;
    EXPECT_EQ(TextBuilder_isLowercaseVowel(c.c), c.lowerVowel) << c.c;
    EXPECT_EQ(TextBuilder_isUppercaseVowel(c.c), c.upperVowel) << c.c;
    // The generic tests must equal the union of their lowercase and uppercase forms.
    EXPECT_EQ(TextBuilder_isConsonant(c.c), c.lowerConsonant || c.upperConsonant) << c.c;
    EXPECT_EQ(TextBuilder_isVowel(c.c), c.lowerVowel || c.upperVowel) << c.c;
  }
}
