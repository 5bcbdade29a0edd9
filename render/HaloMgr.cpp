/*
 * Draws additive glows, their reflections in the ground and the trails they leave as the camera
 * moves. HaloMgr::Create collects the halo descriptors, and AddHalo files each instance in a group
 * for its type, found by descriptor name in a hash table. Each frame Update samples the camera and
 * culls, then Render queues callbacks that run one pass over the groups. The passes read the cull
 * flags and trail offsets Update left, the trail directions Render set and the shared camera
 * matrices, so that order matters.
 */
#include "render/HaloMgr.h"

#include <algorithm>
#include <cmath>

#include "core/Crc32.h"
#include "core/Geometry.h"
#include "core/HashFixed.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "entity/DescMgr.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

HaloMgr* HaloMgr::mpMgr = nullptr;

namespace {

enum : u32 { kHaloBin = 10, kReflectBin = 3 };
constexpr f32 kPi = 3.14159265359f;

int HaloDescType() { return int(Ostvale::Crc32("halodesc").GetValue()); }

// What the three passes share about one halo.
struct HaloView {
  V_t P;     // placed position
  V_t D;     // placed direction
  f32 dist;  // from the camera
  f32 s;     // distance within fade_min..fade_max, over fade_max
  f32 view;  // how directly the halo faces the camera
};

// With fade_min 10 and fade_max 50, a distance of 5 gives 0.2, 25 gives 0.5 and 100 gives 1. When
// fade_min is the larger of the two, the result is 1 at any distance.
f32 FadeScale(const HaloDesc& d, f32 dist) {
  const f32 fadeMax = d.fade_max.get();
  // Data may give fade_min above fade_max or no fade_max at all: no clamp
  // precondition, no division by zero.
  return fadeMax != 0 ? std::min(std::max(dist, d.fade_min.get()), fadeMax) / fadeMax : 1.0f;
}

// A null placement means the baked position is used as it stands.
V_t Placed(const HaloInst& h) {
  const V_t p = h.rom->position.get();
  if (!h.placement) return p;
  V_t out;
  Mtx_MulV(h.placement, &p, &out);
  return out;
}

HaloView ViewOf(const HaloInst& h, const HaloDesc& d) {
  HaloView w;
  w.P = Placed(h);
  const V_t dir = h.rom->direction.get();
  if (h.placement) {
    Mtx_MulV3(h.placement, &dir, &w.D);
  } else {
    w.D = dir;
  }
  const V_t toEye = V_Sub(Elmvar_CamEye, w.P);
  w.dist = V_Mag(&toEye);
  w.s = FadeScale(d, w.dist);
  const V_t camZ = Mtx_Row(&Elmvar_CamToWorldMtx, 2);
  // view_angle is a bias on the cosine-like product: with 0.2, a product of 0.5 gives 0.7, and one
  // of -0.3 gives 0, which makes the halo black.
  w.view = std::clamp(d.view_angle.get() + V_Dot(&w.D, &camZ), 0.0f, 1.0f);
  return w;
}

// Grows the halo as the camera nears: with fade_size 4 and radius 2, s = 0.5 gives 0.75 * 4 + 2 =
// 5, while s = 1 leaves the bare radius.
f32 HaloSize(const HaloDesc& d, f32 s) { return (1 - s * s) * d.fade_size.get() + d.radius.get(); }

// Toward the camera along its view axis.
V_t Lifted(const V_t& p, const HaloDesc& d) {
  return V_Sum(p, V_Scale(Mtx_Row(&Elmvar_CamToWorldMtx, 2), d.z_offset.get()));
}

// Adding source to destination makes overlapping glows independent of draw order, and with depth
// writes off they do not hide one another.
void BeginAdditive(u32 texture) {
  glEnable(GL_TEXTURE_2D);
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glDisable(GL_CULL_FACE);
  glBindTexture(0, texture);
}

// Sets fixed values rather than the ones found by BeginAdditive, so code drawing next gets culling
// and depth writes on, whatever it had before.
void EndAdditive() {
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_TEXTURE_2D);
}

// Fog does not reach glows: off while a group draws, back on after.
class FogOff {
 public:
  FogOff() : was_(glIsEnabled(GL_FOG)) {
    if (was_) glDisable(GL_FOG);
  }
  ~FogOff() {
    if (was_) glEnable(GL_FOG);
  }

 private:
  u32 was_;
};

