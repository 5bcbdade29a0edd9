// The software rasteriser: transform, near/far clipping, culling, triangle set-up
// on a 1/16-pixel grid with the top-left rule, perspective-correct vertex
// colours, 24-bit Z, and the display copy out of its 640 by 480 RGB8 EFB.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "sdk/gx/GXBackend.h"
#include "sdk/gx/GXTexFormat.h"
#include "sdk/gx/soft/GXSoftRaster.h"
#include "sdk/gx/soft/GXSoftSpan.h"
#include "sdk/gx/soft/GXSoftTexCache.h"
#include "sdk/gx/soft/GXSoftWorkers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kW = GX_EFB_WIDTH;
constexpr int kH = GX_EFB_HEIGHT;
constexpr u32 kZMax = 0xFFFFFF;
constexpr int kSub = 16;  // sub-pixel steps per pixel
// Far outside the EFB the grid would overflow; the processor's guard band is
// narrower than this.
constexpr f32 kGuard = 1 << 17;

// A vertex in clip space with what the pixel stage interpolates.
struct ClipVert {
  f32 clip[4];
  f32 vary[kSoftVary];
};

f32 Lerp(f32 a, f32 b, f32 t) { return a + t * (b - a); }

// Always from the inside vertex to the outside one, so that the two triangles
// of a shared edge put the cut at the same point. Only the first `nVary`
// varyings are read.
ClipVert Cut(const ClipVert& in, const ClipVert& out, f32 din, f32 dout, int nVary) {
  f32 t = din / (din - dout);
  ClipVert v;
  for (int i = 0; i < 4; ++i) v.clip[i] = Lerp(in.clip[i], out.clip[i], t);
  for (int i = 0; i < nVary; ++i) v.vary[i] = Lerp(in.vary[i], out.vary[i], t);
  return v;
}

// Distance to the near plane (z = -w), the far plane (z = 0) and a plane just
// in front of the eye that keeps w positive for any projection.
f32 PlaneDist(int plane, const ClipVert& v) {
  switch (plane) {
    case 0:
      return v.clip[2] + v.clip[3];
    case 1:
      return -v.clip[2];
    default:
      return v.clip[3] - 1e-6f;
  }
}

constexpr int kMaxPoly = 3 + 3;

int ClipPolygon(ClipVert* poly, int n, int nVary) {
  ClipVert tmp[kMaxPoly + 1];
  for (int plane = 0; plane < 3 && n > 0; ++plane) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const ClipVert& a = poly[i];
      const ClipVert& b = poly[(i + 1) % n];
      f32 da = PlaneDist(plane, a), db = PlaneDist(plane, b);
      if (da >= 0) tmp[m++] = a;
      if ((da >= 0) != (db >= 0)) tmp[m++] = da >= 0 ? Cut(a, b, da, db, nVary) : Cut(b, a, db, da, nVary);
    }
    std::copy(tmp, tmp + m, poly);
    n = m;
  }
  return n;
}

// The varyings the raster reads of a draw's vertices; the rest are never set.
int VaryingsOf(const GXState& s) { return std::min(kSoftVary, kVaryTex + 3 * int{s.numTexGens}); }

// std::lround of a value far inside the range of s32: the fraction off a
// float of magnitude below 2^23 is exact, so this rounds as it does.
s32 RoundHalfAway(f32 v) {
  const s32 i = static_cast<s32>(v);
  const f32 frac = v - static_cast<f32>(i);
  return i + (frac >= 0.5f) - (frac <= -0.5f);
}

// A draw's triangles in window space: transform, lighting, clipping, culling
// and the corners' window positions, each handed to an emitter in the draw's
// order. Every thread that makes triangles has its own, for its scratch, and
// the bytes it makes depend only on the state and the vertices.
class VertexPath {
 public:
  using Emit = void (*)(void* to, const SoftVert& a, const SoftVert& b, const SoftVert& c);

  // With `sparse`, d.corners name a few of d.distinct vertices (a piece of a
  // longer draw) and only those are made.
  void Run(const GXState& s, const GXDraw& d, bool sparse, Emit emit, void* to) {
    s_ = &s;
    emit_ = emit, to_ = to;
    nVary_ = VaryingsOf(s);
    const bool gathered = d.corners && sparse;
    const u32* corners = gathered ? Gather(d) : d.corners;
    const u32 made = gathered ? static_cast<u32>(picked_.size()) : d.corners ? d.distinct : d.count;
    verts_.resize(made);
    windows_.resize(made);
    outside_.resize(made);
    const bool clip = s.clipMode == GX_CLIP_ENABLE;
    for (u32 i = 0; i < made; ++i) {
      Transform(d.verts[gathered ? picked_[i] : i], &verts_[i]);
      // Bit p: plane p cuts the vertex off; bit 3: it has no window position.
      u8 out = ToWindow(verts_[i], &windows_[i]) ? 0 : 8;
      for (int plane = 0; clip && plane < 3; ++plane) {
        // Written as clipping tests it, so that a NaN distance is clipped too.
        if (!(PlaneDist(plane, verts_[i]) >= 0)) out = static_cast<u8>(out | 1 << plane);
      }
      outside_[i] = out;
    }
    const auto v = [c = corners](u32 i) { return c ? c[i] : i; };
    const u32 n = d.count;
    switch (d.primitive) {
      case GX_QUADS:
        for (u32 i = 0; i + 3 < n; i += 4) {
          Triangle(v(i), v(i + 1), v(i + 2));
          Triangle(v(i), v(i + 2), v(i + 3));
        }
        break;
      case GX_TRIANGLES:
        for (u32 i = 0; i + 2 < n; i += 3) Triangle(v(i), v(i + 1), v(i + 2));
        break;
      case GX_TRIANGLESTRIP:
        // Odd triangles swap two vertices so that all keep the first's winding.
        for (u32 i = 2; i < n; ++i) {
          if (i % 2 == 0) {
            Triangle(v(i - 2), v(i - 1), v(i));
          } else {
            Triangle(v(i - 1), v(i - 2), v(i));
          }
        }
        break;
      case GX_TRIANGLEFAN:
        for (u32 i = 2; i < n; ++i) Triangle(v(0), v(i - 1), v(i));
        break;
      case GX_LINES:
        for (u32 i = 0; i + 1 < n; i += 2) Line(verts_[v(i)], verts_[v(i + 1)]);
        break;
      case GX_LINESTRIP:
        for (u32 i = 0; i + 1 < n; ++i) Line(verts_[v(i)], verts_[v(i + 1)]);
        break;
      case GX_POINTS:
        for (u32 i = 0; i < n; ++i) Point(verts_[v(i)]);
        break;
      default:
        break;
    }
  }

