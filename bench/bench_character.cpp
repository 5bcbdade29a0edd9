// One character's frame update at its nearest level against a plain anchor,
// side by side in one run.
//
// BM_CharacterUpdateRounds: Character::Update of the test figure (40 bones,
// 2,808 skinned vertices with normals, a looping walk that turns 9 of the
// bones) through the blend tree, the bone matrices and the skinning, against
// a plain loop doing the same maths over host-order arrays: the 9 keyed
// rotations interpolated and normalised, the 40 bone matrices concatenated
// down the hierarchy and multiplied by their inverse bind matrices, then
// every position and normal moved by its bone's matrix, the normal normalised
// again as the skinning does. Each side runs 200
// frames of a 60th of a second a round, for 11 rounds alternating which goes
// first, timed by the thread's CPU time; it reports each side's median time
// of one frame and the minimum and median of the per-round ratios
// Update / anchor (below 1 ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/BenchRounds.h"
#include "tests/fixtures/FigureRig.h"

namespace {

constexpr int kFrames = 200;
const int kRounds = BenchRounds(11);
constexpr float kDt = 1.0f / 60;

// The figure rig outside a test program: its set-up and teardown as plain
// calls.
class Stage : public FigureRig {
 public:
  void TestBody() override {}
  Character* Up() {
    SetUp();
    Start();
    Character* c = MakeLoaded("figure");
    if (!c || !c->GetMesh(0) || !c->mapSkin[0]) return nullptr;
    c->PlayAnim(int(Id("figure_walk")), 0, nullptr, 0, nullptr, nullptr, 0, 1, nullptr, nullptr, 0, 0);
    for (int f = 0; f < 2; ++f) c->Update(nullptr, kDt, 0, 0);
    return c->mpMainSkelAnim->anim ? c : nullptr;
  }
  void Down() { TearDown(); }
};

struct Quat {
  f32 x, y, z, w;
};

// The anchor's figure: the same skeleton, keys and vertices in host order.
struct Plain {
  std::vector<int> parent;
  std::vector<V_t> local;                 // bind translations
  std::vector<V_t> joint;                 // bind positions
  std::vector<int> keyed;                 // bone of each track
  std::vector<std::array<Quat, 5>> keys;  // at the quarters of the second
  std::vector<std::array<f32, 12>> world, skin;
  std::vector<V_t> pos, nrm, outPos, outNrm;
  std::vector<u8> bone;
  f32 time = 0;

  Plain() {
    for (const FigureBone& b : kFigureBones) parent.push_back(b.parent), local.push_back(b.pos);
    joint = FigureJoints();
    for (const FigureSwing& s : kFigureWalk) {
      for (size_t i = 0; i < kFigureBones.size(); ++i)
        if (std::strcmp(kFigureBones[i].type, s.bone) == 0) keyed.push_back(int(i));
      std::array<Quat, 5> q;
      for (int k = 0; k < 5; ++k) {
        const f32 half = s.degrees[k] * f32(M_PI) / 360.0f;
        q[size_t(k)] = Quat{std::sin(half), 0, 0, std::cos(half)};
      }
      keys.push_back(q);
    }
    const MeshBakeDesc d = FigureMesh(0);
    pos = d.positions, nrm = d.normals, bone = d.bones;
    outPos.resize(pos.size()), outNrm.resize(nrm.size());
    world.resize(parent.size()), skin.resize(parent.size());
  }

  static Quat Lerp(const Quat& a, const Quat& b, f32 t) {
    Quat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    const f32 n = 1.0f / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat{q.x * n, q.y * n, q.z * n, q.w * n};
  }

  void Frame(f32 dt) {
    time = std::fmod(time + dt, 1.0f);
    const f32 at = time * 4;
    const int k = std::min(int(at), 3);
    std::vector<Quat> rot(parent.size(), Quat{0, 0, 0, 1});
    for (size_t t = 0; t < keyed.size(); ++t)
      rot[size_t(keyed[t])] = Lerp(keys[t][size_t(k)], keys[t][size_t(k + 1)], at - f32(k));
    for (size_t b = 0; b < parent.size(); ++b) {
      const Quat& q = rot[b];
      const f32 l[12] = {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w),
                         2 * (q.x * q.z + q.y * q.w),     local[b].x,
                         2 * (q.x * q.y + q.z * q.w),     1 - 2 * (q.x * q.x + q.z * q.z),
                         2 * (q.y * q.z - q.x * q.w),     local[b].y,
                         2 * (q.x * q.z - q.y * q.w),     2 * (q.y * q.z + q.x * q.w),
                         1 - 2 * (q.x * q.x + q.y * q.y), local[b].z};
      std::array<f32, 12>& w = world[b];
      if (parent[b] < 0) {
        std::copy(l, l + 12, w.begin());
      } else {
        const std::array<f32, 12>& p = world[size_t(parent[b])];
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 4; ++c)
            w[size_t(4 * r + c)] = p[size_t(4 * r)] * l[c] + p[size_t(4 * r + 1)] * l[4 + c] +
                                   p[size_t(4 * r + 2)] * l[8 + c] + (c == 3 ? p[size_t(4 * r + 3)] : 0.0f);
      }
      // The inverse bind matrix of a bind pose without rotation moves the
      // joint back to the origin.
      std::array<f32, 12>& s = skin[b];
      s = w;
      for (int r = 0; r < 3; ++r)
        s[size_t(4 * r + 3)] -=
            w[size_t(4 * r)] * joint[b].x + w[size_t(4 * r + 1)] * joint[b].y + w[size_t(4 * r + 2)] * joint[b].z;
    }
    for (size_t v = 0; v < pos.size(); ++v) {
      const std::array<f32, 12>& m = skin[bone[v]];
      const V_t& p = pos[v];
      const V_t& n = nrm[v];
      outPos[v] = V_t{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                      m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
      const V_t t{m[0] * n.x + m[1] * n.y + m[2] * n.z, m[4] * n.x + m[5] * n.y + m[6] * n.z,
                  m[8] * n.x + m[9] * n.y + m[10] * n.z};
      const f32 len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
      outNrm[v] = len > 0.0f ? V_t{t.x / len, t.y / len, t.z / len} : t;
    }
  }
};

void BM_CharacterUpdateRounds(benchmark::State& state) {
  Stage stage;
  Character* c = stage.Up();
  if (!c) {
    state.SkipWithError("the figure did not load");
    stage.Down();
    return;
  }
  Plain plain;
  const Mtx_t body = Mtx_t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  auto ours = [&] {
    const double t0 = ThreadSeconds();
    for (int f = 0; f < kFrames; ++f) c->Update(&body, kDt, 0, 0);
    return ThreadSeconds() - t0;
  };
  auto anchor = [&] {
    const double t0 = ThreadSeconds();
    for (int f = 0; f < kFrames; ++f) plain.Frame(kDt);
    benchmark::DoNotOptimize(plain.outPos.data());
    return ThreadSeconds() - t0;
  };
  std::vector<double> ratios, oursUs, anchorUs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double a, b;
      if (round % 2) {
        b = anchor();
        a = ours();
      } else {
        a = ours();
        b = anchor();
      }
      oursUs.push_back(a * 1e6 / kFrames), anchorUs.push_back(b * 1e6 / kFrames), ratios.push_back(a / b);
    }
  }
  state.counters["update_us_median"] = Median(oursUs);
  state.counters["anchor_us_median"] = Median(anchorUs);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = Median(ratios);
  stage.Down();
}
BENCHMARK(BM_CharacterUpdateRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
