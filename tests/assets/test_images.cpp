// The built pictures: every file the game loads is there, sized to the sprite it is drawn on, opaque or
// transparent where the game relies on it, and coloured like what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/assets/AssetFiles.h"

namespace {

enum Kind { TILE, SPRITE };

// Width over height of the quad each picture is stretched over.
constexpr double SQUARE = 1.0;
constexpr double WALKER = 0.25 / 0.5;
constexpr double ARM = 0.0908203125 / 0.3671875;
constexpr double ROCKET = 3.0 / 4.66796875;

struct Picture {
  const char* name;
  Kind kind;
  double aspect;
};

const Picture kPictures[] = {
    {"grass.png", TILE, SQUARE},
    {"burntGrass.png", TILE, SQUARE},
    {"tree.png", TILE, SQUARE},
    {"burntTree.png", TILE, SQUARE},
    {"launchPad.png", TILE, SQUARE},
    {"launchPadStriped.png", TILE, SQUARE},
    {"fire1.png", SPRITE, SQUARE},
    {"fire2.png", SPRITE, SQUARE},
    {"fire3.png", SPRITE, SQUARE},
    {"bonhomme.png", SPRITE, WALKER},
    {"madame.png", SPRITE, WALKER},
    {"bras.png", SPRITE, ARM},
    {"burningBonhomme1.png", SPRITE, WALKER},
    {"burningBonhomme2.png", SPRITE, WALKER},
    {"burningBonhomme3.png", SPRITE, WALKER},
    {"burningMadame1.png", SPRITE, WALKER},
    {"burningMadame2.png", SPRITE, WALKER},
    {"burningMadame3.png", SPRITE, WALKER},
    {"canadairLeft.png", SPRITE, SQUARE},
    {"canadairRight.png", SPRITE, SQUARE},
    {"canadairUp.png", SPRITE, SQUARE},
    {"canadairDown.png", SPRITE, SQUARE},
    {"rocket_1024.png", SPRITE, ROCKET},
    {"smoke.png", SPRITE, SQUARE},
    {"selector.png", SPRITE, SQUARE},
};

Rgba load(const std::string& name) {
  Rgba image = decodePng(dataPath(name));
  EXPECT_TRUE(image.ok) << name << " does not decode";
  return image;
}

struct Mean {
  double r = 0, g = 0, b = 0;
  int count = 0;
};

// Mean colour of the pixels at least half opaque.
Mean meanColour(const Rgba& image) {
  Mean m;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = image.at(x, y);
      if (p[3] < 128) continue;
      m.r += p[0];
      m.g += p[1];
      m.b += p[2];
      ++m.count;
    }
  if (m.count) {
    m.r /= m.count;
    m.g /= m.count;
    m.b /= m.count;
  }
  return m;
}

// Share of pixels whose colour or alpha differ noticeably between two pictures of the same size.
double differingShare(const Rgba& a, const Rgba& b) {
  int differing = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      int d = 0;
      for (int c = 0; c < 4; ++c) d += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
      if (d > 48) ++differing;
    }
  return double(differing) / (a.width * a.height);
}

TEST(AssetFiles, EveryFileTheGameReadsIsBuilt) {
  for (const Picture& p : kPictures) EXPECT_TRUE(fileExists(dataPath(p.name))) << p.name;
  for (const char* name : {"blackpixel.bmp", "whitepixel.png", "quad.mesh", "PatuaOne-Regular.ttf"})
    EXPECT_TRUE(fileExists(dataPath(name))) << name;
}

TEST(AssetImages, SizesMatchTheSpritesTheyAreDrawnOn) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const PngHeader h = readPngHeader(dataPath(p.name));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.bitDepth, 8);
    // Sprites need their alpha; opaque tiles may be stored as RGB.
    if (p.kind == SPRITE)
      EXPECT_EQ(h.colorType, 6) << "RGBA expected";
    else
      EXPECT_TRUE(h.colorType == 2 || h.colorType == 6) << "RGB or RGBA expected";
    // A view cell is about 61 pixels: the short side of a cell-sized picture should not be much less.
    if (p.aspect == SQUARE) {
      EXPECT_GE(h.width, 48u);
    }
    const double aspect = double(h.width) / h.height;
    // An integer-sized picture can only come within a pixel of the quad's ratio.
    EXPECT_NEAR(aspect, p.aspect, 1.0 / h.height + 1e-9);
  }
  EXPECT_EQ(readPngHeader(dataPath("rocket_1024.png")).height, 1024u);
}

TEST(AssetImages, TilesAreOpaqueAndSpritesHaveTransparentCorners) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const Rgba image = load(p.name);
    ASSERT_TRUE(image.ok);
    const int w = image.width, h = image.height;
    if (p.kind == TILE) {
      int translucent = 0;
      for (size_t i = 3; i < image.pixels.size(); i += 4) translucent += image.pixels[i] != 255;
      EXPECT_EQ(translucent, 0);
    } else {
      EXPECT_EQ(image.alpha(0, 0), 0);
      EXPECT_EQ(image.alpha(w - 1, 0), 0);
      EXPECT_EQ(image.alpha(0, h - 1), 0);
      EXPECT_EQ(image.alpha(w - 1, h - 1), 0);
    }
  }
}

