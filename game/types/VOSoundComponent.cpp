#include "game/types/VOSoundComponent.h"

#include "ai/AiVoManager.h"

// clang-format off
ComponentStructDescEntry aVOSoundComponentStructDesc[6] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x2F3D6BB6, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Sound},  // "votag"
    {0x0FFC3B71, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::ScriptFunction},  // "functionname"
    {0xB79710DF, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // "positional"
};
// clang-format on

COMPONENT_FACTORY(VOSoundComponent)

// The manager keeps the key's address and, for a positioned line, reads the
// place through it each frame: the line must not outlive the container.
VOSoundComponent::~VOSoundComponent() {
  if (container_) AiVoManager::Remove(container_->GetCompPos());
}

void VOSoundComponent::Message(int msg) {
  if (!container_) return;
  const V_t* at = container_->GetCompPos();
  if (u32(msg) == mParams.startMessage.get()) {
    VM::VMObject* lookup = nullptr;
    if (const VM::VarType* global = VM::GetVar(mParams.functionName.get()); global && VM::IsFunction(global))
      lookup = VM::GetFunction(global);
    AiVoManager::Play(at, this, lookup, Ostvale::Crc32(int(mParams.voTag.get())), nullptr,
                      mParams.positional.get() != 0 ? 1 : 0);
  } else if (u32(msg) == mParams.stopMessage.get()) {
    AiVoManager::Stop(at);
  }
}
