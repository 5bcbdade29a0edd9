/*
 * Keeps marks in fixed-size rings, square ones by texture and running strips in a ring of their
 * own, and draws them blended. AddDecal turns a place and a normal into corners stored ready for
 * the GL layer, Update lets the strips slide, and Render hands RenderCB to the render manager to
 * do the drawing. Apart from Create, the calls do nothing while mpMgr is null, so Create must have
 * succeeded first.
 */
#include "render/DecalMgr.h"

#include <cmath>
#include <new>

#include "core/Vector.h"
#include "render/GL.h"
#include "render/RenderMgr.h"
#include "sdk/os/OS.h"

DecalMgr* DecalMgr::mpMgr = nullptr;

namespace {

enum : u32 { kDecalBin = 8, kAlign32 = 5 };
constexpr f32 kLift = 0.015f;  // above the surface, against depth fighting

// Axes of a square lying on the surface of `normal`.
void SquareAxes(const V_t* normal, const V_t* dir, V_t* u, V_t* v) {
  // A given dir must not be parallel to the normal, or the cross product vanishes. Without one,
  // the case chosen keeps u away from zero: for normal (1, 0, 0) the last formula would give (0,
  // 0, 0), while the middle one gives (0, 0, 1).
  if (dir) {
    V_Cross(u, normal, dir);
  } else if (std::fabs(normal->x) > std::fabs(normal->y) && std::fabs(normal->x) > std::fabs(normal->z)) {
    *u = {-normal->z, 0, normal->x};
  } else {
    *u = {0, normal->z, -normal->y};
  }
  V_Cross(v, normal, u);
  V_Norm(u);
  V_Norm(v);
}

// The strip that runs down from the square when one of its axes points down.
void AddRunning(DecalMgr* m, const V_t* pos, const V_t* normal, const V_t& u, const V_t& v, int texture, float length,
                float speed, float limit) {
  const V_t down{0, -1, 0};
  V_t drip, side;
  // 0.95 admits axes within about 18 degrees of vertical, so a mark on a level floor gets no
  // strip.
  if (std::fabs(V_Dot(&down, &v)) > 0.95f) {
    drip = v, side = u;
  } else if (std::fabs(V_Dot(&down, &u)) > 0.95f) {
    drip = u, side = v;
  } else {
    return;
  }
  // Either sign of the axis passes the test above; a strip must run down.
  if (V_Dot(&down, &drip) < 0) V_Scale(&drip, &drip, -1.0f);
  RunningDecal& r = m->running[m->runningNext];
  r.texture = u32(texture);
  r.speed = speed;
  r.limit = limit < 1.0f ? limit : 1.0f;
  V_t c;
  V_Add(&c, pos, kLift * normal->x, kLift * normal->y, kLift * normal->z);
  r.vertices[1] = c;
  r.vertices[0] = {c.x + length * side.x, c.y + length * side.y, c.z + length * side.z};
  const f32 steps[3] = {0.333f, 0.667f, 1.0f};
  // The strip is as wide as it is long. Each lower row is the top pair moved along drip: length 3
  // puts the rows about 1, 2 and 3 units down.
  for (int row = 1; row < 4; ++row) {
    const f32 d = steps[row - 1] * length;
    for (int col = 0; col < 2; ++col) {
      const V_t& top = r.vertices[col];
      r.vertices[2 * row + col] = {top.x + d * drip.x, top.y + d * drip.y, top.z + d * drip.z};
    }
  }
  m->runningNext = (m->runningNext + 1) % DECAL_RUNNING;
  if (m->runningCount < DECAL_RUNNING) ++m->runningCount;
}

}  // namespace

void DecalMgr::Create() {
  if (mpMgr) return;
  DecalMgr* m = new DecalMgr;
  if (!m) return;
  *m = DecalMgr{};
  bool ok = true;
  for (int s = 0; s < DECAL_SLOTS; ++s) {
    m->capacity[s] = DECAL_CAPACITY;
    m->squares[s] = static_cast<DecalSquare*>(_Mem_AllocAlign(DECAL_CAPACITY * sizeof(DecalSquare), kAlign32));
    m->quads[s] = static_cast<be_V_t*>(_Mem_AllocAlign(DECAL_CAPACITY * 4 * sizeof(be_V_t), kAlign32));
    ok = ok && m->squares[s] && m->quads[s];
  }
  m->indices = static_cast<u16*>(_Mem_AllocAlign(DECAL_CAPACITY * 4 * sizeof(u16), kAlign32));
  m->texCoords = static_cast<be_f32*>(_Mem_AllocAlign(DECAL_CAPACITY * 8 * sizeof(be_f32), kAlign32));
  // Set before the check because Destroy reaches the object through mpMgr.
  mpMgr = m;
  if (!ok || !m->indices || !m->texCoords) {
    OSReport("DecalMgr: out of memory\n");
    Destroy();
    return;
  }
  // The slots share one index list and one set of coordinates, as each square maps its texture the
  // same way.
  const f32 corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int k = 0; k < DECAL_CAPACITY * 4; ++k) m->indices[k] = u16(k);
  for (int k = 0; k < DECAL_CAPACITY * 8; ++k) m->texCoords[k] = corners[k % 8];
}

