/*
 * Draws trees as pairs of crossed, alpha-tested cards that sway with a shared clock.
 * TreeMgr::AddTree builds a TreeBase from a particle record and files it beside trees of the same
 * texture; TreeMgr::Update advances the clock, and TreeMgr::Render queues one callback per tree
 * that leads to TreeBase::Render. Create has to come before AddTree, which otherwise returns null.
 * The manager owns the trees, but they only point into their records, so a record must outlive its
 * tree.
 */
#include "render/TreeMgr.h"

#include <cmath>

#include "core/Matrix.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

TreeMgr* TreeMgr::mpMgr = nullptr;

namespace {

enum : u32 { kTreeBin = 9 };
// Fixed-point scales: a raw position of 40 is 2.5 units, a raw half size or colour of 2048 is 0.5.
constexpr f32 kPos = 1.0f / 16, kFrac = 1.0f / 4096;
constexpr f32 kTwoPi = 6.28318530718f;

V_t Centre(const RomTreeParticle& p) { return {p.x.get() * kPos, p.y.get() * kPos, p.z.get() * kPos}; }

void CardVertex(f32 x, f32 y, f32 z, f32 s, f32 t) {
  glTexCoord2f(s, t);
  glVertex3f(x, y, z);
}

}  // namespace

bool RomTreeParticles_Fits(const RomTreeParticles* rec, u32 bytes) {
  if (!rec || bytes < ROMTREE_HEADER) {
    OSReport("tree: record of %u bytes has no header\n", bytes);
    return false;
  }
  const u32 count = rec->count.get();
  // The header check above keeps the subtraction from wrapping, and the division leaves out a
  // partial particle at the end.
  if (count > (bytes - ROMTREE_HEADER) / sizeof(RomTreeParticle)) {
    OSReport("tree: %u particles do not fit in %u bytes\n", count, bytes);
    return false;
  }
  return true;
}