TEST(AssetImages, MiddlesAreFilledOrOpenAsTheGameDrawsThem) {
  // Flames fill a burning cell's middle; a bomber is solid at its centre; the puff is dense in the middle.
  for (const char* name : {"fire1.png", "fire2.png", "fire3.png", "canadairUp.png", "canadairLeft.png", "smoke.png"}) {
    const Rgba image = load(name);
    ASSERT_TRUE(image.ok);
    EXPECT_GT(image.alpha(image.width / 2, image.height / 2), 200) << name;
  }
  // The selector is a frame: its border is solid, its whole middle see-through.
  const Rgba selector = load("selector.png");
  ASSERT_TRUE(selector.ok);
  const int s = selector.width;
  for (int y = s / 4; y < 3 * s / 4; ++y)
    for (int x = s / 4; x < 3 * s / 4; ++x) ASSERT_EQ(selector.alpha(x, y), 0) << x << "," << y;
  for (int i = s / 8; i < s - s / 8; i += s / 16) {  // the corners are rounded
    int edge = 0;                                    // strongest alpha within the outer eighth, along each side
    for (int d = 0; d < s / 8; ++d)
      edge = std::max({edge, selector.alpha(d, i), selector.alpha(s - 1 - d, i), selector.alpha(i, d),
                       selector.alpha(i, s - 1 - d)});
    EXPECT_EQ(edge, 255) << "at " << i;
  }
  // The smoke puff fades out: between its dense middle and its clear edge lie translucent pixels.
  const Rgba smoke = load("smoke.png");
  ASSERT_TRUE(smoke.ok);
  int soft = 0;
  for (int x = 0; x < smoke.width / 2; ++x) {
    const int a = smoke.alpha(x, smoke.height / 2);
    soft += a > 10 && a < 230;
  }
  EXPECT_GE(soft, 6);
  EXPECT_LT(smoke.alpha(0, smoke.height / 2), 10);
}

TEST(AssetImages, ColoursFollowTheGamePalette) {
  struct Case {
    const char* name;
    const char* what;
    bool (*fits)(const Mean&);
  } cases[] = {
      {"grass.png", "green", [](const Mean& m) { return m.g > m.r + 20 && m.g > m.b + 40; }},
      {"tree.png", "green", [](const Mean& m) { return m.g > m.r + 20 && m.g > m.b + 40; }},
      {"burntGrass.png", "dark grey",
       [](const Mean& m) { return m.r < 90 && m.g < 90 && m.b < 90 && std::fabs(m.r - m.b) < 20; }},
      {"burntTree.png", "dark grey",
       [](const Mean& m) { return m.r < 110 && m.g < 110 && m.b < 110 && std::fabs(m.r - m.b) < 20; }},
      {"launchPad.png", "not green", [](const Mean& m) { return m.g < m.r + 10; }},
      {"fire1.png", "orange to yellow", [](const Mean& m) { return m.r > 200 && m.g > 90 && m.b < 110; }},
      {"fire2.png", "orange to yellow", [](const Mean& m) { return m.r > 200 && m.g > 90 && m.b < 110; }},
      {"fire3.png", "orange to yellow", [](const Mean& m) { return m.r > 200 && m.g > 90 && m.b < 110; }},
      {"smoke.png", "light grey",
       [](const Mean& m) { return m.r > 170 && std::fabs(m.r - m.g) < 20 && std::fabs(m.r - m.b) < 25; }},
      {"burningBonhomme1.png", "fiery", [](const Mean& m) { return m.r > m.b + 60; }},
      {"burningMadame1.png", "fiery", [](const Mean& m) { return m.r > m.b + 60; }},
  };
  for (const Case& c : cases) {
    const Rgba image = load(c.name);
    ASSERT_TRUE(image.ok);
    const Mean m = meanColour(image);
    EXPECT_TRUE(c.fits(m)) << c.name << " should be " << c.what << ", mean is " << m.r << " " << m.g << " " << m.b;
  }
}

TEST(AssetImages, AnimationFramesDifferVisibly) {
  const char* sets[][3] = {{"fire1.png", "fire2.png", "fire3.png"},
                           {"burningBonhomme1.png", "burningBonhomme2.png", "burningBonhomme3.png"},
                           {"burningMadame1.png", "burningMadame2.png", "burningMadame3.png"}};
  for (const auto& set : sets) {
    const Rgba frames[3] = {load(set[0]), load(set[1]), load(set[2])};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(frames[i].ok);
      const Rgba& next = frames[(i + 1) % 3];
      EXPECT_GT(differingShare(frames[i], next), 0.04) << set[i] << " against the next frame";
    }
  }
}

