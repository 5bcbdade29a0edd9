// Golden frames of a body's drawing callbacks: the figure standing over a
// floor with its blob shadow, and with its image in a mirror zone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "person/MirrorPlane.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "tests/fixtures/FigureRig.h"
#include "tests/person/DrawnBody.h"

namespace person_frames_test {

constexpr u32 kBlob = 0x0B10B001;
constexpr f32 kGround = -1.05f;

class PersonFrames : public FigureRig {
 protected:
  // A 16 x 16 black texture (in 4 x 4 tiles) whose alpha falls off from
  // the middle.
  static void MakeBlobTexture() {
    alignas(32) static u8 texels[512];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int dx = x * 2 - 15, dy = y * 2 - 15;
        u8* t = &texels[((y / 4) * 4 + x / 4) * 32 + ((y % 4) * 4 + x % 4) * 2];
        t[0] = u8(std::max(0, 220 - (dx * dx + dy * dy)));  // alpha
        t[1] = 0;                                           // intensity
      }
    glBindTexture(GL_TEXTURE_2D, kBlob);
    glTexImage2D(GL_TEXTURE_2D, 0, 0, 16, 16, 0, GX_TF_IA8, 0, texels);
  }
  // A grey floor at the ground's height, unlit; the culling stays as it was.
  static void Floor() {
    const u32 cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.45f, 0.5f, 0.45f, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3f(-5, kGround, -2);
    glVertex3f(-5, kGround, -12);
    glVertex3f(5, kGround, -2);
    glVertex3f(5, kGround, -12);
    glEnd();
    if (cull) glEnable(GL_CULL_FACE);
  }
  // The figure as a body standing 0.25 above the floor, turned a little off
  // facing the camera.
  std::unique_ptr<PersonSim> Stage(Character* c, V_t at) {
    desc_ = DrawnBody_Desc(kBlob, 1.0f, 1.4f);
    auto body = DrawnBody_Make(&desc_, at, f32(M_PI / 2) + 0.6f, kGround);
    PersonSim& b = *body;
    b.mpCharacter = c;
    b.mpMirrorZone = &zone_;
    c->Update(&b.mRenderMtx, 1.0f / 60, 0, 0);
    return body;
  }
  // Lets go of the character, which the rig deletes.
  static void Unstage(PersonSim* b) { b->mpCharacter = nullptr; }

  PersonSimDesc desc_;
  MirrorPlane zone_ = {{1, 0, 0}, {0, 0, 0}};  // the plane x = 0
};

TEST_F(PersonFrames, AFigureWithItsBlobShadowThenWithItsImageInAMirror) {
  Start();
  Character* c = MakeLoaded("figure");
  ASSERT_NE(c->GetMesh(0), nullptr);
  std::unique_ptr<PersonSim> body = Stage(c, {0, -0.8f, -5});
  MakeBlobTexture();
  Camera();
  Floor();
  PersonSim::RenderCB(body.get());
  const GXFrame shadowed = Grab();
  ExpectGolden(shadowed, 0xdcb2a1ceb930a5ddull, "person_blob_shadow");

  // Left of the mirror; the mirror bin draws first.
  body->mvPos = {-0.7f, -0.8f, -5};
  body->CalcPlayerMtx();
  c->Update(&body->mRenderMtx, 1.0f / 60, 0, 0);
  Camera();
  glEnable(GL_CULL_FACE);
  Floor();
  PersonSim::RenderMirrorCB(body.get());
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  PersonSim::RenderCB(body.get());
  const GXFrame mirrored = Grab();
  ExpectGolden(mirrored, 0xd358537609d8d8aeull, "person_mirror_image");
  Unstage(body.get());
}

TEST_F(PersonFrames, AlphaGoesToTheCharacterAndItsHair) {
  Start();
  Character* c = MakeLoaded("figure");
  Character* hair = MakeLoaded("figure");
  std::unique_ptr<PersonSim> body = Stage(c, {0, -1, -4});
  body->mpHairCharacter = hair;
  body->SetAlpha(0.25f);
  EXPECT_EQ(body->GetAlpha(), 0.25f);
  EXPECT_EQ(hair->GetAlpha(), 0.25f);
  Unstage(body.get());
  body->mpHairCharacter = nullptr;
  body->SetAlpha(0.5f);
  EXPECT_EQ(body->GetAlpha(), 1.0f);
  EXPECT_EQ(hair->GetAlpha(), 0.25f);
}

}  // namespace person_frames_test
