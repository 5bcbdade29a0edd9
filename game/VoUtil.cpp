/*
 * Registers two global script functions and hands their arguments to AiVoManager. Play, FlushQueue
 * and Stop all get the address of mvNarratorPos, so a flush finds what a play started.
 */
#include "game/VoUtil.h"

#include "ai/AiVoManager.h"
#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"

V_t VoUtil::mvNarratorPos = {0, 0, 0};

void VoUtil::RegisterTarnikFunctions() {
  DScriptMgr::AddFunction("voutil_playvo", -1, DPlayVO, nullptr, "[fl]|aa");
  DScriptMgr::AddFunction("voutil_flushvo", 0, DFlushVO, nullptr, "");
}

void VoUtil::DPlayVO(int nargs, int retSlot) {
  // Arguments count from 0 here; a lookup or callback that is not a function becomes null.
  VM::VMObject* lookup = nargs >= 1 && VM::IsFunction(VM::GetStack(0)) ? VM::GetFunction(0) : nullptr;
  const u32 tag = nargs >= 2 ? VM::GetUserdata(1) : 0;
  VM::VMObject* callback = nargs > 2 && VM::IsFunction(VM::GetStack(2)) ? VM::GetFunction(2) : nullptr;
  // The lookup sees a speaker table, as for any character; the narrator's
  // lasts only for the call.
  TarnikObject speaker;
  // The tag is hashed once more here; a missing tag hashes 0.
  AiVoManager::Play(&mvNarratorPos, &speaker, lookup, Ostvale::Crc32(int(tag)), callback, 1);
  VM::ReturnNil(retSlot);
}

void VoUtil::DFlushVO(int, int retSlot) {
  AiVoManager::FlushQueue(&mvNarratorPos);
  AiVoManager::Stop(&mvNarratorPos);
  VM::ReturnNil(retSlot);
}
