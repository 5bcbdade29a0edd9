// The character model: building, loading, levels of detail, drawing,
// capsules, textures, damage variants and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "anim/SkelBone.h"
#include "core/DynArray.h"
#include "core/MemDelay.h"
#include "tests/anim/CharacterRig.h"

namespace {

bool Aligned(const void* p, uintptr_t n) { return reinterpret_cast<uintptr_t>(p) % n == 0; }

TEST_F(CharacterRig, WithoutUseLodOnlyLevelZeroAndTheShadowSlotAreBuilt) {
  Start();
  Character* c = Make("hero");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->mapBones[0], nullptr);
  EXPECT_EQ(c->mapBones[1], nullptr);
  EXPECT_EQ(c->mapBones[3], nullptr);
  EXPECT_NE(c->mapBones[4], nullptr);
  EXPECT_EQ(c->GetShadowIndex(), 4);
  for (Mtx_t* m : {c->mapBoneMtx[0], c->mapInvMtx[0], c->mapMarkerMtx[0], c->mapBoneMtx[4]}) {
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Aligned(m, 32));
  }
  EXPECT_EQ(c->mapMarkerMtx[4], nullptr);  // the shadow skeleton has no markers
  EXPECT_TRUE(Aligned(c->mpSkinMesh, 64));
  EXPECT_EQ(c->mpTreeRoot, c->mpTransition);
  EXPECT_EQ(c->mabSelectionSet[0], 1);
  EXPECT_EQ(c->GetMesh(0), nullptr);  // nothing asked for before Loaded
  EXPECT_EQ(c->mapPositions[0], nullptr);

  {
    OutputCapture quiet;
    c->Loaded();
  }
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_EQ(c->IsLoaded(), 1);
  ASSERT_NE(c->GetMesh(0), nullptr);
  EXPECT_EQ(c->GetMesh(1), nullptr);
  EXPECT_EQ(c->GetMesh(4), nullptr);
  EXPECT_EQ(c->GetMesh(-1), nullptr);
  EXPECT_NE(c->mapSkin[0], nullptr);
  c->SetLod(2);
  EXPECT_EQ(c->mnWantedLod, 0);
  // The banks come with the first usable level-0 mesh.
  c->AllocVertexBuffer();
  for (be_V_t* bank : {c->mapPositions[0], c->mapPositions[1], c->mapNormals[0], c->mapNormals[1]}) {
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(Aligned(bank, 32));
  }
  EXPECT_EQ(c->mpSkinMesh->mpPositions, c->mapPositions[0]);
  EXPECT_EQ(c->SetUp(), 1);
  EXPECT_EQ(c->mpSkinMesh->mpPositions, nullptr);

  Character* plain = MakeLoaded("hurt");
  EXPECT_EQ(plain->GetShadowIndex(), 0);
}

TEST_F(CharacterRig, UseLodBuildsTheLevelsAndOneStreamingTextureHoldsBackEveryLevel) {
  files[3][Id("skin_x")] = Texture();
  Start();
  Character* far = MakeLoaded("far");
  EXPECT_NE(far->mapBones[1], nullptr);
  EXPECT_EQ(far->mapBones[2], nullptr);  // no such skeleton
  EXPECT_EQ(far->mapBones[3], nullptr);
  EXPECT_EQ(far->GetShadowIndex(), 0);
  EXPECT_NE(far->GetMesh(0), nullptr);
  EXPECT_NE(far->GetMesh(1), nullptr);
  EXPECT_EQ(far->GetMesh(2), nullptr);  // no such mesh
  EXPECT_NE(far->GetMesh(3), nullptr);
  EXPECT_NE(far->mpBillboardTexture, nullptr);
  far->SetLod(3);
  EXPECT_EQ(far->mnWantedLod, 3);

  // The same meshes, already in: only its skin's texture is still read.
  Character* slow = Make("slowtex");
  {
    OutputCapture quiet;
    slow->Loaded();
  }
  ASSERT_NE(slow->mapMesh[0], nullptr);
  EXPECT_NE(slow->mapMesh[0]->flags & SDE_READY, 0);
  for (int lod = 0; lod < 4; ++lod) EXPECT_EQ(slow->GetMesh(lod), nullptr) << lod;
  Frame();
  EXPECT_NE(slow->GetMesh(0), nullptr);
  EXPECT_NE(slow->GetMesh(3), nullptr);
}

