// The game's zone effects applied to a character and taken back: who each
// follows, the fog and its default, the sound banks swapped between zones,
// the music's two handles, the mirror's plane and the wind's direction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/types/ZonePropertyComponents.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "render/RenderMgr.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/NameId.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/sound/SoundRig.h"

namespace zone_properties_test {

using Ostvale::Sound::SoundEmitter;
using Ostvale::Sound::Sounds;
using soundrig::Wav;

// 0x00161418 packs (24, 20, 22), the default fog's colour.
const char kZonesXml[] = R"(<archetypes name="zoneeffects">
  <archetype name="every">
    <component name="z" type="zone"/>
    <component name="mu" type="ambientmusiczone"><list name="music_list"><item value="m1"/><item value="m2"/><item value="m3"/></list></component>
    <component name="da" type="damagezone"><float name="damage" value="5"/><float name="delay" value="2"/></component>
    <component name="en" type="environmentzone"><crc32 name="breathparticles" value="puff"/></component>
    <component name="fo" type="fogzone"><int name="isactive" value="1"/><int name="color" value="255"/>
      <float name="start" value="3"/><float name="end" value="30"/><float name="fadetime" value="0"/></component>
    <component name="mi" type="mirrorzone"><int name="isactive" value="1"/>
      <markmtx name="mirrorplane" pos="1 2 3" quat="0 0.7071068 0 0.7071068"/></component>
    <component name="sb" type="soundbankzone"><crc32 name="loadmessage" value="loaded"/>
      <list name="banklist"><item value="ga"/><item value="gb"/></list></component>
    <component name="wi" type="windzone"><float name="force" value="4"/></component>
    <component name="at" type="ambienttexturezone"><float name="ambtime" value="1"/></component>
  </archetype>
  <archetype name="banks2">
    <component name="z" type="zone"/>
    <component name="sb" type="soundbankzone"><list name="banklist"><item value="gc"/></list></component>
  </archetype>
  <archetype name="fogoff">
    <component name="z" type="zone"/>
    <component name="fo" type="fogzone"><int name="isactive" value="0"/><float name="start" value="3"/></component>
  </archetype>
</archetypes>)";

// The person is a bare member that no game code creates, so SetUp gives it by hand the few fields
// the zones read, and the tests call the zone components on it directly. The component rig goes up
// on top of the sound rig and comes down before it.
class ZonePropertiesTest : public soundrig::SoundRig {
 protected:
  void SetUp() override {
    SoundRig::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      // The inner scope ends the capture as soon as the archetypes are loaded, so that output from
      // the rest of the setup is not swallowed.
      OutputCapture quiet;
      ComponentRig_Archetypes(kZonesXml);
    }
    // All three music entries get an event, so the third staying out of the handles is not for
    // want of a sound. They loop, so they are still playing when a test asks after a frame.
    MountStaticBank(
        {{"m1", 1, "m.wav", R"( loop="1")"}, {"m2", 2, "m.wav", R"( loop="1")"}, {"m3", 3, "m.wav", R"( loop="1")"}},
        {{"m.wav", Wav(800, 3000)}});
    std::memset(&desc_, 0, sizeof(desc_));
    desc_.hurtByZones = 1;
    person_.mpDesc = &desc_;
    // The body is never created: what Create would clear and the zones
    // compare against is cleared here.
    person_.mfZoneDamage = person_.mfZoneDamagePeriod = person_.mfZoneDamageTimer = 0.0f;
    person_.mnBreathTemplate = 0;
    person_.mnAmbientSound = 0;
    // The fog slots are global and outlive a test. Zeroed here, a targetEnd of 0 means that no
    // zone has written the slot.
    std::memset(RenderMgr_aFog, 0, sizeof(RenderMgr_aFog));
  }
  void TearDown() override {
    // The person's ambient sound is let go while the sound rig is still up, and the containers are
    // released before the component rig that made them goes down.
    person_.SetAmbientSound(0);
    for (ComponentContainer* c : made_) c->Release();
    ComponentRig_Down();
    SoundRig::TearDown();
  }
  ComponentContainer* Make(const char* archetype) {
    // The number grows with each container made, 40 for the first and 41 for the second, so two
    // containers in one test do not share one. A failed make is not recorded.
    ComponentContainer* c = ComponentRig_Make(archetype, 40 + int(made_.size()));
    if (c) made_.push_back(c);
    return c;
  }
  template <class T>
  static T* Effect(ComponentContainer* c) {
    // The cast is unchecked, so T must be the class its TYPE_ID stands for, and the archetype must
    // hold such a component before the result is used.
    return static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID)));
  }
  // Every effect of the container applied to the person, as a zone entered.
  void Enter(ComponentContainer* c) {
    // Each lookup is used without a null check, so the container must hold all the types in
    // kEvery. Of the archetypes above only "every" does.
    for (u32 t : kEvery)
      static_cast<ZonePropertiesComponent*>(c->GetComponentByType(int(t)))->UpdatePersonSim(&person_);
  }
  // The group requests queued with the sound manager, as (group, load).
  static std::vector<std::pair<s32, s32>> Requests() {
    // The queue is read and not emptied, so a test notes its length first and looks at what was
    // added. With no queue array the result is an empty list.
    std::vector<std::pair<s32, s32>> out;
    DynArray* a = Sounds::Instance()->mpSwapRequests;
    for (int i = 0; a && i < DynArray_NumElements(a); ++i) {
      // The array holds pointers to requests, so an element's address is a pointer to a pointer
      // and is followed once before the fields are read.
      auto* r = *static_cast<Ostvale::Sound::SoundSwapRequest**>(DynArray_Element(a, i));
      out.push_back({r->groupName, r->load});
    }
    return out;
  }

  static constexpr u32 kEvery[] = {AmbientMusicZoneComponent::TYPE_ID, DamageZoneComponent::TYPE_ID,
                                   EnvironmentZoneComponent::TYPE_ID,  FogZoneComponent::TYPE_ID,
                                   MirrorZoneComponent::TYPE_ID,       SoundBankZoneComponent::TYPE_ID,
                                   WindZoneComponent::TYPE_ID,         AmbientTextureZoneComponent::TYPE_ID};
  // Declared before person_, which points at it, so it is destroyed after the person.
  PersonSimDesc desc_;
  PersonSim person_;
  // One reference is held for each container that Make returned; TearDown releases them.
  std::vector<ComponentContainer*> made_;
};

