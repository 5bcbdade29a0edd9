// The input manager: the script tables of the controller channels' inputs.
#pragma once
#include "platform/Input.h"
#include "script/VM.h"

class InputMgr {
 public:
  // The script table kept for the channel whose input record is given; null
  // when the record is none of the controller manager's four.
  static VM::VMObject* GetScriptInput(const Input* input);
};
