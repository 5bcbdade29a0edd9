// A pointer button: an invisible, rotatable rectangle on the overlay's screen
// that reacts to a remote's pointer and one of its buttons through script
// callbacks. The overlay owns buttons in two arrays of its own and updates
// them once a frame for each channel it serves.
#pragma once
#include "core/VecTypes.h"
#include "script/TarnikObject.h"
#include "sdk/Types.h"

class ButtonElement : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0xF6FCA65B;  // "buttonelement"

  // The rectangle in screen units; the callbacks are script function names
  // (0 for none); the index picks the remote button that presses it.
  ButtonElement(float x, float y, float width, float height, int highlightCallback, int pressCallback, int buttonIndex,
                int anchorMode);
  // Lets go of the user data.
  ~ButtonElement() override;
  // The step for one controller channel 0 to 3. A callback may disable or
  // remove the button: the step touches nothing of it afterwards.
  void Update(int channel, float dt);
  // Whether the point (screen units) is inside the turned rectangle; a point
  // on an edge is.
  bool IsInside(float x, float y) const;
  // The corners from the rectangle and the angle.
  void ComputeCorners();
  // Replaces the user data, keeping an object it names locked.
  void SetUserData(const VM::VarType* value);
  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();

  f32 mfX, mfY;
  f32 mfWidth, mfHeight;
  u8 mnEnabled;
  u8 mnInPass;  // set by the overlay before its pass; only buttons that have it are updated
  u8 mnPassPlayer;
  u8 mnUnused;
  u8 manHighlighted[4];
  u32 mnHighlightCallback;
  u32 mnPressCallback;
  u32 mnPressMask;
  s32 miAnchorMode;
  f32 mfAngle;
  V_t maCorners[4];
  VM::VarType mUserData;

  // Set by the overlay when the button is removed while one of its passes
  // runs; the pass skips it and deletes it once it is over.
  u8 removed_ = 0;
};
