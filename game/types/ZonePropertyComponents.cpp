/*
 * Carries designer data from a zone into a character, the renderer or the sound system. The tables
 * give the byte offset of each field and must agree with the parameter structs that the methods
 * read through mParams. Control arrives in pairs: UpdatePersonSim applies an effect and
 * SetPersonSimDefaults puts back a neutral value, with null persons tolerated by both. Simple
 * effects just set values on the person, while music, sound banks and the ambient texture also
 * keep handles, a current zone or a stream entry between the two calls, so there the pairing and
 * the order of steps matter.
 */
#include "game/types/ZonePropertyComponents.h"

#include "components/ZoneList.h"
#include "core/Vector.h"
#include "person/PersonSim.h"
#include "render/LightState.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

using Ostvale::Sound::SoundEmitter;
using Ostvale::Sound::Sounds;

// clang-format off
ComponentStructDescEntry aAmbientMusicZoneComponentStructDesc[1] = {
    {0x10F9FC83, COMPTYPE_LIST,    0,  0, nullptr, 0, false, NameKind::Sound},  // "music_list"
};
ComponentStructDescEntry aAmbientSoundZoneComponentStructDesc[2] = {
    {0x8DDAF3EE, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0xF88EC384, COMPTYPE_WORD,    4,  0, nullptr, 0, false, NameKind::Sound},  // "sound"
};
ComponentStructDescEntry aDamageZoneComponentStructDesc[3] = {
    {0x11C8546C, COMPTYPE_FLOAT1,  0,  0, nullptr, 0},  // "damage"
    {0xB29A809B, COMPTYPE_FLOAT1,  4,  0, nullptr, 0},  // "delay"
    {0x59D1B3FD, COMPTYPE_WORD,    8,  0, nullptr, 0, false, NameKind::NotAName},  // "isfire"
};
// The position and orientation at offset 4 take seven floats, 28 bytes, which puts the next field
// at 32.
ComponentStructDescEntry aEnvironmentZoneComponentStructDesc[4] = {
    {0x30D68176, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::Effect},  // "breathparticles"
    {0x7FE5B6EE, COMPTYPE_POSQUAT, 4,  0, nullptr, 0},  // "winddirection"
    {0x3C87723D, COMPTYPE_FLOAT1,  32, 0, nullptr, 0},  // "windspeed"
    {0xB599A0C0, COMPTYPE_WORD,    36, 0, nullptr, 0, false, NameKind::NotAName},
};
// The colour here is one packed word that ZoneColour_Unpack splits, not the three floats the
// ambient texture table uses.
ComponentStructDescEntry aFogZoneComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x665648E9, COMPTYPE_WORD,    4,  0, nullptr, 0, false, NameKind::NotAName},  // "color"
    {0x9F79558F, COMPTYPE_FLOAT1,  8,  0, nullptr, 0},  // "start"
    {0x00FC33B1, COMPTYPE_FLOAT1,  12, 0, nullptr, 0},  // "end"
    {0xD200C32C, COMPTYPE_FLOAT1,  16, 0, nullptr, 0},  // "fadetime"
};
ComponentStructDescEntry aMirrorZoneComponentStructDesc[4] = {
    {0x8DDAF3EE, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,    4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,    8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xD190728C, COMPTYPE_POSQUAT, 12, 0, nullptr, 0},  // "mirrorplane"
};
ComponentStructDescEntry aSoundBankZoneComponentStructDesc[2] = {
    {0x25CD3E49, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::Message},  // "loadmessage"
    {0x63BD308C, COMPTYPE_LIST,    4,  0, nullptr, 0, false, NameKind::Sound},  // "banklist"
};
ComponentStructDescEntry aWindZoneComponentStructDesc[2] = {
    {0x97688328, COMPTYPE_FLOAT1,  0,  0, nullptr, 0},  // "force"
    {0x0383CDDA, COMPTYPE_FLOAT1,  4,  0, nullptr, 0},  // "maxvel"
};
// The colour's three floats fill bytes 4 to 15, so the time starts at 16.
ComponentStructDescEntry aAmbientTextureZoneComponentStructDesc[3] = {
    {0x818445AC, COMPTYPE_WORD,    0,  0, nullptr, 0, false, NameKind::Texture},  // "ambtexturename"
    {0x764A43CC, COMPTYPE_COLOUR,  4,  0, nullptr, 0},  // "ambcolor"
    {0xA9E5E7DF, COMPTYPE_FLOAT1,  16, 0, nullptr, 0},  // "ambtime"
};
// clang-format on

COMPONENT_FACTORY(AmbientMusicZoneComponent)
COMPONENT_FACTORY(AmbientSoundZoneComponent)
COMPONENT_FACTORY(DamageZoneComponent)
COMPONENT_FACTORY(EnvironmentZoneComponent)
COMPONENT_FACTORY(FogZoneComponent)
COMPONENT_FACTORY(MirrorZoneComponent)
COMPONENT_FACTORY(SoundBankZoneComponent)
COMPONENT_FACTORY(WindZoneComponent)
COMPONENT_FACTORY(AmbientTextureZoneComponent)

