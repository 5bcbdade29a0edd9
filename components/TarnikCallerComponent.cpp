/*
 * Runs a script function for its container and can report the answer as a message. Message and the
 * two persistence entry points all lead to Trigger, which puts the optional argument on the VM
 * stack and chooses a delayed or an immediate call. With a result message set the call is
 * immediate, because the answer is needed here.
 */
#include "components/TarnikCallerComponent.h"

#include "script/ScriptMgr.h"

// clang-format off
ComponentStructDescEntry aTarnikCallerComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xB6BD307F, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "message"
    {0xCAAE163D, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::ScriptFunction},  // "function"
    {0xDE2E027C, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Message},  // "truemessage"
    {0x9CCF1C4F, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Message},  // "falsemessage"
    {0xB2B98F0B, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // pass container
    {0xCBFF22CF, COMPTYPE_WORD, 24, 0, nullptr, 0, false, NameKind::NotAName},  // "nodelay"
};
// clang-format on

COMPONENT_FACTORY(TarnikCallerComponent)

namespace {

// A boolean counts as its value, nil as false, anything else as true (a
// number 0 too).
bool IsTrue(const VM::VarType* v) { return v->type == VM::TYPE_BOOL ? v->payload != 0 : v->type != VM::TYPE_NIL; }

}  // namespace

void TarnikCallerComponent::Message(int msg) {
  if (mParams.function.get() != 0 && u32(msg) == mParams.message.get()) Trigger();
}

void TarnikCallerComponent::Trigger() {
  const u32 function = mParams.function.get();
  if (function == 0 || !VM::maObjects) return;
  const int base = VM::GetSafeStackIndex();
  // One slot is needed even without an argument, since the answer, or nil for an absent function,
  // is written at base too.
  if (!VM::HasStackRoom(base, 1)) {
    VM::Error("TarnikCallerComponent::Trigger - Error, no stack room to call 0x%08x\n", function);
    return;
  }
  VM::VarType* slot = VM::GetStack(base);
  int nargs = 0;
  if (mParams.passContainer.get() && container_) {
    VM::SetTable(slot, container_->GetTarnikTable());
    nargs = 1;
  }
  const u32 onTrue = mParams.trueMessage.get(), onFalse = mParams.falseMessage.get();
  // With neither message set, nobody needs the answer, so the call may wait.
  if (onTrue == 0 && onFalse == 0) {
    if (!mParams.noDelay.get())
      DScriptMgr::DelayedCall({function, nullptr}, nargs, base, "TarnikCallerComponent");
    else if (DScriptMgr::CalledFunction({function, nullptr}, "TarnikCallerComponent"))
      VM::Call(function, base, nargs, base);
    return;
  }
  // A function that is not there answers nil.
  if (DScriptMgr::CalledFunction({function, nullptr}, "TarnikCallerComponent"))
    VM::Call(function, base, nargs, base);
  else
    VM::SetNil(slot);
  // A message of 0 sends nothing: with only trueMessage set, a false answer passes silently.
  const u32 out = IsTrue(VM::GetStack(base)) ? onTrue : onFalse;
  if (out && container_) container_->SendMsg(int(out), 0);
}

// Takes nothing from the save, so p goes back unmoved for the next reader.
void* TarnikCallerComponent::PersistenceLoad(void* p) {
  if (mParams.isActive.get()) Trigger();
  return p;
}

void TarnikCallerComponent::PersistenceReset() {
  if (mParams.isActive.get()) Trigger();
}
