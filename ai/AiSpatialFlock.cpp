// The steering adjustment: each moving NPC's desired heading is bent around
// the readers in its way before the brains move their bodies. Every obstacle
// ahead blocks an interval of headings seen from the NPC; overlapping
// intervals merge, and a heading inside one gives way to the interval's
// nearer free edge. The moving nodes follow the result while the adjusted bit
// is set.
#include <cmath>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiServices.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiSpatialReader.h"
#include "core/Geometry.h"

namespace {

constexpr float kFlockPi = 3.14159265f;
constexpr float kFlockTwoPi = 6.2831853f;
// A wall normal this far from an edge's heading (a right angle and a little)
// means the edge runs into the wall.
constexpr float kFlockWallAngle = 1.6707964f;
constexpr u32 kFlockMaxReaders = 25;

struct FlockInterval {
  f32 left, right;  // headings; the interval runs from left up to right
  s16 leftWalled, rightWalled;
};

// Into [-pi, pi] by one turn at most: every angle here is a difference of
// two headings.
float FlockWrap(float a) {
  if (a > kFlockPi) return a - kFlockTwoPi;
  if (a < -kFlockPi) return a + kFlockTwoPi;
  return a;
}

float FlockHeading(float x, float z) { return std::atan2(z, x); }

float FlockWidth(const FlockInterval& iv) {
  const float w = iv.right - iv.left;
  return w < 0 ? w + kFlockTwoPi : w;
}

bool FlockInside(float heading, const FlockInterval& iv) {
  float a = FlockWrap(heading - iv.left);
  if (a < 0) a += kFlockTwoPi;
  return a < FlockWidth(iv);
}

// An edge heading that points into one of the reader's walls.
s16 FlockWalled(const AiSpatialReader* reader, float edge) {
  for (int i = 0; i < reader->mnWallIndex && i < AiSpatialReader::WALLS; ++i) {
    const V_t& n = reader->maWallNormals[i];
    if (std::fabs(FlockWrap(FlockHeading(n.x, n.z) - edge)) > kFlockWallAngle) return 1;
  }
  return 0;
}

// The headings reader blocks for an NPC of radius at p.
FlockInterval FlockBlockedBy(AiSpatialReader* reader, const V_t& p, float radius) {
  const V_t* at = reader->GetPosition();
  const float dx = at->x - p.x, dz = at->z - p.z;
  const float c = FlockHeading(dx, dz);
  FlockInterval iv{};
  const AiHullPoint* hull = reader->GetHullPoints();
  const int points = reader->GetNumOfHullPoints();
  if (!hull || points <= 0) {
    const float distance = std::sqrt(dx * dx + dz * dz);
    const float half = std::asin(std::fmin(1.0f, 0.001f + (radius + reader->GetRadius() + 0.1f) / distance)) + 0.035f;
    iv.left = FlockWrap(c - half);
    iv.right = FlockWrap(c + half);
  } else {
    const float heading = reader->GetAngle();
    float most = 0, least = 0;
    for (int i = 0; i < points; ++i) {
      const float theta = FlockWrap(heading + hull[i].angle);
      const float rho = hull[i].radius + radius + 0.1f;
      const float phi = FlockHeading(dx + rho * std::cos(theta), dz + rho * std::sin(theta));
      const float off = FlockWrap(c - phi);
      if (i == 0 || off > most) {
        most = off;
        iv.left = phi;
      }
      if (i == 0 || off < least) {
        least = off;
        iv.right = phi;
      }
    }
  }
  iv.leftWalled = FlockWalled(reader, iv.left);
  iv.rightWalled = FlockWalled(reader, iv.right);
  return iv;
}

// Merges overlapping intervals in place; returns the count left. Two that
// between them cover every heading stay apart and block the NPC. A merged
// interval takes the walled marks of both, edge for edge: an edge that may
// run into a wall stays suspect whichever interval it came from.
int FlockMerge(FlockInterval* ivs, int count, bool* blocked) {
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      FlockInterval& a = ivs[i];
      const FlockInterval& b = ivs[j];
      const bool aHasL = FlockInside(b.left, a), aHasR = FlockInside(b.right, a);
      const bool bHasL = FlockInside(a.left, b), bHasR = FlockInside(a.right, b);
      if (FlockWidth(a) + FlockWidth(b) > kFlockTwoPi && aHasL && aHasR && bHasL && bHasR) {
        *blocked = true;
        continue;
      }
      FlockInterval merged = a;
      if (aHasL && aHasR) {
        // b lies within a: a stands for both.
      } else if (bHasL && bHasR) {
        merged.left = b.left;
        merged.right = b.right;
      } else if (aHasL) {
        merged.right = b.right;
      } else if (aHasR) {
        merged.left = b.left;
      } else {
        continue;
      }
      merged.leftWalled = s16(a.leftWalled | b.leftWalled);
      merged.rightWalled = s16(a.rightWalled | b.rightWalled);
      a = merged;
      ivs[j] = ivs[--count];
      i = -1;  // the pass starts again from the first interval
      break;
    }
  }
  return count;
}

}  // namespace