TEST_F(ZonePropertiesTest, ANonPlayerGetsOnlyTheBodilyEffects) {
  ComponentContainer* z = Make("every");
  ASSERT_NE(z, nullptr);
  person_.mnPlayerNumber = 0;
  const size_t before = Requests().size();
  Enter(z);
  // The view's effects follow player 1 only.
  EXPECT_EQ(RenderMgr_aFog[0].targetEnd, 0.0f);
  EXPECT_EQ(Effect<AmbientMusicZoneComponent>(z)->GetHandle(0), nullptr);
  EXPECT_EQ(Requests().size(), before);
  EXPECT_EQ(person_.GetCurrentSoundBankZone(), nullptr);
  // The bodily ones follow everyone.
  EXPECT_EQ(person_.mfZoneDamage, 5.0f);
  EXPECT_EQ(person_.mnBreathTemplate, Id("puff"));
  // The person keeps pointers to the zone components themselves, not copies of their values, so
  // leaving must null them before the container goes.
  EXPECT_EQ(person_.mpMirrorZone, Effect<MirrorZoneComponent>(z));
  EXPECT_EQ(person_.mpWindZone, Effect<WindZoneComponent>(z));
  for (u32 t : kEvery)
    static_cast<ZonePropertiesComponent*>(z->GetComponentByType(int(t)))->SetPersonSimDefaults(&person_);
  EXPECT_EQ(person_.mfZoneDamage, 0.0f);
  EXPECT_EQ(person_.mpMirrorZone, nullptr);
  EXPECT_EQ(person_.mpWindZone, nullptr);
}

TEST_F(ZonePropertiesTest, FogFollowsPlayerOneAndFallsBackToTheDefault) {
  ComponentContainer* z = Make("every");
  ComponentContainer* off = Make("fogoff");
  ASSERT_TRUE(z && off);
  person_.mnPlayerNumber = 1;
  RenderMgr mgr{};
  RenderMgr* const saved = RenderMgr_pSingleton;
  // The manager is a local, so the saved pointer must be put back before the test returns. Only
  // EXPECTs stand in between, since a failing ASSERT would return early and leave the singleton
  // dangling.
  RenderMgr_pSingleton = &mgr;
  mgr.fogFadeTime = 7.0f;
  Effect<FogZoneComponent>(z)->UpdatePersonSim(&person_);
  EXPECT_EQ(RenderMgr_aFog[0].targetStart, 3.0f);
  EXPECT_EQ(RenderMgr_aFog[0].targetEnd, 30.0f);
  // The lowest byte of the colour is the first channel: 255 is 0x0000FF, so channel 0 is 255/255 =
  // 1.
  EXPECT_FLOAT_EQ(RenderMgr_aFog[0].targetColour[0], 1.0f);
  EXPECT_FLOAT_EQ(mgr.fogFadeTime, 0.01f);  // "fadetime" 0
  // Set back to 7, a value no zone here gives, so that a write by the next zone would show.
  mgr.fogFadeTime = 7.0f;
  // An inactive zone gives the default on entry, as leaving does.
  Effect<FogZoneComponent>(off)->UpdatePersonSim(&person_);
  // The "fogoff" archetype has a start of 3; getting 10 shows that an inactive zone's own values
  // are not used.
  EXPECT_EQ(RenderMgr_aFog[0].targetStart, 10.0f);
  EXPECT_EQ(RenderMgr_aFog[0].targetEnd, 400.0f);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[0].targetColour[0], 24.0f / 255);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[0].targetColour[1], 20.0f / 255);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[0].targetColour[2], 22.0f / 255);
  EXPECT_EQ(mgr.fogFadeTime, 7.0f);  // the default leaves the speed alone
  RenderMgr_pSingleton = saved;
}