TEST_F(CharacterRig, SkinsAreChosenInRangeAndABadGroupIsSkipped) {
  Start();
  struct Case {
    int skin;
    std::set<int> allowed;
  } cases[] = {{-1, {0, 1, 2}}, {5, {0}}, {1, {1}}, {2, {2}}};
  for (const Case& k : cases) {
    Character* c = Make("hero", k.skin);
    {
      OutputCapture quiet;
      c->Loaded();
    }
    EXPECT_EQ(k.allowed.count(c->mnSkin), 1u) << "asked " << k.skin << " got " << int(c->mnSkin);
    const int group = c->mnSkin == 1 ? 1 : 0;
    ASSERT_NE(c->mapTexture[group], nullptr);
    EXPECT_EQ(c->mapTexture[group]->id, c->mpDesc->skinTexture[c->mnSkin]);
    EXPECT_EQ(c->mpBillboardTexture, nullptr);  // no levels, no billboard
  }
  Character* bad = Make("badgroup");
  OutputCapture out;
  bad->Loaded();
  const std::string said = out.Take();
  EXPECT_NE(said.find("texture slot 7"), std::string::npos) << said;
  for (TexRomStr* t : bad->mapTexture) EXPECT_EQ(t, nullptr);
}

TEST_F(CharacterRig, TheBillboardFacesTheCameraOnTheBodysUpAxisUnscaled) {
  // Rows taken as they are: a tilted camera and a leaning body.
  const Mtx_t cam = {{0.6f, 0, 0.8f, 0, 0, 1, 0, 0, -0.8f, 0, 0.6f, 0, 5, 5, 5, 1}};
  const Mtx_t body = {{2, 0, 0, 0, 0.5f, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}};
  Mtx_t m;
  Character_BillboardMtx(&cam, &body, &m);
  const float expected[16] = {0.6f, 0, 0.8f, 0, 0.5f, 2, 0, 0, -1.6f, 0.4f, 1.2f, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i], expected[i]) << i;

  Start();
  Character* far = MakeLoaded("far");
  Elmvar_CamToWorldMtx = cam;
  far->mfScale = 3.0f;  // the billboard ignores the scale
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GX_SetCallLog(TRUE);
  far->Render(&body, 3);
  const GXCallLogEntry* load = Last("GXLoadPosMtxImm");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(Calls("GXCallDisplayList"), 1u);
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 4; ++col) {
      f32 v;
      std::memcpy(&v, &load->args[4 * r + col], 4);
      EXPECT_FLOAT_EQ(v, expected[4 * col + r]) << r << "," << col;
    }
  GX_SetCallLog(FALSE);
}

TEST_F(CharacterRig, LimbsWaitForEveryLimbMesh) {
  files[1].erase(Id("shield"));
  Start();
  Character* c = Make("hero");
  ASSERT_NE(c->mapLimbs[0], nullptr);
  Pose(c);
  const Mtx_t at = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  GX_SetCallLog(TRUE);
  c->RenderLimbs(&at, 0);
  EXPECT_EQ(Calls("GXCallDisplayList"), 0u);  // the sword is in, the shield never comes
  GX_SetCallLog(FALSE);
  EXPECT_EQ(c->AreLimbsLoaded(0), 0);
  EXPECT_EQ(c->mnLimbsLoaded, 0u);
  EXPECT_EQ(c->AreLimbsLoaded(4), 0);  // the shadow slot has no limbs
}

