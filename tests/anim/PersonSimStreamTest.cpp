// Character bodies over real streamed character data: the body's bones and
// markers on a loaded skeleton, and the manager telling bodies their data is
// in once every mesh and texture entry is ready, for the test character and
// for the sample disc's person.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "anim/AnimTableDesc.h"
#include "anim/person/PersonSim.h"
#include "anim/person/PersonSimDesc.h"
#include "anim/person/PersonSimMgr.h"
#include "tests/anim/CharacterRig.h"

namespace person_sim_stream_test {

namespace {

// Runs character bodies against streamed character data, first a body built by hand on a loaded
// skeleton, then bodies requested from the manager. PlainPerson and AddPerson supply the body's
// descriptor, Request asks the manager for a body, and each pass of Frames updates the manager and
// then the stream layer. Record shows what the manager knows of a character's data, while Told
// shows whether a body has heard of it, so the two can be checked apart. Descriptors must be in
// the registry before Request names them.
PersonSimDesc PlainPerson() {
  PersonSimDesc d;
  std::memset(&d, 0, sizeof(d));
  d.proxyRadius = 0.4f;
  d.mode = PERSONSIMDESC_MODE_NORMAL;
  return d;
}

// A "person" record named name, as a binary descriptor file holds it.
void AddPerson(const char* name, const PersonSimDesc& d) {
  // Seven big-endian words come first: the magic, the record's name, its type, three zeros and the
  // byte count. The struct follows exactly as it lies in memory, so its fields are not
  // byte-swapped here.
  std::vector<u8> file;
  auto word = [&file](u32 v) {
    for (int i = 3; i >= 0; --i) file.push_back(u8(v >> (8 * i)));
  };
  for (u32 v : {u32(DescMgr::BINARY_MAGIC), Id(name), u32(PERSONSIMDESC_TYPE_ID), 0u, 0u, 0u, u32(sizeof(d))}) word(v);
  const u8* p = reinterpret_cast<const u8*>(&d);
  file.insert(file.end(), p, p + sizeof(d));
  DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()));
}

// Both names go in as identifiers, so the person and character descriptors must already be
// registered under them. The body is placed at the origin and belongs to the manager, whose
// Destroy in TearDown comes before the registries go.
PersonSim* Request(const char* person, const char* character) {
  PersonSimMgr::PersonSimCreateParams p;
  p.Init(0, int(Id(person)), int(Id(character)), 0, 0, 1, 0, 0, 0, nullptr, nullptr);
  const V_t at = {0, 0, 0};
  OutputCapture quiet;  // no container manager: no body container
  return PersonSimMgr::mpMgr->GetPersonSimNonPhysical(&at, 0.0f, p);
}

// Returns a pointer into the manager's own array, so a test can keep it and watch the flags change
// over later frames. It is null for a character the manager holds no record of.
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
    // The manager goes first, while the streams and descriptors its bodies use are still up.
    PersonSimMgr::Destroy();
    CharacterRig::TearDown();
  }
  void Frames(int n) {
    OutputCapture quiet;
    // Update comes before Frame, so a read the manager asks for in one pass can be served no
    // earlier than that pass's Frame, and its result is seen by the next Update.
    for (int i = 0; i < n; ++i) {
      PersonSimMgr::mpMgr->Update(1.0f / 60);
      Frame();
    }
  }
};

// Builds the body directly, without the manager, so bone and marker lookup is tested apart from
// the loading logic. The body lives on the stack and the test must call Destroy itself.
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
  // The test skeleton has no feet that the body recognises, and -1 is the index for a bone not
  // found.
  EXPECT_EQ(body.mnLeftFootBone, -1);
  EXPECT_EQ(body.mnRightFootBone, -1);
  Pose(body.mpCharacter);
  const Mtx_t* breath = body.GetMarkerMtx(PERSON_MARKER_BREATH);
  // Compares addresses: the body must hand out the character's own matrix and not a copy, so a
  // later pose shows through the same pointer.
  ASSERT_EQ(breath, &body.mpCharacter->mapMarkerMtx[0][0]);
  EXPECT_NEAR(breath->m[13], 2.0f, 1e-5f) << "on the spine, two bones up";
  // A marker kind the character lacks gives null, which callers have to check for.
  EXPECT_EQ(body.GetMarkerMtx(PERSON_MARKER_BODY), nullptr);
  body.Destroy();
}

