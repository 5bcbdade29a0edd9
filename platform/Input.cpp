#include "platform/Input.h"

#include <cstring>

#include "core/LeastForm.h"
#include "core/Mem.h"

// The record without its motion blocks: nothing reads motion yet.
Input* Input_New(InputType_t type, int index) {
  LEAST_FORM("Input_New");
  Input* input = static_cast<Input*>(_Mem_Alloc(sizeof(Input)));
  if (!input) return nullptr;
  std::memset(input, 0, sizeof *input);
  input->state = (type == INPUT_TYPE_1 || type == INPUT_TYPE_2) ? type : INPUT_TYPE_0;
  input->index = s16(index);
  input->flags = 0x1A;
  input->deviceType = 253;
  Input_Clear(input);
  return input;
}

void Input_Delete(Input* input) {
  LEAST_FORM("Input_Delete");
  if (input) Mem_Free(input);
}

void Input_Clear(Input* input) {
  LEAST_FORM("Input_Clear");
  const u32 released = input->released, raw = input->raw;
  const s32 state = input->state;
  const u16 flags = u16(input->flags & ~INPUT_MOTOR_ON), deviceType = input->deviceType;
  const s16 index = input->index;
  std::memset(input, 0, sizeof *input);
  input->state = state;
  input->flags = flags;
  input->index = index;
  input->deviceType = deviceType;
  input->released = released;
  input->raw = raw;
  input->repeatInterval = 0.16f;
  input->repeatTimer = 0.32f;
  input->spare[1] = 0.16f;
}