 private:
  // The vertices the corners name, each once, in the order first named, and
  // the corners renumbered over them.
  const u32* Gather(const GXDraw& d) {
    if (slot_.size() < d.distinct) slot_.resize(d.distinct), stamp_.resize(d.distinct, 0);
    if (++pass_ == 0) std::fill(stamp_.begin(), stamp_.end(), 0), pass_ = 1;
    picked_.clear();
    local_.resize(d.count);
    for (u32 i = 0; i < d.count; ++i) {
      const u32 c = d.corners[i];
      if (stamp_[c] != pass_) stamp_[c] = pass_, slot_[c] = static_cast<u32>(picked_.size()), picked_.push_back(c);
      local_[i] = slot_[c];
    }
    return local_.data();
  }

  void Transform(const GXVertex& in, ClipVert* out) const {
    const GXState& s = *s_;
    u32 slot = in.pnMtxIdx / 3 < GX_POS_MTX_SLOTS ? in.pnMtxIdx / 3 : 0;
    f32 eye[3];
    GX_EyeFromModel(s.posMtx[slot], in.pos, eye);
    GX_ClipFromEye(s.projectionType, s.projection, eye, out->clip);
    SoftShade_Vertex(s, in, slot, eye, out->vary);
  }

  bool ToWindow(const ClipVert& c, SoftVert* w) const {
    if (!(c.clip[3] > 0.0f)) return false;
    f32 x, y, z;
    GX_ClipToWindow(s_->viewport, c.clip, &x, &y, &z);
    if (!(std::fabs(x) < kGuard && std::fabs(y) < kGuard)) return false;
    static_assert(kGuard * kSub < (1 << 23), "window positions on the grid round exactly");
    w->x = RoundHalfAway(x * kSub);
    w->y = RoundHalfAway(y * kSub);
    w->z = z;
    w->invW = 1.0f / c.clip[3];
    std::copy_n(c.vary, nVary_, w->vary);
    return true;
  }

  // Vertices a, b and c of the draw. Unclipped, the corners' window
  // positions are their vertices' own, made once a draw rather than once for
  // each triangle sharing them.
  void Triangle(u32 a, u32 b, u32 c) {
    const u8 out = outside_[a] | outside_[b] | outside_[c];
    if (!(out & 7)) {
      if (out) return;  // a corner has no window position
      const SoftVert &p = windows_[a], &q = windows_[b], &r = windows_[c];
      // Twice the signed area, as Polygon finds it, exactly.
      const s64 area = (s64{q.x} - p.x) * (s64{r.y} - p.y) - (s64{r.x} - p.x) * (s64{q.y} - p.y);
      if (!Culled(area)) emit_(to_, p, q, r);
      return;
    }
    ClipVert poly[kMaxPoly + 1] = {verts_[a], verts_[b], verts_[c]};
    const int n = ClipPolygon(poly, 3, nVary_);
    if (n < 3) return;
    SoftVert w[kMaxPoly + 1];
    const SoftVert* p[kMaxPoly + 1];
    for (int i = 0; i < n; ++i) {
      if (!ToWindow(poly[i], &w[i])) return;
      p[i] = &w[i];
    }
    Polygon(p, n);
  }

  void Polygon(const SoftVert* const* w, int n) {
    // Winding of the whole polygon, on the grid the pixels are sampled on.
    s64 area = 0;
    for (int i = 0; i < n; ++i) {
      const SoftVert& p = *w[i];
      const SoftVert& q = *w[(i + 1) % n];
      area += s64{p.x} * q.y - s64{q.x} * p.y;
    }
    if (Culled(area)) return;
    for (int i = 2; i < n; ++i) emit_(to_, *w[0], *w[i - 1], *w[i]);
  }

  // Whether a polygon of twice the signed area `area` on the grid is dropped.
  bool Culled(s64 area) const {
    if (area == 0) return true;
    // The EFB's y grows downward: a positive area is clockwise with y up.
    const u32 cull = s_->cullMode;
    return cull == GX_CULL_ALL || (cull == GX_CULL_FRONT && area > 0) || (cull == GX_CULL_BACK && area < 0);
  }

  // Lines and points are one pixel wide: quads on the grid, never culled.
  void Line(const ClipVert& a, const ClipVert& b) {
    ClipVert poly[kMaxPoly + 1] = {a, b};
    SoftVert w[2];
    if (s_->clipMode == GX_CLIP_ENABLE) {
      for (int plane = 0; plane < 3; ++plane) {
        f32 da = PlaneDist(plane, poly[0]), db = PlaneDist(plane, poly[1]);
        if (da < 0 && db < 0) return;
        if (da < 0) poly[0] = Cut(poly[1], poly[0], db, da, nVary_);
        if (db < 0) poly[1] = Cut(poly[0], poly[1], da, db, nVary_);
      }
    }
    if (!ToWindow(poly[0], &w[0]) || !ToWindow(poly[1], &w[1])) return;
    bool xMajor = std::abs(w[1].x - w[0].x) >= std::abs(w[1].y - w[0].y);
    s32 hx = xMajor ? 0 : kSub / 2, hy = xMajor ? kSub / 2 : 0;
    SoftVert q[4] = {w[0], w[1], w[1], w[0]};
    q[0].x -= hx, q[0].y -= hy, q[1].x -= hx, q[1].y -= hy;
    q[2].x += hx, q[2].y += hy, q[3].x += hx, q[3].y += hy;
    emit_(to_, q[0], q[1], q[2]);
    emit_(to_, q[0], q[2], q[3]);
  }