namespace {

// A null person answers false, so callers can dereference the person once this has passed.
bool IsPlayerOne(const PersonSim* person) { return person && person->mnPlayerNumber == 1; }

// A null list counts as empty, which keeps the loops below from touching its items.
u32 ListCount(const ComponentListHeader* list) { return list ? list->numItems.get() : 0; }

}  // namespace

// The top byte is ignored. For example 0x00FF8000 gives x = 0, y = 128/255 (about 0.502) and z =
// 1.
V_t ZoneColour_Unpack(u32 word) {
  return {f32(word & 0xFF) / 255.0f, f32((word >> 8) & 0xFF) / 255.0f, f32((word >> 16) & 0xFF) / 255.0f};
}

// ---- music --------------------------------------------------------------------

void AmbientMusicZoneComponent::LoadParams(const ComponentHeader* records, int arg) {
  ZoneEffectOf::LoadParams(records, arg);
  // Null marks a slot with nothing to stop; SetPersonSimDefaults tests for it.
  for (FMOD::Event*& h : handles_) h = nullptr;
}

void AmbientMusicZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!IsPlayerOne(person)) return;
  const ComponentListHeader* list = mParams.musicList.get();
  const u32 n = ListCount(list);
  // Only two handles: later entries are never started, so never stopped.
  for (u32 i = 0; i < n && i < u32(kMaxMusic); ++i)
    SoundEmitter::Start(int(ComponentList_Items(list)[i].get()), nullptr, nullptr, &handles_[i]);
}

void AmbientMusicZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (!IsPlayerOne(person)) return;
  // The loop variable must stay a reference: Stop gets the address of the member slot itself, the
  // same address Start was given. Nulling the slot afterwards keeps a second leave from stopping
  // the same event again.
  for (FMOD::Event*& h : handles_) {
    if (h) SoundEmitter::Stop(&h, 1);
    h = nullptr;
  }
}

// ---- ambient sound ------------------------------------------------------------

void AmbientSoundZoneComponent::UpdatePersonSim(PersonSim* person) {
  // Applies to any numbered player, not just the first. An inactive zone leaves the current sound
  // as it is, where inactive fog and mirror zones apply their defaults.
  if (person && person->mnPlayerNumber >= 1 && mParams.isActive.get()) person->SetAmbientSound(mParams.sound.get());
}

void AmbientSoundZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (person && person->mnPlayerNumber >= 1) person->SetAmbientSound(0);
}

// ---- damage and environment ---------------------------------------------------

void DamageZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (person) person->SetDamageZone(mParams.damage.get(), mParams.delay.get());
}

void DamageZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (person) person->SetDamageZone(0.0f, 0.0f);
}

void EnvironmentZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (person) person->SetBreathParticles(int(mParams.breathParticles.get()));
}

void EnvironmentZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (person) person->SetBreathParticles(0);
}

// ---- fog ------------------------------------------------------------------------

void FogZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!IsPlayerOne(person)) return;
  if (!mParams.isActive.get()) {
    // A switched-off fog zone still acts: it gives the player the default fog instead of keeping
    // the previous zone's.
    SetPersonSimDefaults(person);
    return;
  }
  const V_t colour = ZoneColour_Unpack(mParams.color.get());
  RenderMgr_SetFog(0, mParams.start.get(), mParams.end.get(), &colour);
  const f32 fade = mParams.fadeTime.get();
  // Zero or a negative value selects the constant, so 0 becomes 0.01 while 0.5 is passed on
  // unchanged.
  RenderMgr_SetFogFadeSpeed(fade > 0.0f ? fade : kFogZoneFadeSpeed);
}

void FogZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (IsPlayerOne(person)) RenderMgr_SetFog(0, kDefaultFogStart, kDefaultFogEnd, &kDefaultFogColour);
}

// ---- mirror ---------------------------------------------------------------------

void MirrorZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  state_ = 0;
  const V_t p = {mParams.mirrorPlane[0].get(), mParams.mirrorPlane[1].get(), mParams.mirrorPlane[2].get()};
  // Elements 3 to 6 are a quaternion in x, y, z, w order. The identity (0, 0, 0, 1) gives the
  // normal (0, 0, 1) below; a quarter turn about Y, (0, 0.707, 0, 0.707), gives (1, 0, 0). The
  // normal has unit length only if the quaternion does.
  const f32 x = mParams.mirrorPlane[3].get(), y = mParams.mirrorPlane[4].get();
  const f32 z = mParams.mirrorPlane[5].get(), w = mParams.mirrorPlane[6].get();
  planePoint = p;
  // Without a container the point stays as authored. Otherwise it goes through the matrix as a row
  // vector with the translation in elements 12 to 14: with no rotation and a translation of (10,
  // 0, 0), (1, 2, 3) becomes (11, 2, 3).
  if (container_) {
    const f32* m = container_->local.m;
    planePoint = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                  p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
  }
  // The Z axis of the plane's rotation.
  planeNormal = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
}

void MirrorZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!person) return;
  // An inactive zone clears the person's mirror, so a plane set earlier does not linger.
  if (mParams.isActive.get())
    person->SetMirror(this);
  else
    SetPersonSimDefaults(person);
}

void MirrorZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (person) person->SetMirror(nullptr);
}

// ---- sound banks --------------------------------------------------------------

void SoundBankZoneComponent::HandleBanks(int load) {
  const ComponentListHeader* list = mParams.bankList.get();
  const u32 n = ListCount(list);
  for (u32 i = 0; i < n; ++i) {
    const int group = int(ComponentList_Items(list)[i].get());
    // Only loading passes a callback, with this zone as its user pointer, so unloading never sends
    // the load message.
    if (load)
      Sounds::Instance()->HandleEventGroup(group, 1, nullptr, EventGroupFinishCB, this);
    else
      Sounds::Instance()->HandleEventGroup(group, 0, nullptr, nullptr, nullptr);
  }
}

void SoundBankZoneComponent::UnloadCurrent(PersonSim* person) {
  // The zone to unload is the one recorded on the person, which need not be the one whose method
  // was called. The person must not be null; both callers check that first.
  SoundBankZoneComponent* current = person->GetCurrentSoundBankZone();
  if (!current) return;
  current->HandleBanks(0);
  person->SetCurrentSoundBankZone(nullptr);
}

void SoundBankZoneComponent::UpdatePersonSim(PersonSim* person) {
  // Being current already ends the call, so repeated updates do not request the same groups again.
  if (!IsPlayerOne(person) || person->GetCurrentSoundBankZone() == this) return;
  // The old zone's groups are released before the new ones are requested. A group in both lists is
  // therefore unloaded and then asked for again.
  UnloadCurrent(person);
  // A person being destroyed still gives up its old banks but takes on no new ones.
  if (person->IsBeingDestroyed()) return;
  HandleBanks(1);
  // This record is what a later leave or zone change uses to find the banks to unload.
  person->SetCurrentSoundBankZone(this);
}

void SoundBankZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (IsPlayerOne(person)) UnloadCurrent(person);
}

void SoundBankZoneComponent::EventGroupFinishCB(void* zone) {
  // The pointer must be the one HandleBanks passed, because a cast from void does no type check or
  // adjustment.
  auto* self = static_cast<SoundBankZoneComponent*>(zone);
  if (self && self->container_) self->container_->SendMsg(int(self->mParams.loadMessage.get()), 0);
}

// ---- wind -----------------------------------------------------------------------

void WindZoneComponent::UpdatePersonSim(PersonSim* person) {
  // The person is handed the zone itself, not a copy of its values. GetDirection reads the world
  // matrix when called, so turning the container turns the wind.
  if (person) person->SetWind(this);
}

void WindZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (person) person->SetWind(nullptr);
}

f32 WindZoneComponent::GetDirection(V_t* out) const {
  // With no container there is no axis, so both the direction and the length come back as zero.
  if (!container_) {
    *out = {0.0f, 0.0f, 0.0f};
    return 0.0f;
  }
  // The forward axis is elements 8 to 10. An axis of (0, 0, 2) comes out as (0, 0, 1) with 2
  // returned.
  const f32* m = container_->world.m;
  *out = {m[8], m[9], m[10]};
  return V_Norm(out);
}

// ---- ambient texture ------------------------------------------------------------

namespace {

// The user pointer is the LightState that UpdatePersonSim registered, and the entry is the zone's
// own texture.
void AmbientTextureResolvedCB(StreamDataEntry* entry, void* user) {
  static_cast<LightState*>(user)->SetupAmbientTexture(static_cast<TexRomStr*>(entry)->Record());
}

}  // namespace

AmbientTextureZoneComponent::~AmbientTextureZoneComponent() {
  // Gives up the entry Init created; a zone whose texture identifier is zero has none.
  if (texture_) texture_->Delete(0);
  texture_ = nullptr;
}

void AmbientTextureZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // The test for an existing entry lets Init run twice without losing the pointer to the first
  // one.
  if (!texture_ && mParams.texture.get()) texture_ = TexRomStr::Create(mParams.texture.get(), 0, 0);
}

void AmbientTextureZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!IsPlayerOne(person) || !person->mpLightState) return;
  LightState* light = person->mpLightState;
  V_t colour = {mParams.colour[0].get(), mParams.colour[1].get(), mParams.colour[2].get()};
  // The smallest zone comes from the person's list and may be another zone than this, or null when
  // there is no list.
  ZoneComponent* smallest = person->mpZoneList ? person->mpZoneList->GetSmallestZone() : nullptr;
  // The parameters must be set before the callback is registered, since SetupAmbientTexture can
  // run inside that registration.
  light->SetupAmbientTextureParams(colour, mParams.time.get(), smallest);
  // A resolved entry calls back at once.
  if (texture_) texture_->AddResolveCallback(AmbientTextureResolvedCB, light, 0);
}

void AmbientTextureZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  // This only marks the light state's texture; the zone keeps its own entry until it is destroyed,
  // ready for the next visit.
  if (IsPlayerOne(person) && person->mpLightState) person->mpLightState->MarkAmbientTextureForDeletion();
}
