// The start of a game: the one map with its edge fires, the cursors, the pseudo-random table, the reset
// of per-game state, tile rules, and the application's leading event handler.
#include <bitset>
#include <cmath>
#include <set>
#include <string>

#include "GameFixture.h"

using gametest::GameTest;

namespace {

// Row 9 at the top. '.' grass, 'T' tree, '*' tree burning, 'P' pad centre, 'S' striped pad, 'A' spawn.
const char* const START_MAP[10] = {
    "*....A.TTTTTTTTTTTTTT",  // y=9
    "*......TTTTTTTTTTTTT*",  // y=8
    "*......TTTTTTTTTTTTT*",  // y=7
    "*......TTTTTTTTTTTTT*",  // y=6
    "*......TTTTTTTTTTTTTT",  // y=5
    "*...................T",  // y=4
    "T............SSS....*",  // y=3
    "*............SPS....T",  // y=2
    "*............SSS....T",  // y=1
    "*TTTTTTTTTTTTTTTTTTTT",  // y=0
};

}  // namespace

class MapTest : public GameTest {
 protected:
  void expectStartState(const char* when) {
    SCOPED_TRACE(when);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 21; ++x) {
        char c = START_MAP[9 - y][x];
        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
        Emberfold::TileType kind = Emberfold::GRASS;
        if (c == 'T' || c == '*') kind = Emberfold::TREE;
        if (c == 'P') kind = Emberfold::LAUNCH_PAD;
        if (c == 'S') kind = Emberfold::LAUNCH_PAD_STRIPED;
        EXPECT_EQ(tile(x, y), kind);
        EXPECT_EQ(temp(x, y), c == '*' ? 1200 : -1200);
        if (c == 'A') {
          EXPECT_EQ(game->spawnCell, vec2i(x, y));
        }
        if (c == 'P') {
          EXPECT_EQ(game->targetCell, vec2i(x, y));
        }
      }
    }
    // Twenty draws of cursor A for the edge fires; B and C untouched.
    EXPECT_EQ(game->pseudoRandomIndexA, 982u);
    EXPECT_EQ(game->pseudoRandomIndexB, 965u);
    EXPECT_EQ(game->pseudoRandomIndexC, 15u);
    EXPECT_EQ(game->rocket.position, vec3f(14.0f, 0.75f, 0.0f));
    EXPECT_EQ(game->bonhommeCount, 0u);
    EXPECT_EQ(game->burningBonhommeCount, 0u);
    EXPECT_EQ(game->spawnCountdown, 18);
    EXPECT_EQ(game->savedCount, 0u);
    EXPECT_FALSE(game->gameOver);
    EXPECT_FALSE(game->launchStarted);
    EXPECT_EQ(game->pressedCell, -1);
    EXPECT_EQ(game->draggedCell, -1);
    for (const Emberfold::Canadair& c : game->canadairs) {
      EXPECT_FALSE(c.flying);
      EXPECT_EQ(c.water, 4u);
    }
    for (const Emberfold::SmokeParticle& p : game->smokeParticles) EXPECT_EQ(p.birthTime, -10000.0f);
  }
};

TEST_F(MapTest, StartMapAndCursorsAreTheSameForEveryGame) {
  expectStartState("first game");
  // Play a while (fire spreads, walkers come, a selection is made), then start again twice.
  game->selectionStart = vec2i(3, 4);
  game->selectionEnd = vec2i(5, 4);
  game->dispatchCanadair();
  for (int i = 0; i < 300; ++i) game->prepare(0.033f);
  EXPECT_GT(game->bonhommeCount, 0u);
  game->reset();
  expectStartState("second game");
  for (int i = 0; i < 50; ++i) game->prepare(0.02f);
  game->reset();
  expectStartState("third game");
  // The selection of the previous game is kept; the bomber that was flying is parked.
  EXPECT_EQ(game->selectionStart, vec2i(3, 4));
  EXPECT_EQ(game->selectionEnd, vec2i(5, 4));
}

TEST_F(MapTest, FirePhasesAreTenthsBelowThree) {
  std::set<int> seen;
  for (float phase : game->fireAnimationPhases) {
    float tenths = phase * 10.0f;
    EXPECT_NEAR(tenths, std::round(tenths), 1e-4f);
    EXPECT_GE(phase, 0.0f);
    EXPECT_LE(phase, 2.9f + 1e-6f);
    seen.insert(int(std::round(tenths)));
  }
  EXPECT_GT(seen.size(), 10u);  // random looks, not one value
}