// Reaches the groups through the descriptor list, whose names are the table's keys; a type with no
// halo yet has no group and is passed over.
void EachGroup(void (HaloGroup::*pass)()) {
  HaloMgr* m = HaloMgr::mpMgr;
  if (!m || !m->groups || IsInsideShadowMapRenderPass()) return;
  for (s32 i = 0; i < m->descCount; ++i) {
    auto* g = static_cast<HaloGroup*>(HashFixed_Find(m->groups, m->descs[i]->name.get()));
    if (g) (g->*pass)();
  }
}

int FrustumTest(const V_t& centre, f32 radius) {
  Sphere s;
  s.centre = centre;
  s.radius = radius;
  return Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
}

}  // namespace

f32 Halo_Size(const HaloDesc* desc, f32 dist) { return HaloSize(*desc, FadeScale(*desc, dist)); }

// ---- HaloGroup ---------------------------------------------------------------

HaloGroup::HaloGroup(const HaloDesc* d) : halos{}, count(0), desc(d) {}

// Frees the instances, which the group owns, but not the descriptor, which it just points to.
HaloGroup::~HaloGroup() {
  for (u32 i = 0; i < count; ++i) Mem_Free(halos[i]);
}

// The instance keeps the three pointers, and later passes read through them each frame, so what
// they point to must outlive it. Returns 0 when the group is full or memory runs out.
int HaloGroup::AddHalo(const RomHalo* rom, const Mtx_t* placement, const float* ground) {
  if (count >= HALOGROUP_MAX) {
    OSReport("HaloGroup: %u halos of one type, halo refused\n", count);
    return 0;
  }
  auto* h = static_cast<HaloInst*>(_Mem_Alloc(sizeof(HaloInst)));
  if (!h) return 0;
  *h = HaloInst{rom, placement, ground, 0, 0};
  halos[count++] = h;
  return 1;
}

void HaloGroup::RemoveHalo(const RomHalo* rom) {
  for (u32 i = 0; i < count; ++i) {
    if (halos[i]->rom != rom) continue;
    Mem_Free(halos[i]);
    // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
    // When the removed entry is itself the last, the null store below clears it.
    halos[i] = halos[--count];
    halos[count] = nullptr;
    return;
  }
}

void HaloGroup::Cull() {
  const f32 radius = desc->radius.get();
  for (u32 i = 0; i < count; ++i) {
    HaloInst& h = *halos[i];
    const V_t P = Placed(h);
    h.culled = FrustumTest(P, radius) == 0;
    const f32 y = (h.ground ? *h.ground : 0.0f) + 0.2f;
    // The sphere sits just above the ground and widens by the height of the halo over it: radius 1
    // at height 5 over ground 0 gives y = 0.2 and a test radius of 5.8.
    h.reflectCulled = FrustumTest(V_t{P.x, y, P.z}, radius + std::fabs(y - P.y)) == 0;
  }
}

void HaloGroup::Render_Halo() {
  if (count == 0) return;
  const HaloMgr* m = HaloMgr::mpMgr;
  const HaloDesc& d = *desc;
  FogOff fog;
  BeginAdditive(d.texture.get());
  const Mtx_t& cam = Elmvar_CamToWorldMtx;
  for (u32 i = 0; i < count; ++i) {
    const HaloInst& h = *halos[i];
    if (h.rom->fade.get() == 0 || h.culled) continue;
    const HaloView w = ViewOf(h, d);
    const V_t P = Lifted(w.P, d);
    // Dims the glow within 5 units of the camera and by the square of the facing term: distance 2
    // and view 0.5 give 0.4 * 0.25 = 0.1.
    const f32 bright = std::min(0.2f * w.dist, 1.0f) * w.view * w.view;
    const f32 size = HaloSize(d, w.s);
    glColor3f(d.colour[0].get() * bright, d.colour[1].get() * bright, d.colour[2].get() * bright);
    glBegin(GL_TRIANGLE_FAN);
    for (const HaloFanVertex& f : m->fan) {
      V_t n, offset;
      Mtx_MulV3(&cam, &f.normal, &n);
      // Each corner is scaled by how far its normal leans along the halo's direction, so the
      // hexagon flattens on the side turned away. With light_angle 0.3, a product of 0.4 puts the
      // corner at 0.7 of full size, and one of -0.5 pulls it into the centre.
      const f32 a = std::clamp(d.light_angle.get() + V_Dot(&n, &w.D), 0.0f, 1.0f);
      const V_t scaled = V_Scale(f.position, a * size);
      Mtx_MulV3(&cam, &scaled, &offset);
      glTexCoord2f(f.u, f.v);
      glVertex3f(P.x + offset.x, P.y + offset.y, P.z + offset.z);
    }
    glEnd();
  }
  EndAdditive();
}