TEST(AssetImages, BomberHeadingsAreOnePlaneTurned) {
  const Rgba up = load("canadairUp.png"), right = load("canadairRight.png"), down = load("canadairDown.png"),
             left = load("canadairLeft.png");
  ASSERT_TRUE(up.ok && right.ok && down.ok && left.ok);
  const int n = up.width;
  // Nose up: the wings sit forward of the middle, so the solid pixels' centre lies in the upper half.
  double sumY = 0;
  int solid = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (up.alpha(x, y) > 200) sumY += y, ++solid;
  ASSERT_GT(solid, n * n / 8);
  EXPECT_LT(sumY / solid, n / 2.0 - 1);
  // The other headings are the same plane turned a quarter, half and three quarters clockwise
  // (its shadow stays put on the ground, so only the solid pixels are compared).
  struct Turn {
    const Rgba* image;
    const char* name;
    int quarters;
  } turns[] = {{&right, "right", 1}, {&down, "down", 2}, {&left, "left", 3}};
  for (const Turn& t : turns) {
    int mismatched = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        int sx = x, sy = y;  // the pixel of `up` that lands on (x, y) after the turn
        for (int q = 0; q < t.quarters; ++q) {
          const int px = sx;
          sx = sy;
          sy = n - 1 - px;
        }
        mismatched += (t.image->alpha(x, y) > 200) != (up.alpha(sx, sy) > 200);
      }
    EXPECT_LT(mismatched, solid / 50) << t.name;
  }
}

TEST(AssetImages, PeopleStandOnTheirFeetAndCarryNoArms) {
  for (const char* name : {"bonhomme.png", "madame.png"}) {
    SCOPED_TRACE(name);
    const Rgba image = load(name);
    ASSERT_TRUE(image.ok);
    const int w = image.width, h = image.height;
    int feet = 0;
    for (int x = 0; x < w; ++x) feet += image.alpha(x, h - 1) > 128;
    EXPECT_GT(feet, w / 8) << "the figure should stand on the bottom edge";
    // The arms are drawn separately from the shoulders (a quarter of the width from each side, at about
    // two thirds of the height): beside the torso, from the shoulders to the hips, there is nothing.
    for (int y = h * 11 / 32; y < h / 2; ++y)
      for (int x = 0; x < w / 6; ++x) {
        EXPECT_EQ(image.alpha(x, y), 0) << x << "," << y;
        EXPECT_EQ(image.alpha(w - 1 - x, y), 0) << w - 1 - x << "," << y;
      }
    // The body does reach the shoulders.
    EXPECT_EQ(image.alpha(w / 4 + 1, h * 3 / 8), 255);
    EXPECT_EQ(image.alpha(w * 3 / 4 - 2, h * 3 / 8), 255);
  }
  // The arm hangs from its shoulder, 87.5% of its height up, down to a hand at the bottom.
  const Rgba arm = load("bras.png");
  ASSERT_TRUE(arm.ok);
  EXPECT_EQ(arm.alpha(arm.width / 2, arm.height / 8), 255);
  EXPECT_EQ(arm.alpha(arm.width / 2, arm.height / 2), 255);
  EXPECT_EQ(arm.alpha(arm.width / 2, arm.height - 3), 255);
}

TEST(AssetImages, RocketStandsNoseUpWithALightPanelForTheCount) {
  const Rgba rocket = load("rocket_1024.png");
  ASSERT_TRUE(rocket.ok);
  const int w = rocket.width, h = rocket.height;
  int base = 0;
  for (int x = 0; x < w; ++x) base += rocket.alpha(x, h - 1) > 128;
  EXPECT_GT(base, w / 8) << "the rocket should stand on its bottom edge";
  // The nose: the topmost solid pixels are near the top and in the middle.
  int top = -1, left = w, right = -1;
  for (int y = 0; y < h && top < 0; ++y)
    for (int x = 0; x < w; ++x)
      if (rocket.alpha(x, y) > 128) {
        top = y;
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(top, 0);
  EXPECT_LT(top, h / 20);
  EXPECT_NEAR((left + right) / 2.0, w / 2.0, w / 20.0);
  // The saved count is printed in black from half a unit left of the rocket's axis, its 30-pixel digits
  // (1/64 unit per pixel) standing on a baseline about 2.48 units above the base of the rocket (3 units
  // wide, 4.668 high): up to four digits must find the body light and opaque there.
  const double unit = w / 3.0;
  for (double up = 2.4; up <= 2.9; up += 0.05)
    for (double across = -0.5; across <= 0.6; across += 0.1) {
      const int x = int(w / 2.0 + across * unit), y = int(h - 1 - up * unit);
      const unsigned char* p = rocket.at(x, y);
      EXPECT_TRUE(p[3] == 255 && p[0] > 170 && p[1] > 170 && p[2] > 170)
          << "dark or clear at " << across << "," << up << " units";
    }
}

}  // namespace
