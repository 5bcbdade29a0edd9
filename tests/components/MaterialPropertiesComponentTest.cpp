// The material table: the record a value reaches, the property types of a
// material, its own block, and where an entity's table comes from.
#include <gtest/gtest.h>

#include "components/MaterialPropertiesComponent.h"
#include "components/SurfaceComponents.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Records (m, t, 0, five), (m, t, 10, seven), (m, t, 10, nine), (m, t2, 0,
// x), (m, t1, 0, y), (m, t2, 5, z), (other, t, 0, w).
const char* kMaterialXml = R"(<archetypes name="materials">
  <archetype name="table">
    <component name="m" type="materialproperties">
      <multilist name="materialproperties" numlists="4" numitems="7">
        <mllist type="crc32"><mlitem value="m"/><mlitem value="m"/><mlitem value="m"/><mlitem value="m"/>
          <mlitem value="m"/><mlitem value="m"/><mlitem value="other"/></mllist>
        <mllist type="crc32"><mlitem value="t"/><mlitem value="t"/><mlitem value="t"/><mlitem value="t2"/>
          <mlitem value="t1"/><mlitem value="t2"/><mlitem value="t"/></mllist>
        <mllist type="float"><mlitem value="0"/><mlitem value="10"/><mlitem value="10"/><mlitem value="0"/>
          <mlitem value="0"/><mlitem value="5"/><mlitem value="0"/></mllist>
        <mllist type="crc32"><mlitem value="five"/><mlitem value="seven"/><mlitem value="nine"/><mlitem value="x"/>
          <mlitem value="y"/><mlitem value="z"/><mlitem value="w"/></mllist>
      </multilist>
    </component>
  </archetype>
  <archetype name="borrower"><component name="r" type="surfaceref"><crc32 name="archetypename" value="table"/></component></archetype>
  <archetype name="bare"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

// Loads the archetypes afresh for each test, with the loader's output captured. Tests make their
// own entities and release them before TearDown takes the rig down.
class MaterialsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A rig that fails to come up ends SetUp here, before archetypes are loaded into it.
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kMaterialXml);
  }
  void TearDown() override { ComponentRig_Down(); }
  static MaterialPropertiesComponent* Table(ComponentContainer* c) {
    // The cast is unchecked and relies on the lookup by TYPE_ID to give the right class; an entity
    // without a table gives null.
    return static_cast<MaterialPropertiesComponent*>(c->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)));
  }
};

}  // namespace

TEST_F(MaterialsTest, TheLargestThresholdAValueReachesAnswersTheFirstOfEqualOnes) {
  ComponentContainer* c = ComponentRig_Make("table", 0);
  MaterialPropertiesComponent* t = Table(c);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetNumRecords(), 7);
  const int m = int(RigId("m")), type = int(RigId("t"));
  struct Case {
    float value;
    int index;
    u32 attribute;
  };
  // 4 reaches the threshold 0 but not 10, so record 0 answers. 10 reaches both, as a value equal
  // to a threshold counts, and records 1 and 2 tie at 10, so the earlier one wins. 100 gives the
  // same, and -1 reaches none: index -1, attribute 0.
  const Case cases[] = {{4, 0, RigId("five")}, {10, 1, RigId("seven")}, {100, 1, RigId("seven")}, {-1, -1, 0}};
  for (const Case& k : cases) {
    EXPECT_EQ(t->GetMaterialIndex(unsigned(m), unsigned(type), k.value), k.index) << "value " << k.value;
    EXPECT_EQ(u32(t->GetMaterialAttribute(m, type, k.value)), k.attribute) << "value " << k.value;
  }
  // An unknown type gives 0 however large the value, the same answer as a value below the
  // thresholds.
  EXPECT_EQ(t->GetMaterialAttribute(m, int(RigId("none")), 100), 0);
  // The record of another material, last in the table, is found by its own key: 1 reaches its
  // threshold 0.
  EXPECT_EQ(t->GetMaterialAttribute(int(RigId("other")), type, 1), int(RigId("w")));

  int types[10] = {};
  // Six of the seven records belong to m; the seventh is the other material's.
  EXPECT_EQ(t->GetPropertyTypes(m, types, 10), 6);
  // Types come in record order and repeats are kept, so t appears three times. A caller must size
  // its array by records, not by distinct types.
  const u32 all[] = {RigId("t"), RigId("t"), RigId("t"), RigId("t2"), RigId("t1"), RigId("t2")};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(u32(types[i]), all[i]) << i;
  // Exactly as long as the limit passed below, so a third write would run past its end.
  int two[2] = {};
  EXPECT_EQ(t->GetPropertyTypes(m, two, 2), 2) << "never more than max";
  EXPECT_EQ(t->GetPropertyTypes(int(RigId("none")), types, 10), 0);
  c->Release();
}

