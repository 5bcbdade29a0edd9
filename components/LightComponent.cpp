/*
 * Decodes the light entry of an instance's data stream into a private record and hands that
 * record's address to the light manager while the light is on. Init has to run first: without
 * hasLight_, TurnOn does nothing. TurnOn and TurnOff keep the manager and the optional external
 * light in step, and on_ makes the calls pair up, so a repeated message does not add or remove the
 * light twice.
 */
#include "components/LightComponent.h"

#include <cstring>

#include "components/ShadowComponent.h"
#include "data/RomInstance.h"
#include "render/ExtLightMgr.h"
#include "render/LightMgr.h"

// clang-format off
ComponentStructDescEntry aLightComponentStructDesc[3] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
};
// clang-format on

COMPONENT_FACTORY(LightComponent)

namespace {

f32 F32Of(const be_u32& w) {
  // The word is put in host order as an integer before its bits are copied, so 0x3F800000 reads as
  // 1.0.
  const u32 bits = w.get();
  f32 f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

bool LightComponent_Decode(const be_u32* words, u32 count, Light* out) {
  if (!words || count < LIGHT_ENTRY_WORDS) return false;
  u32 at = 0;
  auto next = [&]() { return F32Of(words[at++]); };
  out->flags = words[at++].get();
  // These loops take as many words as the Light arrays hold, so a changed array length shifts the
  // fields read after it.
  for (f32& v : out->position) v = next();
  for (f32& v : out->colour) v = next();
  out->strength = next();
  out->innerRange = next();
  out->outerRange = next();
  for (f32& v : out->target) v = next();
  out->coneAngle = next();
  return true;
}

bool LightComponent_FromInstance(RomInstance* rom, Light* out) {
  if (!rom) return false;
  RomStreamEntry* end = RomInstance_EndEntry(rom);
  for (RomStreamEntry* e = RomInstance_FirstEntry(rom); e < end; e = SkipStreamEntry(e)) {
    // A walk stops at an entry that is too short or runs past the area.
    const u32 words = e->size.get();
    // The size counts two words besides the data: 18 hands 16 to the decoder. A size of 1 would
    // wrap words - 2 to a huge count.
    if (words < 2 || words > u32(reinterpret_cast<u8*>(end) - reinterpret_cast<u8*>(e)) / 4) return false;
    if (e->tag.get() == ROMTAG_LIGHT) return LightComponent_Decode(RomStreamEntry_Data(e), words - 2, out);
  }
  return false;
}

LightComponent::LightComponent(int name, ComponentContainer* owner, void* defaults)
    : OnOffComponentOf(name, owner, defaults), on_(0), hasLight_(false), instanceId_(0), light_{}, external_(nullptr) {}

LightComponent::~LightComponent() {
  // Has to come while external_ is still set and light_ still exists, because the light manager
  // was given the address of light_.
  TurnOff();
  if (external_) ExtLightMgr::RemoveLight(instanceId_);
  external_ = nullptr;
}

void LightComponent::Init() {
  RomInstance* rom = container_ ? container_->GetRomInstance() : nullptr;
  if (!rom || !LightComponent_FromInstance(rom, &light_)) return;
  hasLight_ = true;
  const V_t* at = container_->GetCompPos();
  // The container's position replaces the one decoded from the entry.
  light_.position[0] = at->x;
  light_.position[1] = at->y;
  light_.position[2] = at->z;
  if (!(light_.flags & LIGHT_SWITCHABLE)) return;
  instanceId_ = rom->id.get();
  ExtLightMgr::AddLight(instanceId_);
  external_ = ExtLightMgr::Find(instanceId_);
}

void LightComponent::TurnOn() {
  if (on_ || !hasLight_) return;
  on_ = 1;
  LightMgr::AddLight(&light_);
  if (external_) external_->SetState(1);
}

void LightComponent::TurnOff() {
  if (!on_) return;
  on_ = 0;
  LightMgr::RemoveLight(&light_);
  if (external_) external_->SetState(0);
}

void LightComponent::Message(int msg) {
  // A start or stop parameter of 0 therefore never matches.
  if (msg == 0) return;
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void LightComponent::Update(float dt) {
  Component::Update(dt);
  if (on_ && container_ && container_->IsMovable()) LightMgr::UpdateLight(&light_, container_->GetCompPos());
}

void LightComponent::OnMoveableChanged(bool movable) {
  light_.flags = movable ? light_.flags | LIGHT_ALWAYS_DYNAMIC : light_.flags & ~u32(LIGHT_ALWAYS_DYNAMIC);
}
