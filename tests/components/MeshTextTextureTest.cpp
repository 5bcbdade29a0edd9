// Text textures on the materials of entities' meshes: applied at once to a
// loaded mesh, or once its geometry is ready; hidden by a reset; refused for
// an entity without a mesh or a material the mesh does not have.
#include <string>

#include "components/MeshComponent.h"
#include "render/GL.h"
#include "render/GLTexture.h"
#include "render/MeshTextTexture.h"
#include "render/glTextMgr.h"
#include "tests/components/MeshRig.h"

namespace mesh_text_texture_test {

namespace {

// The value of "meshname" is hashed to the id under which SetUp bakes the square, so the two
// spellings must agree. The "bare" archetype has a component but no mesh, for the refusal test.
const char* kXml =
    "<archetypes name=\"signs\"><archetype name=\"sign\"><component name=\"m\" type=\"mesh\">"
    "<crc32 name=\"meshname\" value=\"signsq\"/></component></archetype>"
    "<archetype name=\"bare\"><component name=\"p\" type=\"messageprobe\"/></archetype></archetypes>";

constexpr u32 kText = 0xBD938535;  // the first slot's texture name
constexpr u32 kColour = 0x80402010;

// Each test starts from one square whose only material is both hidden and opaque, and from a text
// manager whose slot 0 names a texture that exists.
class MeshTextTextureTest : public MeshRig {
 protected:
  MeshTextTextureTest() : MeshRig(kXml) {}
  void SetUp() override {
    MeshRig::SetUp();
    // Both text flags are set so that applying has something to clear, and 0x2 is there to show
    // that other bits survive. The material's own texture is 0x501, so finding kText in its entry
    // later proves a replacement.
    Add({RigId("signsq"), 100, 100, 50, false, false, {0x501}, MESHTEXT_HIDDEN | MESHTEXT_OPAQUE | 0x2});
    StartStreams();
    // The upload goes to whichever texture is bound, so kText is bound first and unbound
    // afterwards. At 8 by 4 texels of one byte it reads 32 bytes, just the size of texels_.
    glBindTexture(0, kText);
    glTexImage2D(0, 0, 0, 8, 4, 0, GX_TF_I8, 0, texels_);
    glBindTexture(0, 0);
    glTextMgr::mpMgr = new glTextMgr;
    glTextMgr::mpMgr->slots[0].name = kText;
  }
  void TearDown() override {
    // The fixture owns the manager. The global pointer is cleared too, or the next test would
    // start with a dangling one.
    delete glTextMgr::mpMgr;
    glTextMgr::mpMgr = nullptr;
    MeshRig::TearDown();
  }
  // Needs a loaded mesh, since it reads the geometry in place. A baked square has a single group,
  // so this is material 0 and index 1 is already out of range.
  static Mesh3dMaterial* Group(MeshComponent* m) { return Mesh3d_Data(m->GetMesh3dStr()->Mesh())->groups.get(); }
  static void ExpectApplied(MeshComponent* m) {
    Mesh3dData_Wii* data = Mesh3d_Data(m->GetMesh3dStr()->Mesh());
    EXPECT_NE(data->format.get() & MESHTEXT_FORMAT, 0u);
    Mesh3dMaterial* g = data->groups.get();
    EXPECT_EQ(g->flags.get(), 0x2);  // shown, not opaque; the rest kept
    const Mesh3dTexEntry* e = Mesh3dMaterial_Entries(g);
    EXPECT_NE(e->flags.get() & MESH3DMAT_USE_COLOUR, 0u);
    EXPECT_EQ(e->texture.ptr<TextureObject_t>(), _glTextureManager_Find(kText));
    EXPECT_EQ(e->colour.get(), kColour);
  }