TEST_F(MaterialsTest, InstanceRecordsGetABlockOfTheirOwnKeepingTheArchetypesTable) {
  ComponentContainer* a = ComponentRig_Make("table", 0);
  ComponentContainer* b = ComponentRig_Make("table", 0);
  // Until it gets records of its own, an instance works from the block of its archetype.
  EXPECT_FALSE(Table(a)->OwnsBlock());
  ImageBuilder records;  // a record of a key the table does not hold
  // The fields take 4 + 1 + 1 + 2 + 4 = 12 bytes. Since no parameter has this key, the load can be
  // checked for what it leaves alone.
  records.U32(RigId("unheard")).U8(2).U8(0x80).U16(12).U32(1);
  Table(a)->LoadParams(reinterpret_cast<const ComponentHeader*>(records.Data()), 0);
  EXPECT_TRUE(Table(a)->OwnsBlock());
  // The new block must start out with the archetype's records, or this lookup would find nothing.
  EXPECT_EQ(Table(a)->GetMaterialAttribute(int(RigId("m")), int(RigId("t")), 4), int(RigId("five")));
  // The second instance shows that the load did not touch what the two had shared.
  EXPECT_FALSE(Table(b)->OwnsBlock());
  a->Release();
  b->Release();
}

TEST_F(MaterialsTest, AnEntityWithoutATableBorrowsItsSurfacesOrTheDefaults) {
  ComponentContainer* own = ComponentRig_Make("table", 0);
  ComponentContainer* borrower = ComponentRig_Make("borrower", 0);
  ComponentContainer* bare = ComponentRig_Make("bare", 0);
  EXPECT_EQ(MaterialPropertiesComponent::FromComponentContainer(own), Table(own));
  MaterialPropertiesComponent* borrowed = MaterialPropertiesComponent::FromComponentContainer(borrower);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_NE(borrowed, Table(own)) << "the named archetype's single instance's";
  EXPECT_EQ(borrowed->GetContainer(), ComponentContainerMgr::GetSingleInstance(int(RigId("table"))));
  // Asked once before the rename exists, so the later answer for the same entity is known to come
  // from the rename.
  EXPECT_EQ(MaterialPropertiesComponent::FromComponentContainer(bare), nullptr) << "no default surface archetype";
  ArchetypeMgr* mgr = ArchetypeMgr::mpMgr;
  // Fills the next free slot and counts it in one step, so that looking up the default surface
  // archetype leads to the table.
  mgr->renames[mgr->numRenames++] = {DEFAULT_SURFACE_ARCHETYPE, RigId("table")};
  // The same entity now finds a table, so the earlier null was not remembered.
  MaterialPropertiesComponent* fallback = MaterialPropertiesComponent::FromComponentContainer(bare);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->GetMaterialAttribute(int(RigId("m")), int(RigId("t")), 4), int(RigId("five")));
  // The three entities made here are released; the borrowed and fallback tables belong to other
  // containers, which the test did not make.
  own->Release();
  borrower->Release();
  bare->Release();
}