TEST_F(ZonePropertiesTest, ASecondBankZoneUnloadsTheFirstBeforeLoading) {
  ComponentContainer* a = Make("every");
  ComponentContainer* b = Make("banks2");
  ASSERT_TRUE(a && b);
  person_.mnPlayerNumber = 1;
  auto* za = Effect<SoundBankZoneComponent>(a);
  auto* zb = Effect<SoundBankZoneComponent>(b);
  const size_t start = Requests().size();
  za->UpdatePersonSim(&person_);
  za->UpdatePersonSim(&person_);  // already current: nothing
  zb->UpdatePersonSim(&person_);
  // Entering the first zone loads ga and gb (1), its repeat adds nothing, and entering the second
  // unloads both (0) before it loads gc: five requests in all.
  const std::vector<std::pair<s32, s32>> want = {
      {s32(Id("ga")), 1}, {s32(Id("gb")), 1}, {s32(Id("ga")), 0}, {s32(Id("gb")), 0}, {s32(Id("gc")), 1}};
  const auto all = Requests();
  const std::vector<std::pair<s32, s32>> got(all.begin() + long(start), all.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(person_.GetCurrentSoundBankZone(), zb);
  // Leaving the current zone queues the unload of its banks and clears the person's current zone.
  zb->SetPersonSimDefaults(&person_);
  EXPECT_EQ(person_.GetCurrentSoundBankZone(), nullptr);
  EXPECT_EQ(Requests().back(), std::make_pair(s32(Id("gc")), s32(0)));
}

TEST_F(ZonePropertiesTest, MusicStartsOnlyTheFirstTwoEntries) {
  ComponentContainer* z = Make("every");
  ASSERT_NE(z, nullptr);
  person_.mnPlayerNumber = 1;
  auto* music = Effect<AmbientMusicZoneComponent>(z);
  music->UpdatePersonSim(&person_);
  Frame();
  for (int i = 0; i < 2; ++i) {
    // IsPlaying takes the handle's address, so it is given that of a local copy and not the
    // component's own.
    FMOD::Event* e = music->GetHandle(i);
    EXPECT_TRUE(e && SoundEmitter::IsPlaying(&e)) << i;
  }
  music->SetPersonSimDefaults(&person_);
  EXPECT_EQ(music->GetHandle(0), nullptr);
  EXPECT_EQ(music->GetHandle(1), nullptr);
}

TEST_F(ZonePropertiesTest, MirrorPlaneAndWindDirectionComeFromTheContainer) {
  ComponentContainer* z = Make("every");
  ASSERT_NE(z, nullptr);
  // A quarter turn about Y takes the plane's Z axis to X.
  const MirrorZoneComponent* m = Effect<MirrorZoneComponent>(z);
  EXPECT_NEAR(m->planeNormal.x, 1.0f, 1e-5f);
  EXPECT_NEAR(m->planeNormal.z, 0.0f, 1e-5f);
  // The marker's height of 2 is relative to the container, whose own height, element 13 of its
  // matrix, is added.
  EXPECT_NEAR(m->planePoint.y, 2.0f + z->local.m[13], 1e-5f);
  Mtx_t w = *z->GetCompMtx();
  // The Z axis becomes (0, 0, 3). GetDirection returns its length, 3, and hands back the unit
  // vector (0, 0, 1); the zone's "force" of 4 does not enter into it.
  w.m[8] = 0.0f, w.m[9] = 0.0f, w.m[10] = 3.0f;
  z->SetCompMtx(&w);
  V_t dir;
  EXPECT_FLOAT_EQ(Effect<WindZoneComponent>(z)->GetDirection(&dir), 3.0f);
  EXPECT_FLOAT_EQ(dir.z, 1.0f);
}

}  // namespace zone_properties_test