TEST(PseudoRandomTable, FixedEntriesWrapAndMix) {
  const uint32_t first[4] = {771387560u, 901847442u, 128290984u, 600243932u};
  const uint32_t edge[20] = {4130655283u, 745678864u, 3980318183u, 822044172u, 984182920u,
                             1266919202u, 299765608u, 3149501987u, 4127986579u, 201296854u,
                             1213993842u, 994965282u, 3581640843u, 1792256432u, 3843063087u,
                             3270978093u, 3985634849u, 2897651651u, 3033042599u, 167027628u};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Emberfold::pseudoRandomSet[i], first[i]);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Emberfold::pseudoRandomSet[963 + i], edge[i]);

  uint32_t cursor = 1023;
  EXPECT_EQ(Emberfold::drawPseudoRandom(cursor), first[0]);
  EXPECT_EQ(cursor, 0u);
  cursor = 962;
  EXPECT_EQ(Emberfold::drawPseudoRandom(cursor), edge[0]);

  // Well mixed: no repeats, every bit set in roughly half the entries, remainders spread.
  std::set<uint32_t> distinct(Emberfold::pseudoRandomSet, Emberfold::pseudoRandomSet + 1024);
  EXPECT_EQ(distinct.size(), 1024u);
  for (int bit = 0; bit < 32; ++bit) {
    int ones = 0;
    for (uint32_t v : Emberfold::pseudoRandomSet) ones += (v >> bit) & 1u;
    EXPECT_GT(ones, 430) << "bit " << bit;
    EXPECT_LT(ones, 594) << "bit " << bit;
  }
  int byThree[3] = {0, 0, 0};
  for (uint32_t v : Emberfold::pseudoRandomSet) byThree[v % 3u]++;
  for (int r = 0; r < 3; ++r) EXPECT_GT(byThree[r], 290);
}

TEST_F(MapTest, TileRules) {
  using E = Emberfold;
  EXPECT_EQ(E::getBurntVersion(E::GRASS), E::BURNT_GRASS);
  EXPECT_EQ(E::getBurntVersion(E::TREE), E::BURNT_TREE);
  for (E::TileType t : {E::BURNT_GRASS, E::BURNT_TREE, E::LAUNCH_PAD, E::LAUNCH_PAD_STRIPED})
    EXPECT_EQ(E::getBurntVersion(t), t);

  struct Case {
    E::TileType kind;
    int32_t temperature;
    bool obstacle;
  } cases[] = {
      {E::GRASS, 1200, true},       {E::GRASS, 1199, false},           {E::GRASS, -2400, false},
      {E::TREE, -1200, true},       {E::BURNT_TREE, -2400, true},      {E::BURNT_GRASS, 0, false},
      {E::LAUNCH_PAD, 500, false},  {E::LAUNCH_PAD_STRIPED, 1300, true},
  };
  for (const Case& c : cases) {
    tile(6, 4) = c.kind;
    temp(6, 4) = c.temperature;
    EXPECT_EQ(game->isTileObstacle(idx(6, 4)), c.obstacle) << c.kind << " at " << c.temperature;
  }
  EXPECT_TRUE(game->isTileObstacle(210));  // beyond the map: nothing can go there
}

TEST(ClientWindowEventHandler, LeadsTheGameAndForwardsSizes) {
  auto game = std::make_unique<Emberfold>();
  EXPECT_EQ(static_cast<void*>(&game->clientWindowEventHandler), static_cast<void*>(game.get()));
  EXPECT_EQ(game->clientWindowEventHandler.application, game.get());
  // A window reaches the game through the handler, also before init.
  ClientWindowEventHandler* handler = reinterpret_cast<ClientWindowEventHandler*>(game.get());
  handler->onResize(800, 600);
  EXPECT_EQ(game->windowWidth, 800.0f);
  EXPECT_EQ(game->windowHeight, 600.0f);
  // Constructed, not started: no game yet, nothing hovered, no time.
  EXPECT_EQ(game->hoveredCell, -1);
  EXPECT_EQ(game->totalTime, 0.0f);
  EXPECT_EQ(game->bonhommeCount, 0u);
}

TEST(UnitQuad, MatchesTheQuadMeshAndPicks) {
  MeshBuilder quad;
  buildUnitQuad(quad);
  ASSERT_EQ(quad.getVertexCount(), 4u);
  ASSERT_EQ(quad.indices.size(), 6u);
  EXPECT_EQ(quad.vertexInputDesc, Mesh::POS_UV_COLOR_NORMAL);
  const float* v2 = quad.getVertex(2);
  EXPECT_EQ(v2[0], 1.0f);
  EXPECT_EQ(v2[1], 1.0f);
  EXPECT_EQ(quad.getTexCoord(3)[1], 1.0f);
  EXPECT_EQ(quad.getNormal(0)[2], 1.0f);
  float distance = 0;
  EXPECT_TRUE(quad.rayThroughMesh(vec3f(0.25f, 0.75f, 1), vec3f(0, 0, -1), vec3f(0, 0, 0), vec3f(1, 1, 1),
                                  Quaternion(), &distance));
  EXPECT_FLOAT_EQ(distance, 1.0f);
}