  void Point(const ClipVert& p) {
    SoftVert c;
    if (s_->clipMode == GX_CLIP_ENABLE && (PlaneDist(0, p) < 0 || PlaneDist(1, p) < 0)) return;
    if (!ToWindow(p, &c)) return;
    SoftVert q[4] = {c, c, c, c};
    const s32 h = kSub / 2;
    q[0].x -= h, q[0].y -= h, q[1].x += h, q[1].y -= h;
    q[2].x += h, q[2].y += h, q[3].x -= h, q[3].y += h;
    emit_(to_, q[0], q[1], q[2]);
    emit_(to_, q[0], q[2], q[3]);
  }

  const GXState* s_ = nullptr;
  Emit emit_ = nullptr;
  void* to_ = nullptr;
  int nVary_ = kSoftVary;
  std::vector<ClipVert> verts_;
  std::vector<SoftVert> windows_;  // verts_ in window space
  std::vector<u8> outside_;        // bits of the planes that cut verts_, and 8 where windows_ is not made
  // Gather's: each vertex's slot in picked_ where its stamp is this pass's.
  std::vector<u32> slot_, stamp_, picked_, local_;
  u32 pass_ = 0;
};

// Each thread's vertex path.
VertexPath& ThreadVertexPath() {
  static thread_local VertexPath path;
  return path;
}

// With workers, draws wait in a queue, with a copy of what their pixels are
// shaded with, and each bin of the EFB is drawn by one worker at a time,
// every triangle over it in submission order, so the bytes are the same for
// any number of workers. The workers take bins while the front end still
// queues: it hands out what it queued every so often, and a flush waits for
// the rest.
struct QueuedDraw {
  GXState state;
  SoftPixel pixel;
  SoftProgram program;
  SoftTarget target;
  // With workers, the draw's vertices and corners, which its pieces make
  // into triangles.
  std::vector<GXVertex> verts;
  std::vector<u32> corners;
};

// A triangle is set up once, where it is made, and drawn from its set-up in
// every bin it crosses.
struct QueuedTriangle {
  const QueuedDraw* draw;
  SoftTriangle tri;
  // Its planes at planes->data() + planeAt (the store may grow while
  // triangles are made, never once they are binned).
  const std::vector<SoftPlane>* planes;
  u32 planeAt;
  // The bins it may cover, ends inclusive, and the pixels of its bounding
  // box.
  u16 binY0, binY1, binX0, binX1;
  u32 pixels;
};

// Beyond this many queued triangles the queue is drawn, to bound its memory
// (about 450 bytes a triangle); lower where one worker queues only because
// the frames go unread, which gains nothing from a longer queue but a drop.
// With workers the bound is on the triangles of the draws before clipping,
// which may cut a triangle into four.
constexpr size_t kMaxQueued = 1 << 16;
constexpr size_t kMaxQueuedUnread = 1 << 13;
constexpr size_t kMaxClipped = 4;

// Storage in blocks that never move once made, so that workers read what was
// handed out while the front end appends more.
template <typename T, size_t kBlock, size_t kCapacity>
class BlockList {
 public:
  T& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  // Entry i may be written.
  void Reserve(size_t i) {
    std::unique_ptr<T[]>& b = blocks_[i / kBlock];
    if (!b) b = std::make_unique<T[]>(kBlock);
  }

 private:
  std::unique_ptr<T[]> blocks_[(kCapacity + kBlock - 1) / kBlock];
};

// A worker draws a bin at a time: whole rows of the EFB's tiles, so that
// spans are not cut and no two workers touch one tile's pending clear. Each
// bin a triangle crosses draws it from the start, and most of the game's are
// less than two tile rows high; with taller bins, too few are left to share.
constexpr int kBinW = kW, kBinH = 2 * kSoftTileH;
static_assert(kBinW % kSoftTileW == 0 && kBinH % kSoftTileH == 0 && kH % kBinH == 0);
constexpr int kBinsX = kW / kBinW, kBinsY = kH / kBinH;
constexpr int kBins = kBinsX * kBinsY;

// A bin's triangles in order: the binning side and the workers' side on
// lines of their own.
struct BinQueue {
  BlockList<const QueuedTriangle*, 1024, kMaxQueued * kMaxClipped> entries;
  u32 count = 0;
  bool dirty = false;  // entries not handed out yet
  // Entries [0, handed) may be drawn; those below `dropped` need not be.
  alignas(64) std::atomic<u32> handed{0};
  std::atomic<u32> dropped{0};
  // Held by the worker drawing it; entries below `done` are drawn.
  alignas(64) std::atomic<bool> taken{false};
  std::atomic<u32> done{0};
};

// A bin's triangles were mostly set up on other threads, so drawing them
// would wait on each one's lines: a few triangles ahead of the one drawn,
// their set-ups are fetched, and their planes once the set-up is in.
constexpr u32 kFetchAhead = 8;

void FetchLines(const void* at, size_t bytes) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(at), last = first + bytes - 1;
  for (uintptr_t line = first & ~uintptr_t{63}; line <= last; line += 64) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

void FetchAhead(const BinQueue& t, u32 i, u32 end) {
  if (i + kFetchAhead < end) FetchLines(t.entries[i + kFetchAhead], sizeof(QueuedTriangle));
  if (i + kFetchAhead / 2 < end) {
    const QueuedTriangle& q = *t.entries[i + kFetchAhead / 2];
    FetchLines(q.planes->data() + q.planeAt, q.tri.planeCount * sizeof(SoftPlane));
  }
}