TEST_F(CharacterRig, LimbsDrawOnlyTheSelectedSetOnBonesTheSkeletonHas) {
  Start();
  Character* c = Make("hero");
  EXPECT_EQ(c->GetSelectionSetFlag(int(Id("far")), 0), 2);
  EXPECT_EQ(c->GetSelectionSetFlag(int(Id("none")), 0), 0);
  EXPECT_EQ(c->AreLimbsLoaded(0), 1);
  EXPECT_NE(c->mnLimbsLoaded & (1u << 25), 0u);
  Pose(c);
  const Mtx_t at = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  GX_SetCallLog(TRUE);
  c->RenderLimbs(&at, 0);
  EXPECT_EQ(Calls("GXCallDisplayList"), 1u);  // the sword; the one on bone 9 is left out
  c->SetLimbsSelectionSet(int(Id("far")), 0);
  EXPECT_EQ(c->mabSelectionSet[0], 2);
  GX_SetCallLog(TRUE);
  c->RenderLimbs(&at, 0);
  EXPECT_EQ(Calls("GXCallDisplayList"), 1u);  // the shield
  GX_SetCallLog(FALSE);
}

TEST_F(CharacterRig, CapsulesAreFoundByZoneAndTheFirstOneCrossedIsReported) {
  Start();
  Character* c = Make("hero");
  Pose(c);
  // Bone matrices are world matrices of the bind pose: pelvis at y 1, spine
  // at y 2, both with their third axis along z.
  V_t at;
  c->GetCapsulePosition(&at, 1);
  ExpectNear(at, V_t{0, 1, 0.5f}, "body");
  c->GetCapsulePosition(&at, 2);
  ExpectNear(at, V_t{0, 2, 1.0f}, "head: half the length plus the offset");
  at = V_t{9, 9, 9};
  c->GetCapsulePosition(&at, 4);  // its bone is not in the skeleton
  ExpectNear(at, V_t{0, 0, 0}, "arm");

  // Placed at (10, 0, 0) and turned a quarter about y; the segment runs
  // down through both the pelvis and spine capsules, the spine's nearer the
  // start. The root capsule (radius 10) comes last in the record.
  const Mtx_t place = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}};
  const V_t a{10.25f, 5, 0}, b{10.25f, -5, 0};
  float t = -1;
  int zone = -1;
  V_t normal{0, 0, 0};
  ASSERT_EQ(c->IntersectSegmentCapsules(&place, &a, &b, &t, &zone, &normal), 1);
  EXPECT_EQ(zone, 1);             // the pelvis: first in record order, though the spine is crossed first
  EXPECT_NEAR(t, 0.375f, 1e-4f);  // it crosses the pelvis axis at y 1, entering a radius above
  ExpectNear(normal, V_t{0, 1, 0}, "unit normal in world space");

  const V_t point{10, 1, 0};
  EXPECT_EQ(c->IntersectSegmentCapsules(&place, &point, &point, &t, &zone, &normal), 0);
  const V_t farA{100, 5, 0}, farB{100, -5, 0};
  EXPECT_EQ(c->IntersectSegmentCapsules(&place, &farA, &farB, &t, &zone, &normal), 0);

  EXPECT_EQ(c->GetBoneByType(SkelBone_StringToType("spine")), c->mapBoneMtx[0] + 2);
  EXPECT_EQ(c->GetBoneByType(SkelBone_StringToType("l hand")), nullptr);  // not in the skeleton
  EXPECT_EQ(c->GetBoneByType(239), nullptr);
  EXPECT_EQ(c->GetBoneByType(-1), nullptr);
}

