/*
 * Looks up attributes in a table of records keyed by material, property type and threshold. The
 * constructor starts from the archetype's block and LoadParams may give the component a block of
 * its own; the queries read whichever one params_ holds. They walk the list by its count and fetch
 * entries through Record. Code that has just a container gets its table from
 * FromComponentContainer, which falls back to a surface archetype's table.
 */
#include "components/MaterialPropertiesComponent.h"

#include "components/SurfaceComponents.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aMaterialPropertiesComponentStructDesc[1] = {
    {0xF2C18A3A, COMPTYPE_MULTILIST, 0, 0, nullptr, sizeof(MaterialPropertiesRecord), false, NameKind::Nothing},  // "materialproperties"
};
// clang-format on

// Never updated: the table only answers questions.
class MaterialPropertiesComponentFactory final : public ComponentFactoryOf<MaterialPropertiesComponent> {
 public:
  static inline MaterialPropertiesComponentFactory* mpFactory = nullptr;
  MaterialPropertiesComponentFactory() { mpFactory = this; }
  void Update(float, int) override {}
};
MaterialPropertiesComponentFactory gMaterialPropertiesComponentFactory;

MaterialPropertiesComponent::MaterialPropertiesComponent(int name, ComponentContainer* owner, void* defaults)
    : Component(name, owner), ownsBlock_(0) {
  ComponentParams_Init(&params_, defaults, sizeof(MaterialPropertiesParams));
}

MaterialPropertiesComponent::~MaterialPropertiesComponent() { ComponentParams_Free(&params_); }

void MaterialPropertiesComponent::LoadParams(const ComponentHeader* records, int) {
  // Without a block of its own the records must not reach the archetype's.
  if (!ComponentParams_Load(&params_, records, aMaterialPropertiesComponentStructDesc, STRUCT_DESC_COUNT)) {
    OSReport("MaterialPropertiesComponent::LoadParams - Error, no memory for the parameters of 0x%08X\n", GetName());
    return;
  }
  // Reached only after a successful load, so OwnsBlock() stays false for a component whose load
  // failed.
  ownsBlock_ = 1;
}

// A missing block and a null list both count as zero records, which keeps the query loops from
// calling Record on a table that is not there.
int MaterialPropertiesComponent::GetNumRecords() const {
  if (!params_.block) return 0;
  const auto* block = reinterpret_cast<const MaterialPropertiesParams*>(params_.block);
  const ComponentListHeader* list = block->records.get();
  return list ? int(list->numItems.get()) : 0;
}

// The records lie right behind the list header, so one header past its start is record 0. Nothing
// is checked here: i must be below GetNumRecords(), which also proves that block and list exist.
const MaterialPropertiesRecord* MaterialPropertiesComponent::Record(int i) const {
  const auto* block = reinterpret_cast<const MaterialPropertiesParams*>(params_.block);
  return reinterpret_cast<const MaterialPropertiesRecord*>(block->records.get() + 1) + i;
}

// Scans the whole list, so the records need no order. With matching thresholds 0, 5 and 10, a
// value of 7 picks the record of 5 and a value of -1 picks none.
int MaterialPropertiesComponent::GetMaterialIndex(unsigned material, unsigned propertyType, float value) const {
  int best = -1;
  const int n = GetNumRecords();
  for (int i = 0; i < n; ++i) {
    const MaterialPropertiesRecord* r = Record(i);
    if (r->material.get() != material || r->propertyType.get() != propertyType) continue;
    const f32 threshold = r->threshold.get();
    // The negated test also skips the record when either number is NaN.
    if (!(threshold <= value)) continue;
    if (best < 0 || threshold > Record(best)->threshold.get()) best = i;
  }
  return best;
}

int MaterialPropertiesComponent::GetMaterialAttribute(int material, int propertyType, float value) const {
  const int i = GetMaterialIndex(unsigned(material), unsigned(propertyType), value);
  // A 0 may also be a found record's own attribute; GetMaterialIndex tells the two apart.
  return i < 0 ? 0 : Record(i)->attribute.get();
}

int MaterialPropertiesComponent::GetPropertyTypes(int material, int* types, int max) const {
  int written = 0;
  const int n = GetNumRecords();
  for (int i = 0; i < n && written < max; ++i) {
    const MaterialPropertiesRecord* r = Record(i);
    if (r->material.get() == u32(material)) types[written++] = int(r->propertyType.get());
  }
  return written;
}

namespace {

MaterialPropertiesComponent* TableOf(ComponentContainer* c) {
  return c ? static_cast<MaterialPropertiesComponent*>(c->GetComponentByType(int(MaterialPropertiesComponent::TYPE_ID)))
           : nullptr;
}

}  // namespace

MaterialPropertiesComponent* MaterialPropertiesComponent::FromComponentContainer(ComponentContainer* container) {
  if (MaterialPropertiesComponent* own = TableOf(container)) return own;
  auto* ref = container
                  ? static_cast<SurfaceRefComponent*>(container->GetComponentByType(int(SurfaceRefComponent::TYPE_ID)))
                  : nullptr;
  const int archetype = ref ? ref->GetArchetypeName() : int(DEFAULT_SURFACE_ARCHETYPE);
  // An instance without this component gives null, so the result must be checked.
  return TableOf(ComponentContainerMgr::GetSingleInstance(archetype));
}