// Two bodies share the character "hero" and so one record, which shows that both are told when it
// completes. The body on "slowtex" has a record of its own, whose failure must not hold up the
// others.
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
  // The first update has started the load, yet loaded stays 0 and the body is not told.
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

// A missing file gives an empty string, since a stream that failed to open yields no characters;
// the caller has to test for that. Without the environment variable the path is taken from the
// working directory.
std::string SampleFile(const char* relative) {
  const char* source = std::getenv("BRASH_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/disc/global/person/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample person's own descriptors and files, its mesh and texture served
// from stream files as a mission's would be.
class SamplePersonBodyTest : public StreamFilesTestOf<GLLayer> {
 protected:
  // Bodies go before the dataset and the descriptors they refer to. One more frame then runs while
  // the stream layer is still up, and the base class takes that down last.
  void TearDown() override {
    PersonSimMgr::Destroy();
    DB_Delete();
    DescMgr::Destroy();
    Frame();
    StreamFilesTestOf::TearDown();
  }
};

TEST_F(SamplePersonBodyTest, TheSamplePersonIsToldLoadedOnceItsMeshAndTextureAreReady) {
  Brashwing_SetUpLockedCache();
  Ostvale::ReverseCrc32MgrSingleton::Instance();
  const std::string mesh = SampleFile("hero.mesh"), geometry = SampleFile("hero.geometry");
  ASSERT_FALSE(mesh.empty()) << "no disc/global/person (BRASH_SOURCE_DIR)";
  // The index into files is the stream type: 1 for meshes, 2 for their geometry, 3 for textures.
  // It matches the rows of the types table below, where the same positions size the records for
  // those kinds.
  files[1][Id("hero_lod0")] = std::vector<u8>(mesh.begin(), mesh.end());
  files[2][Id("hero_geo")] = std::vector<u8>(geometry.begin(), geometry.end());
  files[3][Id("hero_skin")] = Texture();
  disc.Add("global/person/hero.wii", SampleFile("hero.wii"));
  const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {{4, 16},
                                                      {16, StreamRecordBytes(sizeof(Mesh3dStr))},
                                                      {8, StreamRecordBytes(sizeof(Mesh3dDataStr))},
                                                      {16, StreamRecordBytes(sizeof(TexRomStr))},
                                                      {4, 16},
                                                      {4, 16},
                                                      {4, 16},
                                                      {4, 16}};
  Start(types);
  DescMgr::Create(0x20000);
  PersonSimDesc_Register();
  CharacterDesc_Register();
  AnimTableDesc_Register();
  const std::string ddf = SampleFile("hero.ddf");
  {
    OutputCapture quiet;
    DescMgr::AddXML(ddf.data(), int(ddf.size()), 0);
  }
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  ASSERT_NE(DB_pDB, nullptr);
  // -1 stands for no answer yet. The callback writes the result through the user pointer, so this
  // variable must outlive the load.
  int code = -1;
  ASSERT_EQ(DB_QFile(
                10, "global/person/hero",
                [](Database*, void*, u32, void* user, int c) { *static_cast<int*>(user) = c; }, &code),
            1);
  // Stops at the first answer or after 100 frames. A load that never answers leaves -1 behind and
  // fails the assertion below instead of hanging the test.
  for (int frames = 0; frames < 100 && code == -1; ++frames) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    Frame();
  }
  ASSERT_EQ(code, DB_LOADED);
  {
    OutputCapture quiet;
    PersonSimMgr::Create();
  }
  PersonSim* hero = Request("hero_person", "hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->mnState, 0);
  // Unlike the small test skeleton, the sample one has a pelvis and both feet, so every index must
  // be a real one.
  EXPECT_GE(hero->mnPelvisBone, 0);
  EXPECT_GE(hero->mnLeftFootBone, 0);
  EXPECT_GE(hero->mnRightFootBone, 0);
  // No manager update has run since the request, so the body cannot have been told yet.
  EXPECT_FALSE(Told(hero));
  {
    OutputCapture quiet;
    for (int i = 0; i < 10 && !Record("hero")->loaded; ++i) {
      PersonSimMgr::mpMgr->Update(1.0f / 60);
      Frame();
    }
    // The loop may end as soon as the record reads loaded, so the manager gets one more pass
    // before the body is checked.
    PersonSimMgr::mpMgr->Update(1.0f / 60);
  }
  EXPECT_EQ(Record("hero")->failed, 0);
  EXPECT_EQ(Record("hero")->loaded, 1);
  EXPECT_TRUE(Told(hero));
}

}  // namespace

}  // namespace person_sim_stream_test
