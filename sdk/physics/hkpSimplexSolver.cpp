#include "sdk/physics/hkpSimplexSolver.h"

#include <algorithm>
#include <vector>

#include "sdk/physics/hkpBullet.h"

namespace {

// n . v >= c
struct Row {
  btVector3 n;
  btScalar c;
};

const btScalar kSlack = 1e-5f;
const btScalar kDegenerate = 1e-6f;

bool Feasible(const std::vector<Row>& rows, const btVector3& v) {
  for (const Row& r : rows)
    if (r.n.dot(v) < r.c - kSlack) return false;
  return true;
}

btScalar Clamp(btScalar x, btScalar limit) { return std::max(-limit, std::min(limit, x)); }

std::vector<Row> Rows(const hkpSimplexSolverInput& input) {
  std::vector<Row> rows;
  const btScalar dt = input.m_deltaTime;
  const hkVector4& cap = input.m_maxSurfaceVelocity;
  for (int i = 0; i < input.m_numConstraints; ++i) {
    const hkpSurfaceConstraintInfo& s = input.m_constraints[i];
    btVector3 n = hkpBullet_V(s.m_plane);
    const btScalar length = n.length();
    if (length < kDegenerate) continue;
    n /= length;
    const btScalar gap = s.m_plane(3) / length;
    const btVector3 u(Clamp(s.m_velocity(0), cap(0)), Clamp(s.m_velocity(1), cap(1)), Clamp(s.m_velocity(2), cap(2)));
    rows.push_back({n, n.dot(u) - (dt > 0.0f ? gap / dt : 0.0f)});
  }
  return rows;
}

// The nearest velocity to w on which the rows of one, two or three planes
// hold as equalities; false when those planes do not meet in one.
bool OnOne(const Row& a, const btVector3& w, btVector3& v) {
  v = w + a.n * (a.c - a.n.dot(w));
  return true;
}

bool OnTwo(const Row& a, const Row& b, const btVector3& w, btVector3& v) {
  const btScalar g = a.n.dot(b.n);
  const btScalar det = 1.0f - g * g;
  if (det < kDegenerate) return false;
  const btScalar ra = a.c - a.n.dot(w), rb = b.c - b.n.dot(w);
  v = w + a.n * ((ra - g * rb) / det) + b.n * ((rb - g * ra) / det);
  return true;
}

bool OnThree(const Row& a, const Row& b, const Row& c, btVector3& v) {
  const btVector3 bc = b.n.cross(c.n), ca = c.n.cross(a.n), ab = a.n.cross(b.n);
  const btScalar det = a.n.dot(bc);
  if (btFabs(det) < kDegenerate) return false;
  v = (bc * a.c + ca * b.c + ab * c.c) / det;
  return true;
}

// The nearest point of a convex set in three dimensions lies on at most three
// of its planes: every such face, edge and corner is tried, the first
// feasible of least distance kept, so equal inputs give equal outputs.
bool Nearest(const std::vector<Row>& rows, const btVector3& w, btVector3& best) {
  if (Feasible(rows, w)) {
    best = w;
    return true;
  }
  bool found = false;
  btScalar bestDistance = 0.0f;
  auto consider = [&](const btVector3& v) {
    if (!Feasible(rows, v)) return;
    const btScalar d = (v - w).length2();
    if (found && d >= bestDistance) return;
    found = true;
    bestDistance = d;
    best = v;
  };
  const size_t n = rows.size();
  btVector3 v;
  for (size_t i = 0; i < n; ++i)
    if (rows[i].n.dot(w) < rows[i].c && OnOne(rows[i], w, v)) consider(v);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (OnTwo(rows[i], rows[j], w, v)) consider(v);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k)
        if (OnThree(rows[i], rows[j], rows[k], v)) consider(v);
  return found;
}

// Over-constrained planes: every violated plane pushes by its share each
// round, so opposing planes cancel instead of taking turns.
btVector3 Compromise(const std::vector<Row>& rows, btVector3 v) {
  const int kRounds = 32;
  for (int round = 0; round < kRounds; ++round) {
    btVector3 push(0, 0, 0);
    int violated = 0;
    for (const Row& r : rows) {
      const btScalar s = r.n.dot(v);
      if (s >= r.c) continue;
      push += r.n * (r.c - s);
      ++violated;
    }
    if (!violated) break;
    v += push / btScalar(violated);
  }
  return v;
}

}  // namespace

void hkSimplexSolverSolve(const hkpSimplexSolverInput& input, hkpSimplexSolverOutput& output) {
  const std::vector<Row> rows = Rows(input);
  const btVector3 w = hkpBullet_V(input.m_velocity);
  btVector3 v;
  output.m_solved = Nearest(rows, w, v);
  if (!output.m_solved) v = Compromise(rows, w);
  const hkReal dt = input.m_deltaTime > 0.0f ? input.m_deltaTime : 0.0f;
  output.m_velocity = hkpBullet_Hk(v);
  output.m_position = hkpBullet_Hk(hkpBullet_V(input.m_position) + v * dt);
  output.m_deltaTime = dt;
}