void HaloGroup::Render_Reflect() {
  const HaloDesc& d = *desc;
  if (count == 0 || d.reflectionTexture.get() == 0) return;
  FogOff fog;
  BeginAdditive(d.reflectionTexture.get());
  const V_t X = Mtx_Row(&Elmvar_CamToWorldMtx, 0);
  for (u32 i = 0; i < count; ++i) {
    const HaloInst& h = *halos[i];
    if (h.rom->fade.get() == 0 || h.reflectCulled) continue;
    const HaloView w = ViewOf(h, d);
    const f32 view2 = w.view * w.view;
    // Black adds nothing under additive blending, so the quad can be skipped.
    if (view2 == 0) continue;
    const f32 ground = h.ground ? *h.ground : 0.0f;
    const f32 size = 3 * HaloSize(d, w.s);
    V_t a = V_Sum(w.P, V_Scale(X, size)), b = V_Sub(w.P, V_Scale(X, size));
    // Replaces the summed height. Together with the vertex calls below, a level camera puts the
    // lower edge at 2 * ground - P.y - 0.4, the halo mirrored in the ground and dropped a little:
    // ground 1 and height 5 give -3.4. The X.y term tilts that edge when the camera rolls.
    a.y = size * X.y + ground - 0.4f;
    b.y = -size * X.y + ground - 0.4f;
    glColor3f(d.colour[0].get() * view2, d.colour[1].get() * view2, d.colour[2].get() * view2);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(b.x, ground + b.y - w.P.y, b.z);
    glTexCoord2f(0, 0);
    glVertex3f(b.x, ground, b.z);
    glTexCoord2f(1, 0);
    glVertex3f(a.x, ground, a.z);
    glTexCoord2f(1, 1);
    glVertex3f(a.x, ground + a.y - w.P.y, a.z);
    glEnd();
  }
  EndAdditive();
}

void HaloGroup::Render_Trail() {
  const HaloDesc& d = *desc;
  if (count == 0 || d.trailTexture.get() == 0) return;
  const HaloMgr* m = HaloMgr::mpMgr;
  FogOff fog;
  BeginAdditive(d.trailTexture.get());
  const f32 w = 0.5f * d.radius.get();
  for (u32 i = 0; i < count; ++i) {
    const HaloInst& h = *halos[i];
    if (h.rom->fade.get() == 0 || h.culled) continue;
    const HaloView v = ViewOf(h, d);
    const V_t P = Lifted(v.P, d);
    const f32 base = std::min(0.2f * v.dist, 1.0f) * v.view * v.view;
    V_t A[HALO_TRAIL], B[HALO_TRAIL];
    for (u32 k = 0; k < HALO_TRAIL; ++k) {
      const V_t nearOff = m->nearOffset[k].p;
      // Moves the point by the near offset plus a share of the near-to-far difference that grows
      // with distance, 0.04 of it at 10 units, so the trail of a distant halo stretches further.
      const V_t o = V_Sum(V_Scale(V_Sub(nearOff, m->farOffset[k].p), 0.004f * v.dist), nearOff);
      const V_t side = V_Scale(m->trail[k].direction, w);
      A[k] = V_Sub(V_Sum(P, side), o);
      B[k] = V_Sub(V_Sub(P, side), o);
    }
    // Emits one edge of the ribbon. Swapping the order on alternate edges walks each quad around
    // its outline; the same order twice would cross its sides.
    auto pair = [&](u32 k, bool aFirst) {
      const f32 c = base * m->trail[k].weight;
      glColor3f(d.colour[0].get() * c, d.colour[1].get() * c, d.colour[2].get() * c);
      const V_t& first = aFirst ? A[k] : B[k];
      const V_t& second = aFirst ? B[k] : A[k];
      glTexCoord2f(0.5f, aFirst ? 0.0f : 1.0f);
      glVertex3f(first.x, first.y, first.z);
      glTexCoord2f(0.5f, aFirst ? 1.0f : 0.0f);
      glVertex3f(second.x, second.y, second.z);
    };
    glBegin(GL_QUADS);
    for (u32 k = 1; k < HALO_TRAIL; ++k) {
      pair(k - 1, true);  // A(k-1), B(k-1)
      pair(k, false);     // B(k), A(k)
    }
    glEnd();
  }
  EndAdditive();
}

