// A long random game: frames of random length (0 to 0.1 s) with random presses, drags, releases and
// Space, checking after every frame that counts stay within their capacities, every position is finite,
// temperatures and bomber fields stay in range, and that removal keeps each surviving walker exactly once.
// Walkers are told apart by a tag in the fraction of their arm speed (a look only; the rules never read it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "game/Emberfold.h"
#include "platform/InputManager.h"

namespace {

bool spaceHeld = false;
bool scriptedKeys(unsigned char vk) { return vk == VK_KEY_SPACE && spaceHeld; }
unsigned fixedSeed() { return 777u; }

constexpr int TAG_SCALE = 4096;  // tags 1..4095 in steps of 1/4096 of a degree per second
int tagOf(float armSpeed) {
  float frac = armSpeed - std::floor(armSpeed);
  return static_cast<int>(std::lround(frac * TAG_SCALE)) % TAG_SCALE;
}
bool finite(vec2f v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool unitOrZero(vec2i d) { return std::abs(d.x) + std::abs(d.y) <= 1; }
bool unit(vec2i d) { return std::abs(d.x) + std::abs(d.y) == 1; }

}  // namespace

TEST(GameSoak, HundredThousandFramesOfRandomPlay) {
  // Together with the fixed-seed generator below, this makes every run play the same game, so a
  // failing frame number repeats from run to run.
  Emberfold::randomSeedSource = fixedSeed;
  // A fresh InputManager drops button and key state from earlier tests before Space is routed
  // through scriptedKeys.
  inputManager = InputManager();
  inputManager.keyHeld = scriptedKeys;
  spaceHeld = false;
  auto game = std::make_unique<Emberfold>();
  // The press range set below reaches 100 px past this 1280×720 window on every side, so some
  // presses and drags land off the map.
  game->windowWidth = 1280.0f;
  game->windowHeight = 720.0f;
  game->reset();

  // A generator separate from the game's own drives the player's moves and the frame lengths.
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<float> dtDist(0.0f, 0.1f);
  std::uniform_real_distribution<float> unit01(0.0f, 1.0f);
  std::uniform_real_distribution<float> px(-100.0f, 1380.0f), py(-100.0f, 820.0f), nudge(-40.0f, 40.0f);

  const int FRAMES = 100000;
  // Each of these tables is indexed by tag, with 4096 slots for tags 1..4095. Slot 0 stays unused
  // because tag 0 marks an untagged walker.
  std::vector<int> walkerCellBefore(TAG_SCALE, -1);  // cell index before the frame, by tag; -1 not alive
  std::vector<int> seenAfter(TAG_SCALE, -1);
  std::vector<char> burningBefore(TAG_SCALE, 0);
  std::vector<char> inUse(TAG_SCALE, 0);
  // This counter cycles through 1..4095 as it hands out tags to newcomers.
  int nextTag = 1;
  bool spaceBefore = false;
  bool launchBefore = false;
  int resets = 0, launches = 0, maxWalkers = 0, dispatchFrames = 0, identityChecks = 0;
  uint32_t maxBurning = 0;
  vec2f mouse(640, 360);

  // Each frame runs in this order: script the input, record who is alive, prepare, check ranges,
  // check identity, then tag newcomers. Tagging last means every walker carries a tag before the
  // next frame records it.
  for (int frame = 0; frame < FRAMES; ++frame) {
    // --- the player ---
    if (unit01(rng) < 0.1f)
      mouse = vec2f(px(rng), py(rng));
    else
      mouse = vec2f(mouse.x + nudge(rng), mouse.y + nudge(rng));
    inputManager.raw.mousePosition = mouse;
    // A held button is released with chance 0.15 per frame and pressed with chance 0.05, so
    // presses last several frames and the cursor drifts while held, which makes drags.
    if (inputManager.raw.mouseLeft) {
      if (unit01(rng) < 0.15f) inputManager.raw.mouseLeft = false;
    } else if (unit01(rng) < 0.05f) {
      inputManager.raw.mouseLeft = true;
    }
    // Space goes down about once per 4000 frames and stays held about 3 frames on average. Only
    // the frame of the press counts as a reset, and identity is not checked on that frame.
    if (spaceHeld) {
      if (unit01(rng) < 0.3f) spaceHeld = false;
    } else if (unit01(rng) < 1.0f / 4000.0f) {
      spaceHeld = true;
    }
    const bool resetFrame = spaceHeld && !spaceBefore;
    spaceBefore = spaceHeld;

    // --- before the frame: who is alive, where ---
    std::fill(walkerCellBefore.begin(), walkerCellBefore.end(), -1);
    std::fill(burningBefore.begin(), burningBefore.end(), 0);
    // This records the cell each tagged walker was in before the frame. A walker still at tag 0
    // overwrites slot 0, which nothing reads.
    for (uint32_t i = 0; i < game->bonhommeCount; ++i) {
      const Emberfold::Bonhomme& b = game->bonhommes[i];
      walkerCellBefore[tagOf(b.armSpeed)] = Emberfold::cellIndexOf(b.cell);
    }
    // Burning records carry the walker's arm speed times 1.5, so dividing recovers the tag. For
    // example, 90.25 becomes 135.375, which gives 90.25 again and tag 1024. Marking records that
    // already exist lets the identity check count only walkers that caught fire this frame.
    for (uint32_t i = 0; i < game->burningBonhommeCount; ++i)
      burningBefore[tagOf(game->burningBonhommes[i].armSpeed / 1.5f)] = 1;
    const uint32_t savedBefore = game->savedCount;
    const bool flyingBefore = game->canadairs[0].flying || game->canadairs[1].flying || game->canadairs[2].flying ||
                              game->canadairs[3].flying;

    // The frame length is drawn from 0 to 0.1 s, so zero-length frames also occur.
    game->prepare(dtDist(rng));

    // --- counts and ranges ---
    ASSERT_LE(game->bonhommeCount, Emberfold::MAX_BONHOMMES);
    ASSERT_LE(game->burningBonhommeCount, Emberfold::MAX_BURNING_BONHOMMES);
    ASSERT_LT(game->pseudoRandomIndexA, 1024u);
    ASSERT_LT(game->pseudoRandomIndexB, 1024u);
    ASSERT_LT(game->pseudoRandomIndexC, 1024u);
    for (int c = 0; c < Emberfold::CELL_COUNT; ++c) {
      // Temperatures must stay within -2400..1204 in every cell; the message names the cell and
      // frame.
      ASSERT_GE(game->temperatures[c], -2400) << "cell " << c << " frame " << frame;
      ASSERT_LE(game->temperatures[c], 1204) << "cell " << c << " frame " << frame;
      ASSERT_GE(game->scores[c], 0);
      ASSERT_GE(static_cast<int>(game->tiles[c]), 0);
      ASSERT_LE(static_cast<int>(game->tiles[c]), 5);
    }
    // Every bomber is checked here. Position and heading are checked only while it flies, and its
    // cell may lie up to 3 cells outside the map on each side.
    for (const Emberfold::Canadair& c : game->canadairs) {
      ASSERT_LE(c.water, 4u);
      ASSERT_LE(c.refillCounter, 249u);
      ASSERT_GE(c.stepCounter, 0);
      ASSERT_LE(c.stepCounter, 27);
      ASSERT_LE(c.targetCount, 4u);
      if (c.flying) {
        ASSERT_TRUE(unit(c.direction));
        ASSERT_GE(c.cell.x, -3);
        ASSERT_LE(c.cell.x, 23);
        ASSERT_GE(c.cell.y, -3);
        ASSERT_LE(c.cell.y, 12);
      }
    }
    ASSERT_TRUE(std::isfinite(game->rocket.position.y));
    ASSERT_TRUE(std::isfinite(game->totalTime));
    for (const Emberfold::SmokeParticle& p : game->smokeParticles) {
      ASSERT_TRUE(finite(p.position));
      ASSERT_TRUE(finite(p.velocity));
    }
    if (game->pressedCell >= 0) {
      // A marked line is straight and one cell wide.
      ASSERT_TRUE(game->selectionStart.x == game->selectionEnd.x || game->selectionStart.y == game->selectionEnd.y);
    }

    // --- walkers: drawn every frame as the renderer does, positions finite and inside the map area ---
    for (uint32_t i = 0; i < game->bonhommeCount; ++i) {
      const Emberfold::Bonhomme& b = game->bonhommes[i];
      ASSERT_TRUE(Emberfold::isOnMap(b.cell)) << "frame " << frame;
      ASSERT_TRUE(unitOrZero(b.direction));
      ASSERT_TRUE(unit(b.previousDirection));
      ASSERT_LE(std::abs(b.entry.x), 127);
      ASSERT_LE(std::abs(b.entry.y), 127);
      ASSERT_GE(b.lane, -127);
      ASSERT_GE(b.stepsThisCell, 0);
      ASSERT_LE(b.stepsThisCell, 3 * 199);
      ASSERT_GE(b.stepCounter, 0);
      // The position is computed the same way drawing does and must lie within one unit of the map
      // area, x in (-1, 21) and y in (-1, 10).
      vec2f p = game->updateBonhommePosition(i);
      ASSERT_TRUE(finite(p)) << "frame " << frame;
      ASSERT_GT(p.x, -1.0f);
      ASSERT_LT(p.x, 21.0f);
      ASSERT_GT(p.y, -1.0f);
      ASSERT_LT(p.y, 10.0f);
      ASSERT_GE(b.armAngle, 59.0f);
      ASSERT_LE(b.armAngle, 151.0f);
    }
    for (uint32_t i = 0; i < game->burningBonhommeCount; ++i) {
      const Emberfold::BurningBonhomme& b = game->burningBonhommes[i];
      ASSERT_TRUE(finite(b.position)) << "frame " << frame;
      ASSERT_TRUE(finite(b.velocity));
      ASSERT_GT(b.lifetime, 0.0f);
      ASSERT_LE(b.lifetime, 5.0f);
    }

    // --- identity: survivors exactly once; the missing ones burnt (a record carries their tag) or saved ---
    if (!resetFrame) {
      std::fill(seenAfter.begin(), seenAfter.end(), -1);
      // No survivor may appear twice or without a record from before the frame. Walkers still at
      // tag 0 were spawned this frame and are skipped.
      for (uint32_t i = 0; i < game->bonhommeCount; ++i) {
        int tag = tagOf(game->bonhommes[i].armSpeed);
        if (tag == 0) continue;  // spawned this frame
        ASSERT_NE(walkerCellBefore[tag], -1) << "a walker that did not exist, frame " << frame;
        ASSERT_EQ(seenAfter[tag], -1) << "a walker twice, frame " << frame;
        seenAfter[tag] = 1;
      }
      int burnt = 0;
      // A new burning record must belong to a walker that existed before the frame and is no
      // longer walking; its tag is marked 2 so it does not count as missing.
      for (uint32_t i = 0; i < game->burningBonhommeCount; ++i) {
        int tag = tagOf(game->burningBonhommes[i].armSpeed / 1.5f);
        if (tag == 0 || burningBefore[tag]) continue;
        ASSERT_NE(walkerCellBefore[tag], -1) << "frame " << frame;
        ASSERT_EQ(seenAfter[tag], -1) << "burnt and still walking, frame " << frame;
        seenAfter[tag] = 2;
        ++burnt;
      }
      int missing = 0;
      // A missing walker was alive before and is now neither walking nor newly burning. Its cell
      // index is split with width 21 and must lie within Manhattan distance 9 of targetCell.
      for (int tag = 1; tag < TAG_SCALE; ++tag) {
        if (walkerCellBefore[tag] == -1 || seenAfter[tag] != -1) continue;
        ++missing;
        // Not walking, not burning: saved, so it was near the pad.
        int cell = walkerCellBefore[tag];
        int distance = std::abs(cell % 21 - game->targetCell.x) + std::abs(cell / 21 - game->targetCell.y);
        ASSERT_LE(distance, 9) << "a walker lost far from the pad, frame " << frame;
      }
      // The number of missing walkers must equal the rise in savedCount. This is only checked
      // while the burning list is more than 16 below its capacity.
      if (game->burningBonhommeCount < Emberfold::MAX_BURNING_BONHOMMES - 16) {
        ASSERT_EQ(missing, static_cast<int>(game->savedCount - savedBefore)) << "frame " << frame;
      }
      ++identityChecks;
    } else {
      ++resets;
    }

    // --- tag the newcomers ---
    std::fill(inUse.begin(), inUse.end(), 0);
    // Burning records also hold their tags, so a newcomer never takes the tag of a walker that is
    // still burning.
    for (uint32_t i = 0; i < game->bonhommeCount; ++i) inUse[tagOf(game->bonhommes[i].armSpeed)] = 1;
    for (uint32_t i = 0; i < game->burningBonhommeCount; ++i)
      inUse[tagOf(game->burningBonhommes[i].armSpeed / 1.5f)] = 1;
    for (uint32_t i = 0; i < game->bonhommeCount; ++i) {
      Emberfold::Bonhomme& b = game->bonhommes[i];
      if (tagOf(b.armSpeed) != 0) continue;
      while (inUse[nextTag]) nextTag = nextTag % (TAG_SCALE - 1) + 1;
      inUse[nextTag] = 1;
      // The integer part of the arm speed is kept and the fraction is replaced by the tag. With
      // tag 3, a speed of 90 becomes 90 + 3/4096.
      b.armSpeed = std::floor(b.armSpeed) + static_cast<float>(nextTag) / TAG_SCALE;
    }

    // Only rising edges of launchStarted are counted, so a launch that lasts several frames counts
    // once.
    if (game->launchStarted && !launchBefore) ++launches;
    launchBefore = game->launchStarted;
    // A dispatch is counted when bomber 0 or 1 starts flying on a frame that began with none of
    // the four bombers in the air.
    if (!flyingBefore && (game->canadairs[0].flying || game->canadairs[1].flying)) ++dispatchFrames;
    if (static_cast<int>(game->bonhommeCount) > maxWalkers) maxWalkers = static_cast<int>(game->bonhommeCount);
    if (game->burningBonhommeCount > maxBurning) maxBurning = game->burningBonhommeCount;
  }

  // The run covered what it is meant to: new games, launches, flights, crowds and fires.
  EXPECT_GT(resets, 5);
  EXPECT_GT(launches, 2);
  EXPECT_GT(dispatchFrames, 100);
  EXPECT_GT(maxWalkers, 20);
  EXPECT_GT(maxBurning, 5u);
  EXPECT_GT(identityChecks, FRAMES / 2);
  std::printf("soak: %d resets, %d launches, %d dispatch frames, up to %d walkers and %u burning\n", resets,
              launches, dispatchFrames, maxWalkers, maxBurning);
}
