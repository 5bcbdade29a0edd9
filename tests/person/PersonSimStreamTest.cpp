// Character bodies over real streamed character data: the body's bones and
// markers on a loaded skeleton, and the manager telling bodies their data is
// in once every mesh and texture entry is ready, for the test character and
// for the sample disc's person.
#include <gtest/gtest.h>

#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimMgr.h"
#include "tests/anim/CharacterRig.h"

namespace person_sim_stream_test {

namespace {

PersonSimDesc PlainPerson() {
  PersonSimDesc d;
  std::memset(&d, 0, sizeof(d));
  d.proxyRadius = 0.4f;
  d.mode = PERSONSIMDESC_MODE_NORMAL;
  return d;
}

// A "person" record named name, as a binary descriptor file holds it.
void AddPerson(const char* name, const PersonSimDesc& d) {
  std::vector<u8> file;
  auto word = [&file](u32 v) {
    for (int i = 3; i >= 0; --i) file.push_back(u8(v >> (8 * i)));
  };
  for (u32 v : {u32(DescMgr::BINARY_MAGIC), Id(name), u32(PERSONSIMDESC_TYPE_ID), 0u, 0u, 0u, u32(sizeof(d))}) word(v);
  const u8* p = reinterpret_cast<const u8*>(&d);
  file.insert(file.end(), p, p + sizeof(d));
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()));
}

PersonSim* Request(const char* person, const char* character) {
  PersonSimMgr::PersonSimCreateParams p;
  p.Init(0, int(Id(person)), int(Id(character)), 0, 0, 1, 0, 0, 0, nullptr, nullptr);
  const V_t at = {0, 0, 0};
  OutputCapture quiet;  // no container manager: no body container
  return PersonSimMgr::mpMgr->GetPersonSimNonPhysical(&at, 0.0f, p);
}

const PersonCharData* Record(const char* character) {
  for (const PersonCharData& r : PersonSimMgr::mpMgr->maCharData)
    if (r.id == Id(character)) return &r;
  return nullptr;
}

// Bodies are told through Character::Loaded, which asks for the meshes.
bool Told(const PersonSim* body) { return body->mpCharacter && body->mpCharacter->mapMesh[0]; }

class PersonSimStreamTest : public CharacterRig {
 protected:
  void TearDown() override {
    PersonSimMgr::Destroy();
    CharacterRig::TearDown();
  }
  void Frames(int n) {
    OutputCapture quiet;
    for (int i = 0; i < n; ++i) {
      PersonSimMgr::mpMgr->Update(1.0f / 60);
      Frame();
    }
  }
};

TEST_F(PersonSimStreamTest, TheBodyFindsItsPelvisAndMarkersOnTheLoadedSkeleton) {
  Start();
  const auto* hero = static_cast<const CharacterDesc*>(DescMgr::FindID(int(Id("hero")), int(CHARACTERDESC_TYPE_ID)));
  ASSERT_NE(hero, nullptr);
  const PersonSimDesc d = PlainPerson();
  PersonSim body;
  const V_t at = {0, 0, 0};
  {
    OutputCapture quiet;
    body.Create(&at, 0.0f, &d, hero, 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
  }
  ASSERT_NE(body.mpCharacter, nullptr);
  EXPECT_EQ(body.mnPelvisBone, 1);
  EXPECT_EQ(body.mnLeftFootBone, -1);
  EXPECT_EQ(body.mnRightFootBone, -1);
  Pose(body.mpCharacter);
  const Mtx_t* breath = body.GetMarkerMtx(PERSON_MARKER_BREATH);
  ASSERT_EQ(breath, &body.mpCharacter->mapMarkerMtx[0][0]);
  EXPECT_NEAR(breath->m[13], 2.0f, 1e-5f) << "on the spine, two bones up";
  EXPECT_EQ(body.GetMarkerMtx(PERSON_MARKER_BODY), nullptr);
  body.Destroy();
}

TEST_F(PersonSimStreamTest, BodiesAreToldOnceTheirMeshesAndTexturesAreReadyAndNeverWhenOneIsMissing) {
  Start();
  AddPerson("walker", PlainPerson());
  {
    OutputCapture quiet;
    PersonSimMgr::Create();
  }
  PersonSim* a = Request("walker", "hero");
  PersonSim* b = Request("walker", "hero");
  PersonSim* lost = Request("walker", "slowtex");
  ASSERT_TRUE(a && b && lost);
  EXPECT_FALSE(Told(a));
  Frames(1);
  const PersonCharData* rec = Record("hero");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->notStarted, 0);
  EXPECT_EQ(rec->loaded, 0) << "the reads are queued, not served";
  EXPECT_FALSE(Told(a));
  Frames(8);
  EXPECT_EQ(rec->loaded, 1);
  EXPECT_TRUE(Told(a));
  EXPECT_TRUE(Told(b));
  // "slowtex" wears a texture no stream file has.
  EXPECT_EQ(Record("slowtex")->failed, 1);
  EXPECT_EQ(Record("slowtex")->loaded, 0);
  EXPECT_FALSE(Told(lost));
}

// The sample person's own descriptors and files.
class SamplePersonBodyTest : public SamplePersonRig {
 protected:
  void TearDown() override {
    PersonSimMgr::Destroy();
    SamplePersonRig::TearDown();
  }
};

TEST_F(SamplePersonBodyTest, TheSamplePersonIsToldLoadedOnceItsMeshAndTextureAreReady) {
  ASSERT_NO_FATAL_FAILURE(LoadSamplePerson());
  {
    OutputCapture quiet;
    PersonSimMgr::Create();
  }
  PersonSim* hero = Request("hero_person", "hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->mnState, 0);
  EXPECT_GE(hero->mnPelvisBone, 0);
  EXPECT_GE(hero->mnLeftFootBone, 0);
  EXPECT_GE(hero->mnRightFootBone, 0);
  EXPECT_FALSE(Told(hero));
  {
    OutputCapture quiet;
    for (int i = 0; i < 10 && !Record("hero")->loaded; ++i) {
      PersonSimMgr::mpMgr->Update(1.0f / 60);
      Frame();
    }
    PersonSimMgr::mpMgr->Update(1.0f / 60);
  }
  EXPECT_EQ(Record("hero")->failed, 0);
  EXPECT_EQ(Record("hero")->loaded, 1);
  EXPECT_TRUE(Told(hero));
}

}  // namespace

}  // namespace person_sim_stream_test
