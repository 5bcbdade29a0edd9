#include "game/InputMgr.h"

#include "core/LeastForm.h"

// No channel has a script table until the input manager keeps them.
VM::VMObject* InputMgr::GetScriptInput(const Input*) {
  LEAST_FORM("InputMgr::GetScriptInput");
  return nullptr;
}