// With workers, the front end only copies a draw's vertices and cuts it into
// pieces; any thread makes a piece's triangles, and the pieces are binned in
// the order they were queued, by whichever thread finds the next one made.
struct QueuedPiece {
  const QueuedDraw* draw;
  GXDraw part;                            // over the draw's vertices
  bool sparse;                            // the part's corners name a few of the draw's vertices
  std::vector<QueuedTriangle> triangles;  // its first `used` are made
  size_t used;
  std::vector<SoftPlane> planes;  // its triangles' planes, the first `planesUsed` made
  size_t planesUsed;
  u64 pixels;
  std::atomic<bool> made{false};
};

// The front end hands out what it queued once this many pixels' worth of
// bounding boxes has gathered: more often costs wake-ups, less often leaves
// workers idle.
constexpr s64 kHandOutPixels = 1 << 14;

// Pauses a thread waiting on another's work spins before it sleeps.
constexpr int kAwaitSpins = 64;

// Triangles a primitive of `count` vertices makes at most, before clipping.
u64 TrianglesOf(u32 primitive, u32 count) {
  switch (primitive) {
    case GX_QUADS:
      return count / 4 * 2;
    case GX_TRIANGLES:
      return count / 3;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
      return count > 2 ? count - 2 : 0;
    case GX_LINES:
      return count / 2 * 2;
    case GX_LINESTRIP:
      return count > 1 ? (count - 1) * 2 : 0;
    case GX_POINTS:
      return u64{count} * 2;
    default:
      return 0;
  }
}

// Sets a triangle up for the queue into `q`, its planes after the first
// `*used` of `planes` (grown as needed); false when it covers no pixel.
bool SetUpQueued(const QueuedDraw& draw, const SoftVert& a, const SoftVert& b, const SoftVert& c,
                 std::vector<SoftPlane>* planes, size_t* used, QueuedTriangle* q) {
  if (*used + kSoftPlanes > planes->size()) planes->resize((*used + kSoftPlanes) * 2);
  SoftTriangle& t = q->tri;
  if (!SoftRaster_SetUp(draw.target, a, b, c, &t, planes->data() + *used)) return false;
  q->draw = &draw;
  q->planes = planes;
  q->planeAt = static_cast<u32>(*used);
  *used += t.planeCount;
  q->binX0 = static_cast<u16>(t.px0 / kBinW), q->binX1 = static_cast<u16>(t.px1 / kBinW);
  q->binY0 = static_cast<u16>(t.py0 / kBinH), q->binY1 = static_cast<u16>(t.py1 / kBinH);
  q->pixels = static_cast<u32>(t.px1 - t.px0 + 1) * static_cast<u32>(t.py1 - t.py0 + 1);
  return true;
}

void PauseSoft() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

class SoftBackend final : public GXBackend {
 public:
  SoftBackend() = default;
  // Workers may still be drawing from the queue.
  ~SoftBackend() override { Flush(); }

  void Finish() override { Flush(); }

  void SetThreads(int count) override {
    Flush();
    workers_.Resize(count);
  }

  void Draw(const GXState& s, const GXDraw& d) override {
    if (workers_.Count() > 1) return QueuePieces(s, d);
    SetUp(s);
    const bool queue = Queueing();
    if (queue) Enqueue(s);
    // A long run of separate triangles or quads, or a long strip, is taken a
    // piece at a time, each piece's vertices made just before its triangles
    // read them, while they are still in the cache.
    const bool pieces = !d.corners;
    ForEachPiece(d, pieces ? kPiece : d.count,
                 [&](const GXDraw& part) { ThreadVertexPath().Run(s, part, false, &SoftBackend::EmitRaster, this); });
    // The interpreter reads textures from the game's memory, which may change
    // or go once the call returns.
    if (queue && (!pixel_.passThrough && !r_.program)) Flush();
    if (!queue) texCache_.ReleaseRetired();
  }

 private:
  static constexpr u32 kPiece = 384;         // vertices of a long draw made at a time
  static constexpr u32 kCornerPiece = 1536;  // corners of a piece of a draw with workers

  // Calls `fn` with each piece of a draw of separate triangles or quads, or
  // of a strip, of at most `size` corners; other draws whole. A strip's
  // pieces share two vertices and start at even ones, so every triangle keeps
  // its turn.
  template <typename Fn>
  static void ForEachPiece(const GXDraw& d, u32 size, Fn&& fn) {
    static_assert(kPiece % 12 == 0 && kCornerPiece % 12 == 0,
                  "a piece holds whole triangles and quads and starts a strip at an even vertex");
    const bool cut = d.primitive == GX_TRIANGLES || d.primitive == GX_QUADS || d.primitive == GX_TRIANGLESTRIP;
    if (!cut || d.count <= size) return fn(d);
    const u32 overlap = d.primitive == GX_TRIANGLESTRIP ? 2 : 0;
    for (u32 at = 0;; at += size - overlap) {
      GXDraw part = d;
      if (d.corners) {
        part.corners = d.corners + at;
      } else {
        part.verts = d.verts + at;
      }
      part.count = std::min(size, d.count - at);
      fn(part);
      if (at + part.count >= d.count) break;
    }
  }

  static void EmitRaster(void* to, const SoftVert& a, const SoftVert& b, const SoftVert& c) {
    static_cast<SoftBackend*>(to)->Raster(a, b, c);
  }

  static void EmitToPiece(void* to, const SoftVert& a, const SoftVert& b, const SoftVert& c) {
    QueuedPiece& p = *static_cast<QueuedPiece*>(to);
    // Written in place.
    if (p.used == p.triangles.size()) p.triangles.resize(p.used * 2 + 64);
    QueuedTriangle& q = p.triangles[p.used];
    if (!SetUpQueued(*p.draw, a, b, c, &p.planes, &p.planesUsed, &q)) return;
    p.pixels += q.pixels;
    ++p.used;
  }

