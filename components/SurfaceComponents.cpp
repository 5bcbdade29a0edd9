/*
 * Finds the surface that stands for a container and computes where its grapple point lies. The
 * search tries the container itself, then the archetype its reference names, then the default
 * surface. Physics gets that same default through a function pointer set during static
 * initialization, which spares the lower layer a dependency on components.
 */
#include "components/SurfaceComponents.h"

#include "core/Matrix.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"

// clang-format off
ComponentStructDescEntry aSurfacePropertiesComponentStructDesc[16] = {
    {0xF0576111, COMPTYPE_POSQUAT, 0,  0, nullptr, 0},  // "grapplemtx"
    {0x9E296102, COMPTYPE_WORD,    28, 0, nullptr, 0, false, NameKind::NotAName},
    {0xDC4B0235, COMPTYPE_WORD,    32, 0, nullptr, 0, false, NameKind::NotAName},
    {0x2901EB63, COMPTYPE_WORD,    36, 0, nullptr, 0, false, NameKind::NotAName},
    {0xF0B753C4, COMPTYPE_WORD,    40, 0, nullptr, 0, false, NameKind::NotAName},
    {0x5E172924, COMPTYPE_WORD,    44, 0, nullptr, 0, false, NameKind::NotAName},
    {0x2FD4AB25, COMPTYPE_WORD,    48, 0, nullptr, 0, false, NameKind::NotAName},
    {0x6FFEAFF4, COMPTYPE_WORD,    52, 0, nullptr, 0, false, NameKind::NotAName},
    {0xF52F49C8, COMPTYPE_FLOAT1,  56, 0, nullptr, 0},
    {0x0D054473, COMPTYPE_WORD,    60, 0, nullptr, 0, false, NameKind::NotAName},
    {0x8CB3373D, COMPTYPE_WORD,    64, 0, nullptr, 0, false, NameKind::NotAName},  // "isbloodreceiver"
    {0x39946666, COMPTYPE_WORD,    68, 0, nullptr, 0, false, NameKind::NotAName},
    {0xE358D2BB, COMPTYPE_FLOAT1,  72, 0, nullptr, 0},
    {0xCD810045, COMPTYPE_FLOAT1,  76, 0, nullptr, 0},
    {0xCB11814B, COMPTYPE_WORD,    80, 0, nullptr, 0, false, NameKind::NotAName},
    {0xA5727B0A, COMPTYPE_WORD,    84, 0, nullptr, 0, false, NameKind::Nothing},  // "materialname"
};

ComponentStructDescEntry aSurfaceRefComponentStructDesc[1] = {
    {0x7DEF7410, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::Archetype},  // "archetypename"
};
// clang-format on

COMPONENT_FACTORY(SurfacePropertiesComponent)
COMPONENT_FACTORY(SurfaceRefComponent)

namespace {

// The physics layer sits below the components and reaches the default
// surface through this hook.
const bool kDefaultSurfaceHooked = (HavokPhysics::spDefaultSurfaceCB = SurfacePropertiesComponent::Default, true);

// Null in gives null out, so callers pass on the result of a lookup without testing it.
SurfacePropertiesComponent* SurfaceOf(ComponentContainer* c) {
  return c ? static_cast<SurfacePropertiesComponent*>(c->GetComponentByType(int(SurfacePropertiesComponent::TYPE_ID)))
           : nullptr;
}

}  // namespace

void SurfacePropertiesComponent::GetGrappleMtx(Mtx_t* out) const {
  const Q_t q = {mParams.grappleQuat[0].get(), mParams.grappleQuat[1].get(), mParams.grappleQuat[2].get(),
                 mParams.grappleQuat[3].get()};
  const V_t p = {mParams.grapplePos[0].get(), mParams.grapplePos[1].get(), mParams.grapplePos[2].get()};
  Mtx_t m;
  // The stored placement is relative to the container, so this matrix is complete only once it is
  // combined with the container's own.
  Mtx_QV(&m, &q, &p);
  if (container_)
    ComponentContainer_MtxConcat(&m, container_->GetCompMtx(), out);
  else
    *out = m;
}

SurfacePropertiesComponent* SurfacePropertiesComponent::FromComponentContainer(ComponentContainer* c) {
  if (SurfacePropertiesComponent* own = SurfaceOf(c)) return own;
  auto* ref = c ? static_cast<SurfaceRefComponent*>(c->GetComponentByType(int(SurfaceRefComponent::TYPE_ID))) : nullptr;
  // A reference ends the search: if the named archetype has no surface the answer is null, not the
  // default. A reference on that other instance is not followed either, so two archetypes naming
  // each other cannot loop.
  if (ref) return SurfaceOf(ComponentContainerMgr::GetSingleInstance(ref->GetArchetypeName()));
  return Default();
}

// Looked up again on each call and not cached. The result is null when the instance has no surface
// component.
SurfacePropertiesComponent* SurfacePropertiesComponent::Default() {
  return SurfaceOf(ComponentContainerMgr::GetSingleInstance(int(DEFAULT_SURFACE_ARCHETYPE)));
}
