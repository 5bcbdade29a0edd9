// A body set up by hand for its drawing, without Create or any manager: a
// descriptor with a proxy, a ground probe and a shadow, and a body holding
// just the fields the drawing reads.
#pragma once
#include <cstring>
#include <memory>

#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"

// Proxy 1 long and 0.4 round; ground probe 1.5; shadow lifted by 0.02.
inline PersonSimDesc DrawnBody_Desc(u32 shadowTexture, f32 scaleX, f32 scaleZ) {
  PersonSimDesc d;
  std::memset(&d, 0, sizeof d);
  d.proxyLength = 1.0f;
  d.proxyRadius = 0.4f;
  d.maxGroundDist = 1.5f;
  d.shadowTexture = shadowTexture;
  d.shadowScaleX = scaleX;
  d.shadowScaleZ = scaleZ;
  d.shadowOffsetY = 0.02f;
  return d;
}

// Idle at `at` with that heading over ground at `ground`, its proxy in the
// world; no character, companions or mirror zone.
inline std::unique_ptr<PersonSim> DrawnBody_Make(const PersonSimDesc* d, V_t at, f32 angle, f32 ground) {
  auto body = std::make_unique<PersonSim>();
  PersonSim& b = *body;
  b.mpDesc = d;
  b.mnState = 0;
  b.mFlags = PSF_PROXY_ACTIVE;
  b.mvPos = at;
  b.mfAngle = b.mfRenderAngle = angle;
  b.mfTurn = 0.0f;
  b.mfGroundHeight = b.mfAnimGroundHeight = ground;
  b.mnPelvisBone = -1;
  b.mpMirrorZone = nullptr;
  b.mpHandMtxA = b.mpHandMtxB = b.mpHairMarkerMtx = b.mpHeadGearMarkerMtx = nullptr;
  b.mpHandMeshA = b.mpHandMeshB = b.mpHeadGearMesh = nullptr;
  b.CalcPlayerMtx();
  return body;
}
