// What a zone does to a character inside it: each type is one effect on the
// zone's entity, applied when a character's zones change and given back its
// default when the character leaves the last zone that supplies it. Effects
// that belong to the view (music, fog, sound banks, ambient light) follow
// player 1 only; bodily ones follow every character. None saves state.
#pragma once
#include <cstddef>

#include "components/ZoneComponent.h"
#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"
#include "person/MirrorPlane.h"

namespace FMOD {
class Event;
}
class TexRomStr;

// ---- parameter blocks ----------------------------------------------------------

struct AmbientMusicZoneParams {
  be_Ptr32<const ComponentListHeader> musicList;
};
static_assert(sizeof(AmbientMusicZoneParams) == 4);

struct AmbientSoundZoneParams {
  be_u32 isActive;
  be_u32 sound;
};
static_assert(sizeof(AmbientSoundZoneParams) == 8);

struct DamageZoneParams {
  be_f32 damage;
  be_f32 delay;
  be_u32 isFire;
};
static_assert(sizeof(DamageZoneParams) == 12);

struct EnvironmentZoneParams {
  be_u32 breathParticles;
  be_f32 windDirection[7];  // position, then orientation
  be_f32 windSpeed;
  be_u32 unused;
};
static_assert(sizeof(EnvironmentZoneParams) == 40);
static_assert(offsetof(EnvironmentZoneParams, windSpeed) == 32);

struct FogZoneParams {
  be_u32 isActive;
  be_u32 color;
  be_f32 start;
  be_f32 end;
  be_f32 fadeTime;
};
static_assert(sizeof(FogZoneParams) == 20);

struct MirrorZoneParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 mirrorPlane[7];  // position, then orientation
};
static_assert(sizeof(MirrorZoneParams) == 40);

struct SoundBankZoneParams {
  be_u32 loadMessage;
  be_Ptr32<const ComponentListHeader> bankList;
};
static_assert(sizeof(SoundBankZoneParams) == 8);

struct WindZoneParams {
  be_f32 force;
  be_f32 maxVel;
};
static_assert(sizeof(WindZoneParams) == 8);

struct AmbientTextureZoneParams {
  be_u32 texture;
  be_f32 colour[3];
  be_f32 time;
};
static_assert(sizeof(AmbientTextureZoneParams) == 20);

extern ComponentStructDescEntry aAmbientMusicZoneComponentStructDesc[1];
extern ComponentStructDescEntry aAmbientSoundZoneComponentStructDesc[2];
extern ComponentStructDescEntry aDamageZoneComponentStructDesc[3];
extern ComponentStructDescEntry aEnvironmentZoneComponentStructDesc[4];
extern ComponentStructDescEntry aFogZoneComponentStructDesc[5];
extern ComponentStructDescEntry aMirrorZoneComponentStructDesc[4];
extern ComponentStructDescEntry aSoundBankZoneComponentStructDesc[2];
extern ComponentStructDescEntry aWindZoneComponentStructDesc[2];
extern ComponentStructDescEntry aAmbientTextureZoneComponentStructDesc[3];

// The fog a player gets back on leaving the last fog zone.
inline constexpr V_t kDefaultFogColour = {24.0f / 255, 20.0f / 255, 22.0f / 255};
inline constexpr f32 kDefaultFogStart = 10.0f;
inline constexpr f32 kDefaultFogEnd = 400.0f;
// The fade speed of a zone that gives none.
inline constexpr f32 kFogZoneFadeSpeed = 0.01f;

// Unpacks a colour word: bits 0-7, 8-15 and 16-23 over 255, in that order.
V_t ZoneColour_Unpack(u32 word);

template <class T, class Params>
class ZoneEffectOf : public ComponentOf<T, Params, ZonePropertiesComponent> {
 protected:
  ZoneEffectOf(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf<T, Params, ZonePropertiesComponent>(name, owner, defaults) {}
};

class AmbientMusicZoneComponent : public ZoneEffectOf<AmbientMusicZoneComponent, AmbientMusicZoneParams> {
 public:
  COMPONENT_TYPE(0x885C07FF, 0, aAmbientMusicZoneComponentStructDesc)  // "ambientmusiczone"
  static constexpr int kMaxMusic = 2;

  AmbientMusicZoneComponent(int name, ComponentContainer* owner, void* defaults)
      : ZoneEffectOf(name, owner, defaults) {}
  void LoadParams(const ComponentHeader* records, int arg) override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  FMOD::Event* GetHandle(int i) const { return handles_[i]; }

