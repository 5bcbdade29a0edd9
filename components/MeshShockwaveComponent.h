// The mesh shockwave, as far as the texture scrolling components reach it:
// its mesh entry. The type itself is not built yet.
#pragma once
#include "entity/Component.h"

class Mesh3dStr;

class MeshShockwaveComponent : public Component {
 public:
  static constexpr u32 TYPE_ID = 0x7FB6A6E3;  // "meshshockwave"
  using Component::Component;

  // Null while it has no mesh.
  Mesh3dStr* GetMesh3dStr();
};