TreeBase::TreeBase(const Mtx_t* where, const RomTreeParticles* rec, u32 bytes)
    : placement(*where), particles(nullptr), flags(TREE_VISIBLE), centre{0, 0, 0}, radius(0) {
  // A length of ~0u means unknown, and the size is then worked out from the record's own count.
  if (bytes == ~0u && rec) bytes = ROMTREE_HEADER + rec->count.get() * u32(sizeof(RomTreeParticle));
  if (!RomTreeParticles_Fits(rec, bytes)) return;
  particles = rec;
  V_t lo{100000, 100000, 100000}, hi{-100000, -100000, -100000};
  for (u32 i = 0; i < rec->count.get(); ++i) {
    const RomTreeParticle& p = rec->particles[i];
    const V_t c = Centre(p);
    const f32 w = p.halfWidth.get() * kFrac, h = p.halfHeight.get() * kFrac;
    const V_t a{c.x - w, c.y - h, c.z}, b{c.x + w, c.y + h, c.z};
    for (const V_t& q : {a, b}) {
      lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
      hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
    }
  }
  centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  const V_t half{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
  // Half the box's diagonal: half extents of 3, 4 and 0 give 5.
  radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

void TreeBase::SetVisible(unsigned int on) { flags = on ? (flags | TREE_VISIBLE) : (flags & ~TREE_VISIBLE); }

f32 Tree_Sway(f32 clock) { return std::cos(std::fmod(clock, kTwoPi)) / 343; }

V_t TreeBase::ParticleCentre(u32 i, f32 sway) const {
  V_t at = Centre(particles->particles[i]);
  // The bend grows with the square of the height, so a centre at y 0 stays put, while at clock 0
  // one at y 10 shifts by 100 / 343, about 0.29, in both x and z.
  const f32 bend = sway * at.y * at.y;
  at.x += bend;
  at.z += bend;
  V_t c;
  Mtx_MulV3(&placement, &at, &c);  // rotation only
  return c;
}

void TreeBase::Render() {
  glEnable(GL_ALPHA_TEST);
  // Texels with alpha of 0.55 or less are cut out, so the cards can write depth with blending off.
  glAlphaFunc(GX_GREATER, 0.55f);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(1);
  glDisable(GL_CULL_FACE);
  glActiveTexture(0);
  glEnable(GL_TEXTURE_2D);

  glPushMatrix();
  glTranslatef(placement.m[12], placement.m[13], placement.m[14]);
  const bool drawn = (flags & TREE_VISIBLE) && particles;
  if (drawn) {
    glBindTexture(0, particles->texture.get());
    const f32 sway = Tree_Sway(TreeMgr::mpMgr ? TreeMgr::mpMgr->clock : 0.0f);
    glBegin(GL_TRIANGLE_STRIP);
    for (u32 i = 0; i < particles->count.get(); ++i) {
      const RomTreeParticle& p = particles->particles[i];
      // Only the centre is turned by the placement; the corners are offset afterwards, so the
      // cards keep to the x and z axes however the tree is rotated.
      const V_t c = ParticleCentre(i, sway);
      const f32 w = p.halfWidth.get() * kFrac, h = p.halfHeight.get() * kFrac;
      const f32 r = p.red.get() * kFrac, g = p.green.get() * kFrac, b = p.blue.get() * kFrac;
      glColor3f(r, g, b);
      CardVertex(c.x - w, c.y - h, c.z, 0, 1);
      CardVertex(c.x + w, c.y - h, c.z, 1, 1);
      CardVertex(c.x + w, c.y + h, c.z, 1, 0);
      CardVertex(c.x - w, c.y + h, c.z, 0, 0);
      glColor3f(r, g, b);
      CardVertex(c.x, c.y - h, c.z - w, 0, 1);
      CardVertex(c.x, c.y - h, c.z + w, 1, 1);
      CardVertex(c.x, c.y + h, c.z + w, 1, 0);
      CardVertex(c.x, c.y + h, c.z - w, 0, 0);
    }
    glEnd();
  }
  glPopMatrix();
  glEnable(GL_CULL_FACE);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDepthMask(1);
}

void Tree_RenderCB(void* tree) { static_cast<TreeBase*>(tree)->Render(); }

void TreeMgr::Create() {
  if (mpMgr) return;
  mpMgr = new TreeMgr;
  if (!mpMgr) return;
  mpMgr->clock = 0;
  mpMgr->count = 0;
}

void TreeMgr::Destroy() {
  if (!mpMgr) return;
  for (u32 i = 0; i < mpMgr->count; ++i) delete mpMgr->trees[i];
  delete mpMgr;
  mpMgr = nullptr;
}

TreeBase* TreeMgr::AddTree(const Mtx_t* placement, const RomTreeParticles* rec, u32 bytes) {
  TreeMgr* m = mpMgr;
  if (!m || !placement) return nullptr;
  if (m->count >= TREEMGR_MAX) {
    OSReport("TreeMgr: list full, the tree is refused (%u listed)\n", m->count);
    return nullptr;
  }
  TreeBase* tree = new TreeBase(placement, rec, bytes);
  if (!tree) return nullptr;
  u32 at = m->count;
  if (tree->particles) {
    const u32 texture = tree->particles->texture.get();
    for (u32 i = 0; i < m->count; ++i) {
      const TreeBase* t = m->trees[i];
      if (t->particles && t->particles->texture.get() == texture) {
        // The new tree goes before the first match: textures A, B, B plus a new B become A, new B,
        // B, B. Without a match it goes last.
        at = i;
        break;
      }
    }
  }
  for (u32 i = m->count; i > at; --i) m->trees[i] = m->trees[i - 1];
  m->trees[at] = tree;
  ++m->count;
  return tree;
}

void TreeMgr::RemoveTree(TreeBase* tree) {
  TreeMgr* m = mpMgr;
  if (!m) return;
  for (u32 i = 0; i < m->count; ++i) {
    if (m->trees[i] != tree) continue;
    delete tree;
    // Closing the gap in order keeps trees of one texture next to each other.
    for (u32 k = i + 1; k < m->count; ++k) m->trees[k - 1] = m->trees[k];
    --m->count;
    return;
  }
}

void TreeMgr::Update(float dt) {
  if (mpMgr) mpMgr->clock += dt;
}

void TreeMgr::Render() {
  const TreeMgr* m = mpMgr;
  if (!m) return;
  for (u32 i = 0; i < m->count; ++i) {
    // Hidden trees are queued too, as TreeBase::Render does the visibility test. The callback gets
    // a raw pointer, so the tree must still exist when it runs.
    TreeBase* t = m->trees[i];
    const V_t at{t->placement.m[12], t->placement.m[13], t->placement.m[14]};
    RenderObj_AddCB(kTreeBin, 0, Tree_RenderCB, t, &at);
  }
}