  // With workers: the draw's state and a copy of its vertices queued, in
  // pieces that any thread makes into triangles.
  void QueuePieces(const GXState& s, const GXDraw& d) {
    const u64 triangles = TrianglesOf(d.primitive, d.count);
    if (triangles == 0) return;
    if (queuedTriangles_ + triangles > kMaxQueued) Flush();
    queuedTriangles_ += triangles;
    SetUp(s);
    Enqueue(s);
    QueuedDraw& q = *draws_[drawsUsed_ - 1];
    // The front end's vectors are taken whole where they are offered and hold
    // just the draw, which spares copying a long draw's vertices.
    const u32 distinct = d.corners ? d.distinct : d.count;
    if (d.vertStore && d.vertStore->data() == d.verts && d.vertStore->size() == distinct) {
      q.verts.swap(*d.vertStore);
    } else {
      q.verts.assign(d.verts, d.verts + distinct);
    }
    if (d.corners && d.cornerStore && d.cornerStore->data() == d.corners && d.cornerStore->size() == d.count) {
      q.corners.swap(*d.cornerStore);
    } else if (d.corners) {
      q.corners.assign(d.corners, d.corners + d.count);
    }
    GXDraw whole = d;
    whole.verts = q.verts.data();
    whole.corners = d.corners ? q.corners.data() : nullptr;
    whole.vertStore = nullptr, whole.cornerStore = nullptr;
    const u32 size = d.corners ? kCornerPiece : kPiece;
    ForEachPiece(whole, size, [&](const GXDraw& part) {
      pieces_.Reserve(piecesQueued_);
      QueuedPiece& p = pieces_[piecesQueued_++];
      p.draw = &q;
      p.part = part;
      p.sparse = part.corners && part.count < d.count;
      p.made.store(false, std::memory_order_relaxed);
    });
    if (!workers_.Streaming()) workers_.BeginStream(take_);
    piecesHanded_.store(static_cast<u32>(piecesQueued_));
    workers_.Published();
    if (!pixel_.passThrough && !r_.program) Flush();
  }

  // Makes the next piece's triangles on this thread, then bins every piece
  // made in order; false when no piece is left to make.
  bool MakePiece() {
    u32 i = piecesClaimed_.load(std::memory_order_relaxed);
    do {
      if (i >= piecesHanded_.load(std::memory_order_acquire)) return false;
    } while (!piecesClaimed_.compare_exchange_weak(i, i + 1, std::memory_order_acq_rel));
    QueuedPiece& p = pieces_[i];
    p.used = 0;
    p.planesUsed = 0;
    p.pixels = 0;
    ThreadVertexPath().Run(p.draw->state, p.part, p.sparse, &SoftBackend::EmitToPiece, &p);
    p.made.store(true);
    BinMade();
    return true;
  }

  // Bins the pieces made, in order, while this thread holds the binning; a
  // piece made while another thread held it is binned by that thread's
  // second look.
  void BinMade() {
    for (;;) {
      if (binning_.exchange(true)) return;
      u32 next = piecesBinned_.load(std::memory_order_relaxed);
      while (NextMade(next)) Bin(pieces_[next++]);
      piecesBinned_.store(next);
      if (unhanded_ >= kHandOutPixels) HandOut();
      binning_.store(false);
      Progressed();
      if (!NextMade(next)) return;
    }
  }

  // Whether piece i is handed out and made (a piece past those handed out
  // may still be flagged from before the last flush).
  bool NextMade(u32 i) const { return i < piecesHanded_.load() && pieces_[i].made.load(); }

  void Bin(const QueuedPiece& p) {
    for (size_t i = 0; i < p.used; ++i) {
      const QueuedTriangle& q = p.triangles[i];
      for (int ty = q.binY0; ty <= q.binY1; ++ty) {
        for (int tx = q.binX0; tx <= q.binX1; ++tx) Append(ty * kBinsX + tx, &q);
      }
    }
    queued_ += p.used;
    unhanded_ += static_cast<s64>(p.pixels);
  }

  void Append(int bin, const QueuedTriangle* q) {
    BinQueue& t = bins_[bin];
    t.entries.Reserve(t.count);
    t.entries[t.count++] = q;
    if (!t.dirty) t.dirty = true, dirty_.push_back(bin);
  }

  // Every piece queued is made and binned, by this thread and the workers.
  void MakeAllPieces() {
    const u32 handed = piecesHanded_.load(std::memory_order_relaxed);
    for (;;) {
      const u32 seen = progress_.load();
      // The last thread to bin may not have let the binning go yet.
      if (piecesBinned_.load() >= handed && !binning_.load()) return;
      if (!MakePiece() && !TakeBin()) AwaitProgress(seen);
    }
  }

  // Another thread let go of the binning or of a bin it drew.
  void Progressed() {
    progress_.fetch_add(1);
    progress_.notify_all();
  }

  // Returns once another thread has progressed since `seen`: at once when
  // it is soon, else after a sleep, which on a busy machine leaves the core
  // to the thread it waits for.
  void AwaitProgress(u32 seen) {
    for (int i = 0; i < kAwaitSpins; ++i) {
      if (progress_.load(std::memory_order_relaxed) != seen) return;
      PauseSoft();
    }
    progress_.wait(seen);
  }

  // A worker's turn: a piece to make, else a bin to draw or a band of the
  // display copy to convert.
  bool Take() { return MakePiece() || TakePiece(); }

 public:
  bool CopyDisp(const GXState& s, u8* rgb, u8* xfb, u32 stride, u32 width, u32 lines, bool clear) override {
    // A band of the display copy and a dropped clear both need every queued
    // triangle in its bins first.
    if (rgb || clear) MakeAllPieces();
    if (!rgb && clear) DropCleared(s.dispSrc);
    if (rgb) HandOutDisp(s, rgb, xfb, stride, width, lines);
    Flush();
    // Whether the next frame's image is read is known only at its copy; the
    // one before it is the best guess, and a wrong guess costs only time.
    unread_ = rgb == nullptr;
    if (clear) Clear(s);
    texCache_.NextFrame();
    return true;
  }

  void InvalidateTexAll() override { texCache_.InvalidateAll(); }
  void TexLoaded(const void* memory) override { texCache_.Recheck(memory); }
  bool ReadEfb(u8* rgb, u32* depth) override {
    Flush();
    efb_.TouchRect(0, 0, kW, kH);
    std::copy_n(efb_.Colour(), kW * kH * 3, rgb);
    std::copy_n(efb_.Depth(), kW * kH, depth);
    return true;
  }