TEST_F(CharacterRig, TexturesChangeOnlyInRangeAndBlendCopiesAPaletteSection) {
  Start();
  Character* c = MakeLoaded("hero", 0);
  ASSERT_NE(c->GetMesh(0), nullptr);
  c->AllocVertexBuffer();
  TexRomStr* before = c->mapTexture[0];
  for (int n : {0, 4, -2}) {
    c->ChangeTextureIndex(n);
    EXPECT_EQ(c->mapTexture[0], before) << n;
    EXPECT_EQ(c->mnSkin, 0) << n;
  }
  c->ChangeTextureIndex(3);  // skin_c, slot 0
  EXPECT_EQ(c->mnSkin, 2);
  ASSERT_NE(c->mapTexture[0], nullptr);
  EXPECT_EQ(c->mapTexture[0]->id, Id("skin_c"));
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(c->IsSavedTexResolved(), 1);

  TexRomStr* blush = TexRomStr::Create(Id("blush"), 0, 0);
  for (int i = 0; i < 2; ++i) Frame();
  ASSERT_NE(blush->flags & SDE_READY, 0);
  const u8* palette = reinterpret_cast<const u8*>(c->mapTexture[0]->Record()) + TEXROM_HEADER_SIZE + 64;
  struct Case {
    const char* from;
    const char* to;
    const char* section;
    int result;
  } refused[] = {{"skin_a", "blush", "cheeks", 0},    // not worn
                 {"skin_c", "nothing", "cheeks", 0},  // not loaded
                 {"skin_c", "blush", "chin", 0},      // no such section
                 {"skin_c", "skin_c", "chin", 1}};    // the same texture: nothing to do
  for (const Case& k : refused) {
    EXPECT_EQ(c->BlendTexture(Id(k.from), Id(k.to), Id(k.section)), k.result) << k.from << k.to << k.section;
    for (int i = 0; i < int(TEXROM_PALETTE_BYTES); ++i) ASSERT_EQ(palette[i], 0) << i;
  }
  EXPECT_EQ(c->BlendTexture(Id("skin_c"), Id("blush"), Id("cheeks")), 1);
  for (int half = 0; half < 2; ++half)
    for (int e = 0; e < 256; ++e) {
      const u8 want = (e == 4 || e == 5) ? 0x5A : 0;
      const int at = half * 512 + e * 2;
      EXPECT_EQ(palette[at], want) << half << " " << e;
    }
  blush->Delete(0);
}

TEST_F(CharacterRig, DamageCharactersKeepTheSkinOnlyWithTheSameSkinCount) {
  Start();
  Character* hero = MakeLoaded("hero", 2);
  Character* hurt = hero->CreateDamageCharacter();  // one skin where hero has three
  ASSERT_NE(hurt, nullptr);
  made_.push_back(hurt);
  EXPECT_EQ(hurt->mpDesc, static_cast<const CharacterDesc*>(DescMgr::FindID(int(Id("hurt")), -1)));
  EXPECT_EQ(hurt->mnSkin, 0);
  EXPECT_NE(hurt->mapMesh[0], nullptr);  // already loaded

  Character* twin = MakeLoaded("twin", 1);
  Character* copy = twin->CreateDamageCharacter();  // hero: three skins, as twin
  ASSERT_NE(copy, nullptr);
  made_.push_back(copy);
  EXPECT_EQ(copy->mnSkin, 1);

  EXPECT_EQ(Make("lost")->CreateDamageCharacter(), nullptr);
  EXPECT_EQ(Make("far")->CreateDamageCharacter(), nullptr);
}

TEST_F(CharacterRig, TeardownHandsTheVertexBanksToTheDelayedFree) {
  Start();
  Job__New(MemDelay_New, 0);
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  ASSERT_NE(MemDelay_pInstance, nullptr);
  Character* c = MakeLoaded("hero");
  c->AllocVertexBuffer();
  std::set<void*> banks = {c->mapPositions[0], c->mapPositions[1], c->mapNormals[0], c->mapNormals[1]};
  ASSERT_EQ(banks.size(), 4u);
  made_.clear();
  delete c;
  auto held = [](DynArray* list) {
    std::set<void*> out;
    for (int i = 0; i < DynArray_NumElements(list); ++i) out.insert(*static_cast<void**>(DynArray_Element(list, i)));
    return out;
  };
  auto holds = [&](DynArray* list) {
    const std::set<void*> h = held(list);
    return std::includes(h.begin(), h.end(), banks.begin(), banks.end());
  };
  EXPECT_TRUE(holds(MemDelay_pInstance->collecting));
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  EXPECT_TRUE(holds(MemDelay_pInstance->pending));  // still readable for the frame on screen
  JobLib_ExecuteUpdateJobs(1.0f / 60);
  for (void* bank : banks) EXPECT_EQ(held(MemDelay_pInstance->pending).count(bank), 0u);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(StreamMgr::FindEntry(Id("body_lod0"), 1), nullptr);
}

}  // namespace
