/*
 * Supplies the neutral behaviour a component type inherits when it overrides nothing, plus the
 * handling of parameter blocks. The persistence defaults agree with each other: the size is 0, and
 * load and save return p unmoved. A block goes through ComponentParams_Init, then
 * ComponentParams_Load as records arrive, then ComponentParams_Free.
 */
#include "entity/Component.h"

#include <cstring>

#include "entity/ComponentContainer.h"

Component::Component(int name, ComponentContainer* container)
    : name_(u32(name)), container_(container), previous_(nullptr), next_(nullptr) {}

Component::~Component() {
  if (previous_) previous_->next_ = next_;
  if (next_) next_->previous_ = previous_;
  previous_ = next_ = nullptr;
}

bool Component::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId); }
u32 Component::GetName() { return name_; }
u32 Component::GetType() { return 0; }
void Component::LoadParams(const ComponentHeader*, int) {}
void Component::Init() {}

void Component::Update(float) {
  // UpdateCompMtx returns at once when the matrix is already current, so several components of one
  // container cost one concatenation.
  if (container_) container_->UpdateCompMtx();
}

int Component::Render(int) { return 0; }
void Component::Message(int) {}
bool Component::IsDead() { return true; }
bool Component::IsChildrenCreatedAtStartup() { return true; }
void Component::Beam(const Mtx_t*) {}
u32 Component::PersistenceSize() { return 0; }
void* Component::PersistenceLoad(void* p) { return p; }
void* Component::PersistenceSave(void* p) { return p; }
void Component::PersistenceReset() {}
void Component::OnMoveableChanged(bool) {}
bool Component::IsTarnikObject() { return false; }

void ComponentParams_Init(ComponentParams* params, const void* archetypeBlock, u32 size) {
  params->block = static_cast<const u8*>(archetypeBlock);
  params->own = nullptr;
  params->size = size;
}

int ComponentParams_Load(ComponentParams* params, const ComponentHeader* first, const ComponentStructDescEntry* table,
                         int count) {
  if (!params->own) {
    // A size of 0 still asks for one byte, so that a null result can only mean failure.
    u8* copy = static_cast<u8*>(_Mem_Alloc(params->size ? params->size : 1));
    if (!copy) return 0;
    if (params->block)
      std::memcpy(copy, params->block, params->size);
    else
      std::memset(copy, 0, params->size);
    params->own = copy;
    params->block = copy;
  }
  // Later calls work on the same private copy, so records accumulate.
  if (first) Component_InitStruct(params->own, params->size, first, unsigned(count), table, 0, 0, 0);
  return 1;
}

void ComponentParams_Free(ComponentParams* params) {
  if (params->own) Mem_Free(params->own);
  // A shared archetype block stays readable; only a pointer to the freed copy is cleared.
  if (params->block == params->own) params->block = nullptr;
  params->own = nullptr;
}