 private:
  // The draw's state and what was built from it, for the workers.
  void Enqueue(const GXState& s) {
    if (draws_.size() == drawsUsed_) draws_.push_back(std::make_unique<QueuedDraw>());
    QueuedDraw& q = *draws_[drawsUsed_++];
    q.state = s;
    q.pixel = pixel_;
    q.pixel.s = &q.state;
    q.program = program_;
    q.program.state = &q.state;
    q.program.alphaKeep = q.pixel.alphaKeep;
    q.target = r_;
    q.target.pixel = &q.pixel;
    q.target.program = r_.program ? &q.program : nullptr;
  }

  // Triangles wait in bins for workers, or while the frames' images go
  // unread: a copy that clears them then drops what its clear overwrites.
  bool Queueing() const { return workers_.Count() > 1 || unread_; }

  // The queued triangles of every bin the rectangle's clear overwrites whole
  // (colour and Z) are never seen: workers skip those not drawn yet.
  void DropCleared(const u16 rect[4]) {
    const u32 x0 = std::min<u32>(rect[0], kW), y0 = std::min<u32>(rect[1], kH);
    const u32 x1 = std::min<u32>(rect[0] + rect[2], kW), y1 = std::min<u32>(rect[1] + rect[3], kH);
    for (u32 ty = 0; ty < u32(kBinsY); ++ty) {
      for (u32 tx = 0; tx < u32(kBinsX); ++tx) {
        const u32 left = tx * kBinW, top = ty * kBinH;
        if (x0 <= left && left + kBinW <= x1 && y0 <= top && top + kBinH <= y1) {
          BinQueue& q = bins_[ty * kBinsX + tx];
          q.dropped.store(q.count, std::memory_order_relaxed);
        }
      }
    }
  }

  // One thread, its frames unread: each triangle queued as it is made.
  void Raster(const SoftVert& a, const SoftVert& b, const SoftVert& c) {
    if (!Queueing()) return SoftRaster_Triangle(r_, a, b, c);
    const u32 index = static_cast<u32>(queued_);
    triangles_.Reserve(index);
    QueuedTriangle& q = triangles_[index];
    if (!SetUpQueued(*draws_[drawsUsed_ - 1], a, b, c, &planes_, &planesUsed_, &q)) return;
    for (int ty = q.binY0; ty <= q.binY1; ++ty) {
      for (int tx = q.binX0; tx <= q.binX1; ++tx) Append(ty * kBinsX + tx, &q);
    }
    ++queued_;
    if (queued_ >= kMaxQueuedUnread) {
      // The draw under way goes on in a new slot.
      Flush();
      Enqueue(*state_);
    }
  }

  // The workers may draw every triangle queued so far.
  void HandOut() {
    for (int bin : dirty_) {
      BinQueue& t = bins_[bin];
      t.handed.store(t.count, std::memory_order_release);
      t.dirty = false;
    }
    dirty_.clear();
    unhanded_ = 0;
    if (workers_.Streaming()) workers_.Published();
  }

  // A piece of the work handed out: a bin's triangles, else a band of the
  // display copy.
  bool TakePiece() { return TakeBin() || TakeBand(); }

  // Takes a bin with triangles handed out and not drawn, on any thread, and
  // draws them (and any handed out meanwhile); false when every such bin is
  // taken already.
  bool TakeBin() {
    // Each thread starts its search at a bin of its own, so that it goes on
    // drawing the same part of the EFB, whose pixels its cache still holds.
    const int start = SoftWorkers::Index() * kBins / workers_.Count();
    for (int k = 0; k < kBins; ++k) {
      const int bin = start + k < kBins ? start + k : start + k - kBins;
      BinQueue& t = bins_[bin];
      if (t.done.load(std::memory_order_relaxed) >= t.handed.load(std::memory_order_acquire)) continue;
      if (t.taken.load(std::memory_order_relaxed) || t.taken.exchange(true, std::memory_order_acquire)) continue;
      DrawBin(bin);
      return true;
    }
    return false;
  }

  void DrawBin(int bin) {
    BinQueue& t = bins_[bin];
    const int x0 = (bin % kBinsX) * kBinW, y0 = (bin / kBinsX) * kBinH;
    SoftTarget target;
    const QueuedDraw* targetOf = nullptr;
    for (;;) {
      const u32 end = t.handed.load(std::memory_order_acquire);
      u32 i = std::max(t.done.load(std::memory_order_relaxed), t.dropped.load(std::memory_order_relaxed));
      for (; i < end; ++i) {
        FetchAhead(t, i, end);
        const QueuedTriangle& q = *t.entries[i];
        if (q.draw != targetOf) {
          target = q.draw->target;
          target.clipX0 = x0, target.clipY0 = y0, target.clipX1 = x0 + kBinW, target.clipY1 = y0 + kBinH;
          targetOf = q.draw;
        }
        SoftRaster_Draw(target, q.tri, q.planes->data() + q.planeAt);
      }
      t.done.store(end, std::memory_order_relaxed);
      t.taken.store(false);
      Progressed();
      // What was handed out after `end` is this thread's to draw unless
      // another took the bin once it was let go.
      if (t.handed.load() == end || t.taken.exchange(true, std::memory_order_acquire)) return;
    }
  }

  // Draws everything queued, converts the display copy handed out, and
  // empties the queue.
  void Flush() {
    MakeAllPieces();
    if (queued_ != 0 || dispBands_.load(std::memory_order_relaxed) != 0) {
      HandOut();
      if (workers_.Streaming()) {
        workers_.EndStream();
      } else {
        while (TakePiece()) {
        }
      }
      dispBands_.store(0, std::memory_order_relaxed);
      for (BinQueue& t : bins_) {
        t.count = 0;
        t.handed.store(0, std::memory_order_relaxed);
        t.dropped.store(0, std::memory_order_relaxed);
        t.done.store(0, std::memory_order_relaxed);
      }
      queued_ = 0;
      planesUsed_ = 0;
    } else if (workers_.Streaming()) {
      workers_.EndStream();
    }
    piecesQueued_ = 0;
    piecesHanded_.store(0, std::memory_order_relaxed);
    piecesClaimed_.store(0, std::memory_order_relaxed);
    piecesBinned_.store(0, std::memory_order_relaxed);
    queuedTriangles_ = 0;
    drawsUsed_ = 0;
    texCache_.ReleaseRetired();
  }