// ---- HaloMgr -----------------------------------------------------------------

void HaloMgr::Create() {
  if (mpMgr) return;
  HaloMgr* m = new HaloMgr;
  if (!m) return;
  *m = HaloMgr{};
  m->trailEnabled = 1;
  m->sampleInterval = 0.01f;
  const int type = HaloDescType();
  m->descCount = DescMgr::CountByType(type);
  if (m->descCount > 0) {
    m->descs = static_cast<HaloDesc**>(_Mem_Alloc(u32(m->descCount) * sizeof(HaloDesc*)));
    if (m->descs) {
      // The count becomes what the search returns, since later loops index the array by it.
      m->descCount = DescMgr::FindAllByType(type, reinterpret_cast<void**>(m->descs), m->descCount);
    } else {
      m->descCount = 0;
    }
  }
  // Holds one group per type in use, made when the first halo of that type arrives.
  m->groups = HashFixed_New(HALO_BUCKETS, HALO_TYPES);
  m->fan[0] = HaloFanVertex{{0, 0, 0}, 0.5f, {0, 0, 1}, 0.5f};
  // Rim corners lie 60 degrees apart on a unit circle and serve as their own normals. Corner 1 is
  // (0.5, 0.866), which gives u = 0.75 and v = 0.067, v running against y.
  for (int i = 1; i < int(HALO_FAN); ++i) {
    const f32 a = f32(i) * kPi / 3;
    const V_t p{std::cos(a), std::sin(a), 0};
    m->fan[i] = HaloFanVertex{p, 0.5f + 0.5f * p.x, p, 0.5f - 0.5f * p.y};
  }
  m->fan[HALO_FAN - 1] = m->fan[1];  // closes the hexagon exactly
  // Weights fall along the trail: with HALO_TRAIL at 8, entry 1 gets 0.21875 and entry 7 gets
  // 0.03125. They scale both the ribbon's width and its brightness.
  for (u32 i = 1; i < HALO_TRAIL; ++i) m->trail[i].weight = 0.25f * f32(HALO_TRAIL - i) / f32(HALO_TRAIL);
  // Set before the check below because Destroy works through mpMgr. Past Create, a non-null
  // manager therefore has a table, which AddHalo and RemoveHalo rely on.
  mpMgr = m;
  if (!m->groups) {
    OSReport("HaloMgr: out of memory\n");
    Destroy();
  }
}

// Groups are looked up by descriptor name, so they must go before the descriptor array. The
// descriptors themselves are left alone.
void HaloMgr::Destroy() {
  HaloMgr* m = mpMgr;
  if (!m) return;
  if (m->groups) {
    for (s32 i = 0; i < m->descCount; ++i)
      delete static_cast<HaloGroup*>(HashFixed_Find(m->groups, m->descs[i]->name.get()));
    HashFixed_Delete(m->groups);
  }
  Mem_Free(m->descs);
  delete m;
  mpMgr = nullptr;
}

// Returns 1 on every path, refused halos included, so the result does not tell whether the halo
// was taken.
int HaloMgr::AddHalo(const RomHalo* rom, const Mtx_t* placement, const float* ground) {
  HaloMgr* m = mpMgr;
  if (!m || !rom) return 1;
  const u32 type = rom->type.get();
  auto* g = static_cast<HaloGroup*>(HashFixed_Find(m->groups, type));
  if (!g) {
    const HaloDesc* desc = nullptr;
    for (s32 i = 0; i < m->descCount && !desc; ++i) {
      if (m->descs[i]->name.get() == type) desc = m->descs[i];
    }
    if (!desc) return 1;  // no such type: nothing to draw it with
    g = new HaloGroup(desc);
    if (!g) return 1;
    HashFixed_Insert(m->groups, type, g);
    if (HashFixed_Find(m->groups, type) != g) {
      // The table drops an insert once it holds HALO_TYPES groups.
      OSReport("HaloMgr: more than %u halo types in use, halo refused\n", HALO_TYPES);
      delete g;
      return 1;
    }
  }
  g->AddHalo(rom, placement, ground);
  return 1;
}

// Finds the group by the type in the record, which must still be readable and unchanged since
// AddHalo.
int HaloMgr::RemoveHalo(const RomHalo* rom) {
  HaloMgr* m = mpMgr;
  if (!m || !rom) return 1;
  auto* g = static_cast<HaloGroup*>(HashFixed_Find(m->groups, rom->type.get()));
  if (g) g->RemoveHalo(rom);
  return 1;
}

