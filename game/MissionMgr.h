// The mission manager: the current mission and its objects.
#pragma once

class MissionMgr {
 public:
  // Whether the object of this identifier belongs to the running mission (or,
  // with none, to the hub); identifier 0 is always active.
  static int IsObjectActive(unsigned int identifier);
};
