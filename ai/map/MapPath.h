// The path search: an A* over the portals of the loaded AI map cells, from a
// start sector to a goal sector, run as a queued map request a few steps a
// frame. A node is a portal left by; its cost is the length of the way from
// the start position through the crossing points so far, its estimate the
// straight leg from the last crossing to the goal position (heights ignored).
#pragma once
#include "ai/map/MapArea.h"
#include "ai/map/MapCellMgr.h"
#include "core/VecTypes.h"

enum : u32 {
  AIMAPPATH_OPEN = 35,
  AIMAPPATH_CLOSED = 100,
  AIMAPPATH_MAX_STEPS = 12,
  AIMAPPATH_GOAL_SLOT = 0xFFFF,  // the slot of a complete path's goal step
};

enum : u8 {
  AIMAPPATH_START = 0,
  AIMAPPATH_PICK = 1,
  AIMAPPATH_TEST = 2,
  AIMAPPATH_EXPAND = 3,
  AIMAPPATH_EVALUATE = 4,
  AIMAPPATH_CLOSE = 5,
  AIMAPPATH_FAILED = 6,
  AIMAPPATH_BUILD = 7,
  AIMAPPATH_SAME_SECTOR = 8,
};

struct AiMapPathNode {
  u32 sector;    // the sector this node's portal leaves
  u32 parent;    // the sector the search came from; MAPAREA_NO_SECTOR at the start
  u16 depth;     // portals from the start, 1 for the start sector's
  u16 slot;      // in the sector's portal and neighbour lists
  u16 portal;    // in its area's portal array
  u16 crossing;  // along the portal from its first end, x 65535
  f32 g, h, f;
};

class AiMapPath : public MapReqBase {
 public:
  // Written from the goal end: step 0 is the goal sector (slot
  // AIMAPPATH_GOAL_SLOT) of a complete path; the highest step is the start
  // sector with the slot of the first portal to take.
  struct Step {
    u32 sector;
    u32 slot;
  };
  struct AStarPath {
    Step steps[AIMAPPATH_MAX_STEPS];
  };

  // A request on a page of the manager's pool; null when none is free.
  static AiMapPath* Create();
  static void Destroy(AiMapPath* path);

  // A length of 0 or past AIMAPPATH_MAX_STEPS is held to the path's size.
  void Setup(AStarPath* path, unsigned char maxLength, unsigned int start, unsigned int goal, const V_t* startPos,
             const V_t* goalPos);
  void Update(int units) override;
  // 1, clearing the result bit and writing the index of the last step (-1
  // for none), when a result is ready and the search did not fail; else 0.
  // Signed: plain char is unsigned in this build.
  int GetResult(s8* count);
  void Render() override {}

  // Where the horizontal way from `from` to `to` crosses the portal, as 0 to
  // 65535 along it, and the legs before and after; a way that misses it goes
  // through the end point that makes it shorter.
  static u16 CalculateCost(const V_t* from, const V_t* to, const MapAreaPortalNew* portal, float* costFrom,
                           float* costTo);

  AiMapPathNode maOpen[AIMAPPATH_OPEN];
  AiMapPathNode maClosed[AIMAPPATH_CLOSED];
  AStarPath* mpPath = nullptr;
  s8 mnPathCount = -1;
  u8 mnMaxLength = AIMAPPATH_MAX_STEPS;
  u8 mnState = AIMAPPATH_START;
  u8 mnOpen = 0;
  u8 mnClosed = 0;
  u8 mnComplete = 0;
  u32 mnStart = MAPAREA_NO_SECTOR;
  u32 mnGoal = MAPAREA_NO_SECTOR;
  u32 mnCursor = 0;
  AiMapPathNode mCurrent;
  AiMapPathNode mCandidate;
  V_t mvStart = {0, 0, 0};
  V_t mvGoal = {0, 0, 0};

 private:
  using MapReqBase::GetResult;
  using MapReqBase::Setup;

  void StepStart();
  void StepPick();
  void StepTest();
  void StepExpand();
  void StepEvaluate();
  void StepClose();
  void BuildPath();
  void Write(u32 sector, u32 slot);
};