 private:
  FMOD::Event* handles_[kMaxMusic] = {};
};

class AmbientSoundZoneComponent : public ZoneEffectOf<AmbientSoundZoneComponent, AmbientSoundZoneParams> {
 public:
  COMPONENT_TYPE(0xCDD06A6D, 0, aAmbientSoundZoneComponentStructDesc)  // "ambientsoundzone"
  AmbientSoundZoneComponent(int name, ComponentContainer* owner, void* defaults)
      : ZoneEffectOf(name, owner, defaults) {}
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

class DamageZoneComponent : public ZoneEffectOf<DamageZoneComponent, DamageZoneParams> {
 public:
  COMPONENT_TYPE(0xD33D7364, 0, aDamageZoneComponentStructDesc)  // "damagezone"
  DamageZoneComponent(int name, ComponentContainer* owner, void* defaults) : ZoneEffectOf(name, owner, defaults) {}
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

class EnvironmentZoneComponent : public ZoneEffectOf<EnvironmentZoneComponent, EnvironmentZoneParams> {
 public:
  COMPONENT_TYPE(0x71A6D809, 0, aEnvironmentZoneComponentStructDesc)  // "environmentzone"
  EnvironmentZoneComponent(int name, ComponentContainer* owner, void* defaults) : ZoneEffectOf(name, owner, defaults) {}
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

class FogZoneComponent : public ZoneEffectOf<FogZoneComponent, FogZoneParams> {
 public:
  COMPONENT_TYPE(0x2615AF68, 0, aFogZoneComponentStructDesc)  // "fogzone"
  FogZoneComponent(int name, ComponentContainer* owner, void* defaults) : ZoneEffectOf(name, owner, defaults) {}
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
};

// The body's mirrored drawing reads the plane this zone hands it.
class MirrorZoneComponent : public ZoneEffectOf<MirrorZoneComponent, MirrorZoneParams>, public MirrorPlane {
 public:
  COMPONENT_TYPE(0x59CE969D, 0, aMirrorZoneComponentStructDesc)  // "mirrorzone"
  MirrorZoneComponent(int name, ComponentContainer* owner, void* defaults)
      : ZoneEffectOf(name, owner, defaults), MirrorPlane{} {}
  // Takes the plane into the container's space.
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;

 private:
  u32 state_ = 0;
};

class SoundBankZoneComponent : public ZoneEffectOf<SoundBankZoneComponent, SoundBankZoneParams> {
 public:
  COMPONENT_TYPE(0xF1E46891, 0, aSoundBankZoneComponentStructDesc)  // "soundbankzone"
  SoundBankZoneComponent(int name, ComponentContainer* owner, void* defaults) : ZoneEffectOf(name, owner, defaults) {}
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  // A group of the list finished loading: the zone's container hears
  // "loadmessage".
  static void EventGroupFinishCB(void* zone);

 private:
  void HandleBanks(int load);
  static void UnloadCurrent(PersonSim* person);
};

// The body owns what force and top speed mean; the zone gives its direction.
class WindZoneComponent : public ZoneEffectOf<WindZoneComponent, WindZoneParams> {
 public:
  COMPONENT_TYPE(0x027AEE6A, 0, aWindZoneComponentStructDesc)  // "windzone"
  WindZoneComponent(int name, ComponentContainer* owner, void* defaults) : ZoneEffectOf(name, owner, defaults) {}
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  // The container's forward axis, made unit; answers its length before.
  f32 GetDirection(V_t* out) const;
  f32 GetForce() const { return mParams.force.get(); }
  f32 GetMaxVel() const { return mParams.maxVel.get(); }
};

class AmbientTextureZoneComponent : public ZoneEffectOf<AmbientTextureZoneComponent, AmbientTextureZoneParams> {
 public:
  COMPONENT_TYPE(0x6DC0962B, 0, aAmbientTextureZoneComponentStructDesc)  // "ambienttexturezone"
  AmbientTextureZoneComponent(int name, ComponentContainer* owner, void* defaults)
      : ZoneEffectOf(name, owner, defaults) {}
  ~AmbientTextureZoneComponent() override;
  // Asks for the texture's stream entry.
  void Init() override;
  void UpdatePersonSim(PersonSim* person) override;
  void SetPersonSimDefaults(PersonSim* person) override;
  TexRomStr* GetTexture() const { return texture_; }

 private:
  TexRomStr* texture_ = nullptr;
};