void AiSpatialMgr::CalculateFlockAdjustVel() {
  for (int n = 0; n < mnActive; ++n) {
    AiNpc* npc = mpActive[n];
    AiNpcVariables& vars = npc->mVars;
    vars.mnSteerFlags &= u16(~AISTEER_AVOID_VALID);
    if (vars.mnSteerFlags & AISTEER_IGNORE_AVOIDANCE) continue;
    const V_t* vel = npc->GetVelocity();
    // A blocked NPC stands still because of the block: it looks again.
    if (std::sqrt(vel->x * vel->x + vel->y * vel->y + vel->z * vel->z) <= 0.01f &&
        !(vars.mnSteerFlags & AISTEER_BLOCKED))
      continue;
    vars.mnSteerFlags &= u16(~AISTEER_BLOCKED);

    const V_t desired = vars.mvDesiredDir;
    const float h = FlockHeading(desired.x, desired.z);
    const V_t p = *npc->GetPosition();
    const float radius = npc->GetRadius();
    const AiClassDesc* aiClass = vars.mpAiClass ? vars.mpAiClass : AiClassDesc_Defaults();
    const float lookAhead = aiClass->lookAhead;
    AiSpatialReader* found[kFlockMaxReaders];
    const u32 nFound = Gather(AiSpatial_Cell(p.x), AiSpatial_Cell(p.z), 1, found, kFlockMaxReaders);

    AiSpatialReader* blockers[kFlockMaxReaders];
    int nBlockers = 0;
    FlockInterval intervals[kFlockMaxReaders];
    V_t line = desired;
    V_t primary{}, secondary{};
    bool chosen = false, blocked = false;
    for (;;) {
      const int before = nBlockers;
      for (u32 i = 0; i < nFound; ++i) {
        AiSpatialReader* r = found[i];
        if (r == npc || (r->mnFlags & SPATIALREADER_BLOCKER)) continue;
        if (r->mnType == SPATIALREADER_NPC) {
          PersonSim* body = static_cast<AiNpc*>(r)->mpPerson;
          if (body && AiServices_Get().isDead(body)) continue;
        }
        const float reach = radius + r->GetRadius() + 0.1f;
        float t = 0;
        const float d2 = Dist_PointLine(&p, &line, r->GetPosition(), &t);
        if (d2 >= reach * reach || t <= 0 || t >= lookAhead + reach) continue;
        r->SetFlags(SPATIALREADER_BLOCKER);
        blockers[nBlockers++] = r;
      }
      if (nBlockers == before) break;

      int count = 0;
      for (int i = 0; i < nBlockers; ++i) intervals[count++] = FlockBlockedBy(blockers[i], p, radius);
      count = FlockMerge(intervals, count, &blocked);

      const FlockInterval* hit = nullptr;
      for (int i = 0; i < count && !hit; ++i)
        if (FlockInside(h, intervals[i])) hit = &intervals[i];
      if (!hit) break;
      const float dL = std::fabs(FlockWrap(h - hit->left)), dR = std::fabs(FlockWrap(h - hit->right));
      const bool wallL = hit->leftWalled || FlockWalled(npc, hit->left);
      const bool wallR = hit->rightWalled || FlockWalled(npc, hit->right);
      const V_t atL{std::cos(hit->left), 0, std::sin(hit->left)};
      const V_t atR{std::cos(hit->right), 0, std::sin(hit->right)};
      // The nearer edge unless it is walled; never along a walled edge, even
      // when both are.
      const bool left = (dL < dR && !wallL) || (dL > dR && wallR);
      if (left ? wallL || dL >= kFlockPi / 2 : wallR || dR >= kFlockPi / 2) {
        blocked = true;
        chosen = false;
        break;
      }
      primary = left ? atL : atR;
      secondary = left ? atR : atL;
      chosen = true;
      // Hemmed in all round: the choice stands, and the blocked bit stops the
      // body all the same.
      if (blocked) break;
      line = primary;
    }

    if (blocked) vars.mnSteerFlags |= AISTEER_BLOCKED;
    if (chosen) {
      vars.mvAvoidDir = primary;
      vars.mvAltDir = secondary;
      vars.mnSteerFlags |= AISTEER_AVOID_VALID;
    }
    for (int i = 0; i < nBlockers; ++i) blockers[i]->ClrFlags(SPATIALREADER_BLOCKER);
  }
}