  alignas(32) u8 texels_[32] = {};
};

TEST_F(MeshTextTextureTest, ALoadedMeshTakesTheTextureAtOnceAndAResetHidesTheMaterial) {
  MeshComponent* m = Loaded<MeshComponent>("sign", 11);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(MeshTextTexture_Apply(0, 11, 0, kColour));
  EXPECT_EQ(MeshTextTexture_Pending(), 0u);
  ExpectApplied(m);
  EXPECT_TRUE(MeshTextTexture_Reset(11, 0));
  // Hidden is set again but opaque does not come back: the reset does not restore the flags as
  // they were baked.
  EXPECT_EQ(Group(m)->flags.get(), MESHTEXT_HIDDEN | 0x2);
}

TEST_F(MeshTextTextureTest, AMeshStillStreamingTakesTheTextureOnceItsGeometryIsReady) {
  MeshComponent* m = Make<MeshComponent>("sign", 12);
  ASSERT_NE(m, nullptr);
  ASSERT_FALSE(m->IsLoaded());
  // Make runs no frame, so the geometry cannot have arrived. True here means accepted, and the
  // pending count tells a waiting application from a finished one.
  EXPECT_TRUE(MeshTextTexture_Apply(0, 12, 0, kColour));
  EXPECT_EQ(MeshTextTexture_Pending(), 1u);
  for (int i = 0; i < 6 && !m->IsLoaded(); ++i) Tick();
  ASSERT_TRUE(m->IsLoaded());
  EXPECT_EQ(MeshTextTexture_Pending(), 0u);
  ExpectApplied(m);
}

// An application waiting for a mesh that goes before it loads gives its
// place back: sixteen such leave room for the next.
TEST_F(MeshTextTextureTest, AMeshThatGoesWhileLoadingFreesItsWaitingPlace) {
  for (int id = 20; id < 20 + int(MESHTEXT_PENDING); ++id) {
    MeshComponent* m = Make<MeshComponent>("sign", id);
    ASSERT_TRUE(m && !m->IsLoaded());
    ASSERT_TRUE(MeshTextTexture_Apply(0, u32(id), 0, kColour));
  }
  EXPECT_EQ(MeshTextTexture_Pending(), MESHTEXT_PENDING);
  for (int id = 20; id < 20 + int(MESHTEXT_PENDING); ++id) ComponentContainerMgr::FindContainer(id)->Release();
  // One pass runs before the count is read, so the test does not depend on whether the release
  // itself or the following frame frees the places.
  Tick();
  EXPECT_EQ(MeshTextTexture_Pending(), 0u);
  MeshComponent* m = Make<MeshComponent>("sign", 40);
  ASSERT_TRUE(m && !m->IsLoaded());
  OutputCapture out;
  EXPECT_TRUE(MeshTextTexture_Apply(0, 40, 0, kColour)) << out.Take();
  for (int i = 0; i < 6 && !m->IsLoaded(); ++i) Tick();
  ASSERT_TRUE(m->IsLoaded());
  EXPECT_EQ(MeshTextTexture_Pending(), 0u);
  ExpectApplied(m);
}

TEST_F(MeshTextTextureTest, AMaterialWithoutATextureEntryIsRefusedWithItsReason) {
  MeshComponent* m = Loaded<MeshComponent>("sign", 15);
  ASSERT_NE(m, nullptr);
  // The loaded geometry is altered in memory, because the rig gives every group a texture. Index 0
  // stays valid, so the refusal comes from the missing entry and not from the index.
  Group(m)->numTextures = 0;
  OutputCapture out;
  EXPECT_FALSE(MeshTextTexture_Apply(0, 15, 0, kColour));
  EXPECT_NE(out.Take().find("material 0 of the mesh has no texture entry"), std::string::npos);
  EXPECT_EQ(Mesh3d_Data(m->GetMesh3dStr()->Mesh())->format.get() & MESHTEXT_FORMAT, 0u);
}

TEST_F(MeshTextTextureTest, NoMeshOrNoSuchMaterialChangesNothing) {
  MeshComponent* m = Loaded<MeshComponent>("sign", 13);
  ASSERT_NE(m, nullptr);
  OutputCapture out;
  ASSERT_NE(ComponentRig_Make("bare", 14), nullptr);
  // Container 14 exists without a mesh, 99 does not exist, and 13 has a mesh with material 0 only.
  EXPECT_FALSE(MeshTextTexture_Reset(14, 0));
  EXPECT_FALSE(MeshTextTexture_Apply(0, 99, 0, kColour));
  EXPECT_FALSE(MeshTextTexture_Reset(13, 1));
  EXPECT_FALSE(MeshTextTexture_Apply(0, 13, 1, kColour));
  EXPECT_EQ(Group(m)->flags.get(), MESHTEXT_HIDDEN | MESHTEXT_OPAQUE | 0x2);
  EXPECT_EQ(Mesh3d_Data(m->GetMesh3dStr()->Mesh())->format.get() & MESHTEXT_FORMAT, 0u);
  EXPECT_NE(out.Take().find("no material 1"), std::string::npos);
}

}  // namespace

}  // namespace mesh_text_texture_test