void HaloMgr::Update(float dt) {
  HaloMgr* m = mpMgr;
  if (!m) return;
  if (m->trailEnabled) {
    m->trailClock += dt;
    const Mtx_t& cam = Elmvar_CamToWorldMtx;
    const V_t nearLocal{0, 0, 1}, farLocal{0, 0, 500};
    V_t N, F;
    Mtx_MulV(&cam, &nearLocal, &N);
    Mtx_MulV(&cam, &farLocal, &F);
    // Takes at most one sample per call, however long the frame was.
    if (m->trailClock > m->lastSample + m->sampleInterval) {
      // The first sample fills the whole history with the present camera, so no trail is drawn
      // from unset or outdated points. Entry 0 is left to the store below, which relies on
      // historyPos being 0 at that moment.
      if (m->lastSample == 0) {
        for (u32 k = 1; k < HALO_TRAIL; ++k) m->nearHistory[k].p = N, m->farHistory[k].p = F;
      }
      m->lastSample = m->trailClock;
      m->nearHistory[m->historyPos].p = N;
      m->farHistory[m->historyPos].p = F;
      m->historyPos = (m->historyPos + 1) % s32(HALO_TRAIL);
    }
    for (u32 k = 0; k < HALO_TRAIL; ++k) {
      // Newest first: the entry written last sits just before the ring position.
      const u32 e = (u32(m->historyPos) + HALO_TRAIL - 1 - k) % HALO_TRAIL;
      // Index 0 ends up with the oldest sample and the last index with the newest; for example,
      // historyPos 3 in a ring of 8 reads entry 2 first and entry 3 last. The literal 7 is
      // HALO_TRAIL - 1, so the two must change together.
      m->nearOffset[7 - k].p = V_Scale(V_Sub(m->nearHistory[e].p, N), 0.35f);
      m->farOffset[7 - k].p = V_Scale(V_Sub(m->farHistory[e].p, F), 0.35f);
    }
    // Copied before the loop, since its first step turns entry 0 into zero. Offsets are then
    // relative to the oldest sample, and a camera that stays still gives zero throughout, so the
    // trail does not stretch.
    const V_t nearBase = m->nearOffset[0].p, farBase = m->farOffset[0].p;
    for (u32 k = 0; k < HALO_TRAIL; ++k) {
      m->nearOffset[k].p = V_Sub(m->nearOffset[k].p, nearBase);
      m->farOffset[k].p = V_Sub(m->farOffset[k].p, farBase);
    }
  }
  for (s32 i = 0; i < m->descCount; ++i) {
    auto* g = static_cast<HaloGroup*>(HashFixed_Find(m->groups, m->descs[i]->name.get()));
    if (g) g->Cull();
  }
}

// Clearing lastSample makes the next sample refill the history, which keeps a camera jump from
// drawing a streak. historyPos must return to 0 with it, because that refill skips entry 0.
void HaloMgr::ResetHaloTrailHistory() {
  HaloMgr* m = mpMgr;
  if (!m) return;
  m->historyPos = 0;
  m->trailClock = m->lastSample = 0;
}

// Draws nothing itself: it sets the ribbon directions that Render_Trail reads, then queues the
// passes.
void HaloMgr::Render() {
  HaloMgr* m = mpMgr;
  if (!m) return;
  const V_t down{0, -1, 0};
  V_t t;
  Mtx_MulV3(&Elmvar_WorldToCamMtx, &down, &t);
  for (HaloTrailEntry& e : m->trail) e.direction = V_Scale(t, e.weight);
  RenderObj_AddCB(kHaloBin, 0, RenderCB_Halo, m, &m->zero);
  RenderObj_AddCB(kReflectBin, 0, RenderCB_Reflect, m, &m->zero);
  if (m->trailEnabled) RenderObj_AddCB(kHaloBin, 0, RenderCB_Trail, m, &m->zero);
}

// The callbacks ignore their argument and go through mpMgr, so one that runs with no manager draws
// nothing.
void HaloMgr::RenderCB_Halo(void*) { EachGroup(&HaloGroup::Render_Halo); }
void HaloMgr::RenderCB_Reflect(void*) { EachGroup(&HaloGroup::Render_Reflect); }
void HaloMgr::RenderCB_Trail(void*) { EachGroup(&HaloGroup::Render_Trail); }