  void SetUp(const GXState& s) {
    r_.x0 = std::min<u32>(s.scissor[0], kW);
    r_.y0 = std::min<u32>(s.scissor[1], kH);
    r_.x1 = static_cast<int>(std::min<u64>(u64{s.scissor[0]} + s.scissor[2], kW));
    r_.y1 = static_cast<int>(std::min<u64>(u64{s.scissor[1]} + s.scissor[3], kH));
    r_.zCompare = s.zCompare != 0;
    r_.zUpdate = s.zUpdate != 0 && s.zCompare != 0;
    r_.zFunc = s.zFunc;
    r_.zScale = s.zScale * static_cast<f64>(kZMax);
    r_.zOffset = s.zOffset;
    r_.clipX0 = r_.clipY0 = 0;
    r_.clipX1 = kW, r_.clipY1 = kH;
    r_.efb = &efb_;
    r_.colour = efb_.Colour();
    r_.depth = efb_.Depth();
    SoftPixel_Prepare(s, &pixel_);
    r_.pixel = &pixel_;
    r_.zLate = pixel_.alphaTest && !s.zCompBeforeTex;
    r_.program = !pixel_.passThrough && SoftProgram_Build(s, pixel_, texCache_, &program_) ? &program_ : nullptr;
    state_ = &s;
  }
  void CopyTex(const GXState& s, u8* dest, bool clear) override {
    Flush();
    // With mipmap each texel is the mean of a 2 by 2 block of the source.
    const u32 step = s.texCopyMipmap ? 2 : 1;
    const u32 w = std::min<u32>(s.texCopyWidth, s.texCopySrc[2] / step);
    const u32 h = std::min<u32>(s.texCopyHeight, s.texCopySrc[3] / step);
    copyRgba_.assign(static_cast<size_t>(w) * h * 4, 0);
    // The pixels read, their coordinates clamped to the EFB.
    const u32 x0 = std::min<u32>(s.texCopySrc[0], kW - 1), y0 = std::min<u32>(s.texCopySrc[1], kH - 1);
    efb_.TouchRect(x0, y0, std::clamp<u32>(s.texCopySrc[0] + w * step, x0 + 1, kW),
                   std::clamp<u32>(s.texCopySrc[1] + h * step, y0 + 1, kH));
    const u8* colour = efb_.Colour();
    const u32* depth = efb_.Depth();
    for (u32 y = 0; y < h; ++y) {
      for (u32 x = 0; x < w; ++x) {
        u32 sum[4] = {};
        for (u32 dy = 0; dy < step; ++dy) {
          for (u32 dx = 0; dx < step; ++dx) {
            u32 sx = std::min<u32>(s.texCopySrc[0] + x * step + dx, kW - 1);
            u32 sy = std::min<u32>(s.texCopySrc[1] + y * step + dy, kH - 1);
            const u8* p = &colour[(sy * kW + sx) * 3];
            // Z8 takes the 8 high bits of Z, as an intensity.
            u32 z8 = depth[sy * kW + sx] >> 16;
            for (int k = 0; k < 3; ++k) sum[k] += s.texCopyFormat == GX_TF_Z8 ? z8 : p[k];
          }
        }
        u8* o = &copyRgba_[(static_cast<size_t>(y) * w + x) * 4];
        for (int k = 0; k < 3; ++k) o[k] = static_cast<u8>(sum[k] / (step * step));
        o[3] = 255;
      }
    }
    GXTex_Encode(s.texCopyFormat, copyRgba_.data(), w, h, dest);
    texCache_.Invalidate(dest, dest + GXTex_LevelBytes(s.texCopyFormat, w, h));
    if (clear) Clear(s, s.texCopySrc, s.zUpdate != 0);
  }

  // The nearest source line of XFB line `row`; the last XFB line is the last
  // EFB line.
  static u32 DispSourceLine(const GXState& s, u32 row) { return s.dispSrc[1] + ((row * s.yScaleStep + 128) >> 8); }

  // The display copy's lines in bands, each band the lines that read one row
  // of the EFB's tiles (or those below the EFB), handed to the workers with
  // the bins: a band waits for its tile row's bins to be drawn (drawing them
  // itself when nobody has), so it reads the frame's last pixels and is the
  // only one making its tiles' pending clears real, in the one stream that
  // draws the frame.
  void HandOutDisp(const GXState& s, u8* rgb, u8* xfb, u32 stride, u32 width, u32 lines) {
    DispJob& j = disp_;
    j.s = &s, j.rgb = rgb, j.xfb = xfb, j.stride = stride, j.width = width;
    j.lut = GammaTable(s.gamma), j.identity = gammaIdentity_;
    j.x0 = s.dispSrc[0];
    j.inside = j.x0 < u32(kW) ? std::min<u32>(width, kW - j.x0) : 0;
    const auto bandOf = [&](u32 row) {
      const u32 sy = DispSourceLine(s, row);
      return sy < u32(kH) ? sy / kSoftTileH : u32(kSoftTilesY);
    };
    bandStarts_.clear();
    for (u32 row = 0; row < lines; ++row) {
      if (row == 0 || bandOf(row) != bandOf(row - 1)) bandStarts_.push_back(row);
    }
    bandStarts_.push_back(lines);
    HandOut();
    if (workers_.Count() > 1 && !workers_.Streaming()) workers_.BeginStream(take_);
    dispNext_.store(0, std::memory_order_relaxed);
    dispBands_.store(static_cast<int>(bandStarts_.size()) - 1, std::memory_order_release);
    if (workers_.Streaming()) workers_.Published();
  }