void DecalMgr::Destroy() {
  DecalMgr* m = mpMgr;
  if (!m) return;
  for (int s = 0; s < DECAL_SLOTS; ++s) {
    Mem_Free(m->squares[s]);
    Mem_Free(m->quads[s]);
  }
  Mem_Free(m->indices);
  Mem_Free(m->texCoords);
  delete m;
  mpMgr = nullptr;
}

// The texture must not be 0, the mark of a free slot. The first mark with a new texture claims a
// slot, which keeps that texture through Flush until Destroy.
void DecalMgr::AddDecal(const V_t* pos, const V_t* normal, const V_t* dir, float size, int texture, int running,
                        float length, float speed, float limit) {
  DecalMgr* m = mpMgr;
  if (!m || !pos || !normal) return;
  int s = 0;
  while (s < DECAL_SLOTS && m->key[s] != 0 && m->key[s] != u32(texture)) ++s;
  if (s == DECAL_SLOTS) return;  // every slot holds another texture
  m->key[s] = u32(texture);

  V_t u, v;
  SquareAxes(normal, dir, &u, &v);
  const f32 h = 0.5f * size;
  DecalSquare& q = m->squares[s][m->next[s]];
  // pos is the centre: with size 2, h is 1 and the origin lies one unit back along both axes. The
  // normal should have length 1, or the lift grows with it.
  q.origin = {pos->x + kLift * normal->x - h * u.x - h * v.x, pos->y + kLift * normal->y - h * u.y - h * v.y,
              pos->z + kLift * normal->z - h * u.z - h * v.z};
  q.key = u32(texture);
  V_Scale(&q.u, &u, size);
  V_Scale(&q.v, &v, size);
  // running is both the switch and the strip's texture.
  if (running) AddRunning(m, pos, normal, u, v, running, length, speed, limit);

  // The corners go round in the order of texCoords. The quad shares its index with the square, so
  // next moves on after both are written.
  be_V_t* quad = m->quads[s] + 4 * m->next[s];
  V_t p = q.origin;
  quad[0].set(p);
  V_Sum(&p, &p, &q.u);
  quad[1].set(p);
  V_Sum(&p, &p, &q.v);
  quad[2].set(p);
  V_Sum(&p, &q.origin, &q.v);
  quad[3].set(p);
  m->next[s] = (m->next[s] + 1) % m->capacity[s];
  if (m->count[s] < m->capacity[s]) ++m->count[s];
}

void DecalMgr::Flush() {
  DecalMgr* m = mpMgr;
  if (!m) return;
  for (int s = 0; s < DECAL_SLOTS; ++s) m->count[s] = m->next[s] = 0;
  m->runningCount = m->runningNext = 0;
}

void DecalMgr::Update(float dt) {
  DecalMgr* m = mpMgr;
  if (!m) return;
  for (int i = 0; i < m->runningCount; ++i) {
    RunningDecal& r = m->running[i];
    const f32 step = r.speed * dt;
    // Height still to fall before y7 - y0 reaches the limit. With the top 2 above the bottom and a
    // limit of -0.5 the gap is 1.5; steps of 0.4 round up to 4, a drop of 1.6, and the next call
    // finds no gap left.
    const f32 gap = r.limit - (r.vertices[7].y - r.vertices[0].y);
    // Whole steps until the top has slid past the limit, counted at once: a
    // step too small to change y (or none at all) must not spin forever.
    if (!(step > 0) || !(gap > 0)) continue;
    const f32 drop = std::ceil(gap / step) * step;
    for (int k = 0; k < 4; ++k) r.vertices[k].y -= drop;
  }
}

void DecalMgr::Render() {
  if (mpMgr) RenderObj_AddCB(kDecalBin, 1, RenderCB, nullptr, nullptr);
}

void DecalMgr::RenderCB(void*) {
  const DecalMgr* m = mpMgr;
  if (!m) return;
  glColor4f(1, 1, 1, 1);
  if (m->runningCount > 0) {
    static const f32 kStripUV[8][2] = {{1, 0},      {0, 0},      {1, 0.333f}, {0, 0.333f},
                                       {1, 0.667f}, {0, 0.667f}, {1, 1},      {0, 1}};
    glEnable(GL_BLEND);
    // AddRunning may turn drip round but not side, so a strip can wind either way.
    glDisable(GL_CULL_FACE);
    // No depth is written, so overlapping marks do not cut each other out.
    glDepthMask(0);
    glEnable(GL_TEXTURE_2D);
    for (int i = 0; i < m->runningCount; ++i) {
      const RunningDecal& r = m->running[i];
      glBindTexture(0, r.texture);
      glBegin(GL_TRIANGLE_STRIP);
      for (int k = 0; k < 8; ++k) {
        glTexCoord2f(kStripUV[k][0], kStripUV[k][1]);
        glVertex3f(r.vertices[k].x, r.vertices[k].y, r.vertices[k].z);
      }
      glEnd();
    }
    glDepthMask(1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
  }
  glEnable(GL_BLEND);
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int s = 0; s < DECAL_SLOTS; ++s) {
    if (m->count[s] == 0) continue;
    glBindTexture(0, m->key[s]);
    glTexCoordPointer(2, 0, 0, m->texCoords);
    glVertexPointer(3, 0, 0, m->quads[s]);
    glDrawElements(GL_QUADS, m->count[s] * 4, 0, m->indices);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}
