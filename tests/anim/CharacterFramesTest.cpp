// Golden frames of a whole figure: its billboard level, its bind pose and its
// walk, drawn in perspective.
#include <gtest/gtest.h>

#include "tests/fixtures/FigureRig.h"

namespace {

int Move(const char* name) {
  for (int i = 0; i < ANIMTABLE_MOVES; ++i)
    if (std::strcmp(AnimTable::mazMoves[i], name) == 0) return i;
  return -1;
}

class CharacterFrames : public FigureRig {};

TEST_F(CharacterFrames, TheBillboardLevelDrawsItsCardFacingTheCamera) {
  Start();
  Character* c = MakeLoaded("figure");
  ASSERT_NE(c->GetMesh(3), nullptr);
  Camera();
  // Turned away and scaled: the card still faces the camera, at full size.
  c->mfScale = 3.0f;
  const Mtx_t body = Body(70, V_t{0, -1, -4});
  c->Render(&body, 3);
  const GXFrame f = Grab();
  // One unit wide at 4 units away: 200 pixels, not three times that.
  EXPECT_TRUE(f.IsBlack(200, 240));
  EXPECT_FALSE(f.IsBlack(230, 240));
  EXPECT_FALSE(f.IsBlack(320, 240));
  ExpectGolden(f, 0x768389b52627f90aull, "character_billboard");
}

TEST_F(CharacterFrames, ASkinnedFigureAtItsBindPoseThenWalking) {
  Start();
  Character* c = MakeLoaded("figure", 0, "figuremoves");
  ASSERT_NE(c->GetMesh(0), nullptr);
  ASSERT_NE(c->mapSkin[0], nullptr);
  const Mtx_t body = Body(60, V_t{0, -1, -4});
  c->Update(&body, 1.0f / 60, 0, 0);
  Camera();
  c->Render(&body, 0);
  const GXFrame bind = Grab();
  EXPECT_TRUE(bind.IsBlack(10, 10));
  ExpectGolden(bind, 0x0bb88d8a3eb10509ull, "character_bind_pose");

  ASSERT_EQ(c->PlayAnim(Move("walkfwd"), 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  for (int frame = 0; frame < 2; ++frame) c->Update(&body, 1.0f / 60, 0, 0);
  ASSERT_EQ(c->mpMainSkelAnim->anim, DB_GetSkelAnim(Id("figure_walk")));
  Camera();
  c->Render(&body, 0);
  const GXFrame walking = Grab();
  EXPECT_FALSE(walking == bind);
  ExpectGolden(walking, 0x834a041497098cc7ull, "character_walking");
}

}  // namespace
