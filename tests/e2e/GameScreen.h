// Where the game puts things in a 1280 x 720 frame and what they look like there: the pixel of a map point,
// the colour a photograph shows around it, and the colour the game's own pictures give there when blended
// as the game blends them. Shared by the tests that photograph or read back whole game frames.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/GameProcess.h"

namespace e2e {

extern const char* const kGameTitle;
constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
constexpr float kViewHeight = 11.8125f;  // the map camera's height in cells; 21 cells across
constexpr int kPatch = 3;                // half width of the patch of pixels averaged at a point
const Colour kParkedGauge{79, 152, 255};
const Colour kFlyingGauge{42, 82, 137};
const Colour kBlack{0, 0, 0};

// Frame pixel (from the top) of the map point (x, y); cell (x, y) is drawn centred on its point.
int pixelX(float x);
int pixelY(float y);
// The photograph's average over the patch around map point (x, y).
Colour seen(const Shot& shot, float x, float y);
std::string show(const Colour& c);

// The pictures the game draws, read once each from a data folder.
struct Pictures {
  explicit Pictures(std::string folder) : folder(std::move(folder)) {}
  std::string folder;
  std::map<std::string, Picture> byName;
  const Picture& operator[](const std::string& name);
};

// A sprite lying over a map rectangle, as the game places it.
struct Sprite {
  const Picture* picture;
  float left, bottom, width, height;
};
// A cell-sized sprite (tile, flame, bomber) centred on (x, y).
Sprite cellSprite(const Picture& p, float x, float y);
// What the sprites, blended in order over the black backdrop, give over the patch around map point (x, y).
Colour composite(const std::vector<Sprite>& sprites, float x, float y);

// The closest of several expected colours: its distance.
float closest(const Colour& c, const std::vector<Colour>& candidates);
// How strongly a veil of `tint` lies over `base` at `c`: the best alpha up to `most`, and how far c stays
// from that blend.
void fitVeil(const Colour& c, const Colour& base, const Colour& tint, float most, float* alpha, float* residual);

}  // namespace e2e
