// A data-only table an entity answers questions from: for a material and a
// property type, the attribute of the record with the largest threshold
// that a measured value reaches. It shares the archetype's parameter block
// until instance records arrive, and is never updated.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct MaterialPropertiesRecord {
  be_u32 material;
  be_u32 propertyType;
  be_f32 threshold;
  be_i32 attribute;
};
static_assert(sizeof(MaterialPropertiesRecord) == 16);

struct MaterialPropertiesParams {
  be_Ptr32<ComponentListHeader> records;  // a count, then that many records
};
static_assert(sizeof(MaterialPropertiesParams) == 4);

extern ComponentStructDescEntry aMaterialPropertiesComponentStructDesc[1];

class MaterialPropertiesComponent : public Component {
 public:
  using ParamBlock = MaterialPropertiesParams;
  COMPONENT_TYPE(0xF2C18A3A, 0, aMaterialPropertiesComponentStructDesc)  // "materialproperties"

  // defaults: the archetype's block, shared (null: no table).
  MaterialPropertiesComponent(int name, ComponentContainer* owner, void* defaults);
  ~MaterialPropertiesComponent() override;

  u32 GetType() override { return TYPE_ID; }
  void LoadParams(const ComponentHeader* records, int arg) override;

  // The record of the material and type with the largest threshold at or
  // below value (the first of equal ones); -1 when none.
  int GetMaterialIndex(unsigned material, unsigned propertyType, float value) const;
  // That record's attribute; 0 when none.
  int GetMaterialAttribute(int material, int propertyType, float value) const;
  // The property types of the material's records in list order, duplicates
  // kept, at most max; how many were written.
  int GetPropertyTypes(int material, int* types, int max) const;
  int GetNumRecords() const;
  bool OwnsBlock() const { return ownsBlock_ != 0; }

  // The container's own table; else that of the single instance of the
  // archetype its surface reference names, or of the default surface.
  static MaterialPropertiesComponent* FromComponentContainer(ComponentContainer* container);

 private:
  const MaterialPropertiesRecord* Record(int i) const;

  ComponentParams params_;
  int ownsBlock_;
};