  bool TakeBand() {
    const int bands = dispBands_.load(std::memory_order_acquire);
    if (dispNext_.load(std::memory_order_relaxed) >= bands) return false;
    const int band = dispNext_.fetch_add(1, std::memory_order_relaxed);
    if (band >= bands) return false;
    ConvertBand(band);
    return true;
  }

  // Returns once every triangle handed out to the bin is drawn.
  void WaitForBin(int bin) {
    BinQueue& t = bins_[bin];
    for (;;) {
      const u32 seen = progress_.load();
      // Let go after its last draw: the pixels are then seen here.
      if (!t.taken.load(std::memory_order_acquire) &&
          t.done.load(std::memory_order_relaxed) >= t.handed.load(std::memory_order_relaxed)) {
        return;
      }
      if (!t.taken.load(std::memory_order_relaxed) && !t.taken.exchange(true, std::memory_order_acquire)) {
        DrawBin(bin);
      } else {
        AwaitProgress(seen);
      }
    }
  }

  void ConvertBand(int band) {
    const DispJob& j = disp_;
    const GXState& s = *j.s;
    const u32 first = bandStarts_[band], end = bandStarts_[band + 1];
    const u32 top = DispSourceLine(s, first);
    if (top < u32(kH)) {
      for (int tx = 0; tx < kBinsX; ++tx) WaitForBin(int(top / kBinH) * kBinsX + tx);
    }
    const u8* colour = efb_.Colour();
    for (u32 row = first; row < end; ++row) {
      const u32 sy = DispSourceLine(s, row);
      u8* out = j.rgb + static_cast<size_t>(row) * j.width * 3;
      size_t done = 0;
      if (sy < u32(kH) && j.inside > 0) {
        efb_.Touch(sy, j.x0, j.x0 + j.inside - 1);
        const u8* p = colour + (size_t(sy) * kW + j.x0) * 3;
        done = size_t(j.inside) * 3;
        if (j.identity) {
          std::memcpy(out, p, done);
        } else {
          for (size_t i = 0; i < done; ++i) out[i] = j.lut[p[i]];
        }
      }
      std::memset(out + done, 0, size_t(j.width) * 3 - done);
      if (j.xfb) GX_PackXfbLine(out, j.width, j.xfb + static_cast<size_t>(row) * j.stride);
    }
  }

  void Clear(const GXState& s) { Clear(s, s.dispSrc, true); }

  void Clear(const GXState& s, const u16 rect[4], bool z) {
    u32 x1 = std::min<u32>(rect[0] + rect[2], kW), y1 = std::min<u32>(rect[1] + rect[3], kH);
    const u8 rgb[3] = {s.copyClearColor.r, s.copyClearColor.g, s.copyClearColor.b};
    efb_.Clear(std::min<u32>(rect[0], kW), std::min<u32>(rect[1], kH), x1, y1, rgb, z, s.copyClearZ);
  }

  const u8* GammaTable(u32 gamma) {
    static const f64 kGammas[3] = {1.0, 1.7, 2.2};
    if (gammaBuilt_ != gamma + 1) {
      for (int i = 0; i < 256; ++i) {
        f64 v = 255.0 * std::pow(i / 255.0, 1.0 / kGammas[gamma % 3]);
        gammaLut_[i] = static_cast<u8>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
      gammaIdentity_ = true;
      for (int i = 0; i < 256; ++i) gammaIdentity_ = gammaIdentity_ && gammaLut_[i] == i;
      gammaBuilt_ = gamma + 1;
    }
    return gammaLut_;
  }

  SoftEfb efb_;
  std::vector<u8> copyRgba_;
  SoftTarget r_{};
  SoftPixel pixel_{};
  SoftTexCache texCache_;
  SoftProgram program_{};
  SoftWorkers workers_;
  std::vector<std::unique_ptr<QueuedDraw>> draws_;
  size_t drawsUsed_ = 0;
  // One thread's queue, its frames unread, and its triangles' planes.
  BlockList<QueuedTriangle, 256, kMaxQueuedUnread> triangles_;
  std::vector<SoftPlane> planes_;
  size_t planesUsed_ = 0;
  // With workers: pieces [0, handed) may be made, [0, claimed) are taken by
  // a thread, [0, binned) are in the bins; the binning is one thread's at a
  // time.
  BlockList<QueuedPiece, 64, kMaxQueued> pieces_;
  size_t piecesQueued_ = 0;
  u64 queuedTriangles_ = 0;  // the queued draws' triangles before clipping
  alignas(64) std::atomic<u32> piecesHanded_{0};
  alignas(64) std::atomic<u32> piecesClaimed_{0};
  alignas(64) std::atomic<u32> piecesBinned_{0};
  std::atomic<bool> binning_{false};
  // Bumped as each thread lets go of the binning or of a bin.
  alignas(64) std::atomic<u32> progress_{0};
  // The binning's: the triangles in the bins, the bins with entries not
  // handed out, and their pixels.
  alignas(64) size_t queued_ = 0;
  std::vector<int> dirty_;
  s64 unhanded_ = 0;
  BinQueue bins_[kBins];
  const std::function<bool()> take_ = [this] { return Take(); };
  const GXState* state_ = nullptr;
  // The last display copy's image went unread. Not so before the first copy:
  // a program that never copies (a benchmark) would queue for nothing.
  bool unread_ = false;
  u8 gammaLut_[256];
  u32 gammaBuilt_ = 0;
  bool gammaIdentity_ = false;
  // The display copy handed out: its bands (the end after the last), the
  // next band to take and how many there are (0: none).
  struct DispJob {
    const GXState* s;
    u8 *rgb, *xfb;
    u32 stride, width, x0, inside;  // inside: the columns read from the EFB
    const u8* lut;
    bool identity;
  };
  DispJob disp_{};
  std::vector<u32> bandStarts_;
  alignas(64) std::atomic<int> dispNext_{0};
  std::atomic<int> dispBands_{0};
};

}  // namespace

GXBackend* GXSoft_Create() { return new SoftBackend(); }
