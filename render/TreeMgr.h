// Trees drawn as clouds of crossed, camera-independent cards around centres
// that sway with the manager's clock. Trees of one texture are kept next to
// each other in the list.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/Mem.h"
#include "core/VecTypes.h"

// Baked: a 16-byte header, then `count` particles. Positions are in 1/16
// units, half-sizes and colours in 1/4096.
struct RomTreeParticle {
  be_i16 z, y, x;
  be_i16 halfWidth;
  be_i16 blue, green, red;
  be_i16 halfHeight;
};
static_assert(sizeof(RomTreeParticle) == 16);

struct RomTreeParticles {
  be_u32 count;
  be_u32 texture;
  u8 unused[8];
  RomTreeParticle particles[1];
};
static_assert(offsetof(RomTreeParticles, particles) == 16);

enum : u32 { ROMTREE_HEADER = 16, TREE_VISIBLE = 2, TREEMGR_MAX = 500 };

// Whether `bytes` bytes hold the record's header and every particle it counts;
// a message says what is wrong.
bool RomTreeParticles_Fits(const RomTreeParticles* rec, u32 bytes);

class TreeBase {
 public:
  MEM_CLASS_ALLOC

  Mtx_t placement;
  const RomTreeParticles* particles;  // null when the record was refused: nothing is drawn
  u32 flags;
  V_t centre;  // bounding sphere of the particles, in the tree's own space
  f32 radius;

  // `bytes` bounds the record; without it the record is taken at its word.
  TreeBase(const Mtx_t* placement, const RomTreeParticles* rec, u32 bytes = ~0u);
  void SetVisible(unsigned int on);
  // Where particle i's cards are centred, swayed by `sway` x its height
  // squared and turned by the placement, relative to the placement's position.
  V_t ParticleCentre(u32 i, f32 sway) const;
  void Render();
};

void Tree_RenderCB(void* tree);
// How far the trees lean at `clock` seconds, per unit of height squared.
f32 Tree_Sway(f32 clock);

class TreeMgr {
 public:
  MEM_CLASS_ALLOC

  f32 clock;  // seconds of sway
  u32 count;
  TreeBase* trees[TREEMGR_MAX];

  static TreeMgr* mpMgr;

  static void Create();
  static void Destroy();
  // Null when the list is full (the tree is not made).
  static TreeBase* AddTree(const Mtx_t* placement, const RomTreeParticles* rec, u32 bytes = ~0u);
  static void RemoveTree(TreeBase* tree);
  static void Update(float dt);
  static void Render();
};
