// Map points in game frames and the colours expected there (see GameScreen.h).
#include "tests/e2e/GameScreen.h"

#include <algorithm>

namespace e2e {

const char* const kGameTitle = "Emberfold Orsel & Vantic";

// Map x runs over 21 cells with cell 0 centred on x = 0, so x = -0.5 lands on pixel 0 and x = 10
// on 10.5 / 21 * 1280 = 640, the frame's middle.
int pixelX(float x) { return static_cast<int>((x + 0.5f) / 21.0f * kFrameWidth); }
// Rows count from the top, so y is flipped: y = 0 gives 720 - 0.5 / 11.8125 * 720 ≈ 689.5,
// truncated to 689.
int pixelY(float y) { return static_cast<int>(kFrameHeight - (y + 0.5f) / kViewHeight * kFrameHeight); }

Colour seen(const Shot& shot, float x, float y) { return shot.average(pixelX(x), pixelY(y), kPatch); }

std::string show(const Colour& c) {
  return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) + ")";
}

const Picture& Pictures::operator[](const std::string& name) {
  auto it = byName.find(name);
  // Each picture is read on its first request and kept; std::map nodes never move, so returned
  // references stay valid.
  if (it == byName.end()) it = byName.emplace(name, loadPicture(folder + "/" + name + ".png")).first;
  return it->second;
}

Sprite cellSprite(const Picture& p, float x, float y) { return Sprite{&p, x - 0.5f, y - 0.5f, 1.0f, 1.0f}; }

Colour composite(const std::vector<Sprite>& sprites, float x, float y) {
  // Half the patch width in map units: kPatch pixels plus half a pixel, 3.5 * 21 / 1280 ≈ 0.057
  // cells.
  const float half = (kPatch + 0.5f) * 21.0f / kFrameWidth;
  Colour c;
  for (const Sprite& s : sprites) {
    if (!s.picture->valid()) continue;
    const float u0 = (x - half - s.left) / s.width, u1 = (x + half - s.left) / s.width;
    const float v0 = (y - half - s.bottom) / s.height, v1 = (y + half - s.bottom) / s.height;
    // Sprites wholly outside the patch add nothing.
    if (u1 <= 0 || u0 >= 1 || v1 <= 0 || v0 >= 1) continue;
    Colour premultiplied;
    float alpha = 0;
    // The patch is clipped to the sprite's own 0..1 rectangle before averaging.
    s.picture->average(std::max(u0, 0.0f), std::max(v0, 0.0f), std::min(u1, 1.0f), std::min(v1, 1.0f), &premultiplied,
                       &alpha);
    // Blends the sprite over what lies beneath: its premultiplied colour plus the rest scaled by
    // one minus its coverage.
    c = Colour{c.r * (1 - alpha) + premultiplied.r, c.g * (1 - alpha) + premultiplied.g,
               c.b * (1 - alpha) + premultiplied.b};
  }
  return c;
}

float closest(const Colour& c, const std::vector<Colour>& candidates) {
  // With no candidates the result stays 1e9, beyond any tolerance.
  float best = 1e9f;
  for (const Colour& e : candidates) best = std::min(best, distance(c, e));
  return best;
}

void fitVeil(const Colour& c, const Colour& base, const Colour& tint, float most, float* alpha, float* residual) {
  *residual = 1e9f;
  // Alphas are tried in steps of 0.01 up to most, 41 tries for 0.4; the strict comparison keeps
  // the smallest alpha when two blends tie.
  for (int k = 0; k <= static_cast<int>(most * 100); ++k) {
    const float a = k / 100.0f;
    const float d = distance(c, mix(base, tint, a));
    if (d < *residual) {
      *residual = d;
      *alpha = a;
    }
  }
}

}  // namespace e2e
