/*
 * Exercises a single person body directly, without the pooling manager: creation from a
 * descriptor, the components and extras it sets up, its script table, its matrices and its flags.
 * The fixture holds one heap body that a test may create and destroy several times, so these cases
 * also check that nothing of an earlier life leaks into the next. Create must be matched by
 * Destroy before the body is created again; TearDown covers the last one. Most checks read the
 * body's fields or look inside its component container.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "components/TriggerTagComponents.h"
#include "entity/TriggerComponent.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "script/TarnikObject.h"
#include "tests/person/PersonRig.h"

namespace {

constexpr V_t kAt = {1.0f, 2.0f, 3.0f};

// Owns the body under test. It is allocated in SetUp but stays inactive until a test calls Create,
// so a test that needs just the object, such as the flag one, can leave it so.
class PersonSimTest : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    AddCharacters({"hero", "hairchar"});
    body_ = new PersonSim();
  }
  void TearDown() override {
    // Destroy is for an active body; tests that already destroyed it, or did not create it, skip
    // to the delete. This happens before the base TearDown, while the rig the body was built on
    // still stands.
    if (body_->mbActive) body_->Destroy();
    delete body_;
    PersonRig::TearDown();
  }
  // What creation printed.
  std::string Create(const PersonSimDesc* d, int noExtras = 0, int createOption = 0, int physical = 0) {
    // Taking the captured text lets a test look for a report about its descriptor and keeps the
    // test log quiet.
    OutputCapture said;
    body_->Create(&kAt, 0.5f, d, Char("hero"), 0, 0, noExtras, 0, physical, createOption, 0, nullptr, nullptr, 0);
    return said.Take();
  }
  TriggerComponent* Trigger() const {
    // Gives null for an archetype without a trigger. The body container itself is dereferenced, so
    // it must exist.
    return static_cast<TriggerComponent*>(body_->mpBodyContainer->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  }
  // The filter the archetype alone gives the trigger.
  static u32 TriggerBase() {
    // Builds a throwaway container from the archetype, reads the mask before any body has changed
    // it, and releases it. A missing container or trigger gives 0, which the caller rejects so
    // that its comparison cannot pass emptily.
    ComponentContainer* c = ComponentRig_Make("personbody", 0);
    auto* t = c ? static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE))) : nullptr;
    const u32 mask = t ? t->triggerMask : 0;
    if (c) c->Release();
    return mask;
  }

  PersonSim* body_ = nullptr;
};

TEST_F(PersonSimTest, CreateStartsIdleOrSpawningWithTheCreationFlags) {
  PersonSimDesc d = Person();
  AddPerson("idler", d);
  d.spawnEffect = RigId("poof");
  AddPerson("spawner", d);
  struct Case {
    const char* desc;
    int createOption;
    int state;
    u64 flags;
  } cases[] = {
      // Entering idle asks for the body in the world (bit 15).
      {"idler", 0, 0, 0x0400000002400844ull | PSF_PHYSICAL_WANTED},
      // Entering the spawn state makes the body invulnerable (bit 9).
      {"spawner", 0, 1, 0x0400000002400A44ull | PSF_PHYSICAL_WANTED},
      // The option adds bit 10 and keeps the head-turning bit 58.
      {"idler", 1, 0, 0x0400000002400C44ull | PSF_PHYSICAL_WANTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    Create(Desc(c.desc), 0, c.createOption);
    EXPECT_EQ(body_->mnState, c.state);
    // Entering the first state records no previous one, and no request is left waiting.
    EXPECT_EQ(body_->mnPrevState, -1);
    EXPECT_EQ(body_->mnNextState, -1);
    EXPECT_EQ(body_->mFlags, c.flags);
    EXPECT_EQ(body_->mbActive, 1u);
    EXPECT_EQ(body_->mfHealth, 1.0f);
    // Until ground is found, the height is the body's own y, here 2.
    EXPECT_EQ(body_->mfGroundHeight, kAt.y);
    // The next case creates the same object again, so this one has to be taken down first.
    body_->Destroy();
  }
  Create(Desc("idler"), 0, 0, 1);
  EXPECT_TRUE(body_->TstFlag(PSF_PHYSICAL));
  EXPECT_NE(body_->mpLocoMotion, nullptr);
}

TEST_F(PersonSimTest, TheTriggerFilterGainsTheGroupAndIsAppliedAndChangeDescResetsItToTheGroup) {
  PersonSimDesc d = Person();
  AddPerson("plain", d);
  d.attract = 1;
  d.group = 0x20000000;
  AddPerson("attract", d);
  Create(Desc("attract"));
  TriggerComponent* t = Trigger();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->handle, nullptr) << "the archetype's trigger is on, so in the broad phase";
  EXPECT_EQ(t->person, body_);
  const u32 base = TriggerBase();
  EXPECT_NE(base, 0u);
  // Creation adds to the archetype's mask: the descriptor's group 0x20000000, bit 0 and the
  // attract bit 0x100.
  const u32 want = base | 0x20000000u | 0x1u | 0x100u;
  EXPECT_EQ(t->triggerMask, want);
  // The trigger is already in the broad phase, which filters by its own copy of the mask, so a
  // change has to reach both.
  EXPECT_EQ(t->broadPhaseMask, want);

  // The archetype's own bits and the attract bit go.
  body_->ChangeDesc(Desc("plain"));
  // ChangeDesc replaces the mask instead of adding to it. If it added, 0x20000000 and 0x100 from
  // the old descriptor would still be set; what is left is 0x10000000 and bit 0.
  EXPECT_EQ(t->triggerMask, 0x10000001u);
  EXPECT_EQ(t->broadPhaseMask, 0x10000001u);
  EXPECT_EQ(body_->mpDesc, Desc("plain"));
}

TEST_F(PersonSimTest, TheHeatFactorAndMaterialPropertiesComeFromTheBodyContainer) {
  PersonSimDesc d = Person();
  d.heatFactor = 2.5f;
  AddPerson("warm", d);
  Create(Desc("warm"));
  auto* heat = static_cast<HeatComponent*>(body_->mpBodyContainer->GetComponentByType(int(HeatComponent::TYPE_ID)));
  ASSERT_NE(heat, nullptr);
  EXPECT_EQ(heat->GetHeat(), 2.5f);
  EXPECT_EQ(body_->mpMaterialProps, nullptr);
}

TEST_F(PersonSimTest, RecordsTheBodyCannotFullyServeAreReportedAndStillGiveAWorkingBody) {
  PersonSimDesc d = Person();
  d.archetype = RigId("plainbody");
  AddPerson("notrigger", d);
  d = Person();
  d.mode = RigId("swim");
  AddPerson("swimmer", d);
  // The trigger's uses are skipped; the other mode moves as "normal".
  EXPECT_NE(Create(Desc("notrigger")).find("has no trigger"), std::string::npos);
  ASSERT_NE(body_->mpBodyContainer, nullptr);
  // Changing the descriptor resets the trigger's mask, so this must also cope with a body that has
  // no trigger.
  body_->ChangeDesc(Desc("notrigger"));
  body_->Destroy();
  EXPECT_NE(Create(Desc("swimmer"), 1).find("movement mode"), std::string::npos);
  EXPECT_NE(body_->mpLocoMotion, nullptr);
  EXPECT_EQ(body_->mnState, 0);
}

TEST_F(PersonSimTest, ExtrasAreMadeUnlessAskedNotToAndMissingMarkersPlaceThemAtTheBody) {
  PersonHairDesc hair;
  // The struct is stored as raw bytes, so fields not set here must be zeroed or the record would
  // hold stack contents.
  std::memset(&hair, 0, sizeof(hair));
  hair.hairCharDesc = RigId("hairchar");
  AddRecords(PERSONHAIRDESC_TYPE_ID, {{"hair", Bytes(hair)}});
  PersonSimDesc d = Person();
  d.bodyEffect = RigId("fx");
  d.eyeCenterEffect = RigId("fx2");
  d.hairDesc = RigId("hair");
  AddPerson("extras", d);

  // With extras refused, the hair and effects named by the descriptor are left out, but the body
  // container is still made.
  Create(Desc("extras"), 1);
  EXPECT_NE(body_->mpBodyContainer, nullptr);
  EXPECT_EQ(body_->mpHairCharacter, nullptr);
  EXPECT_EQ(body_->mpHairDesc, nullptr);
  for (ComponentContainer* c : body_->mapEffectContainers) EXPECT_EQ(c, nullptr);
  body_->Destroy();

  // Starts the message list afresh, so that the single message expected below belongs to this
  // creation.
  ComponentRig_Messages().clear();
  Create(Desc("extras"), 0);
  EXPECT_NE(body_->mpHairCharacter, nullptr);
  // Slot 0 holds the body effect and slot 1 the eye centre effect; a slot whose effect the
  // descriptor does not name stays null.
  ComponentContainer* body = body_->mapEffectContainers[0];
  ComponentContainer* eye = body_->mapEffectContainers[1];
  ASSERT_NE(body, nullptr);
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(body_->mapEffectContainers[2], nullptr);
  // Only the body effect is started.
  ASSERT_EQ(ComponentRig_Messages().size(), 1u);
  EXPECT_EQ(ComponentRig_Messages()[0].msg, PERSON_MSG_START);
  // The character has no skeleton: no markers, no bones.
  EXPECT_EQ(body_->GetMarkerMtx(PERSON_MARKER_EYE_CENTRE), nullptr);
  // With no marker matrix to follow, the eye effect takes the body's matrix, compared here byte
  // for byte.
  EXPECT_EQ(std::memcmp(&eye->local, &body_->mMtx, sizeof(Mtx_t)), 0);
  EXPECT_EQ(body_->mnLeftFootBone, -1);
  EXPECT_EQ(body_->mnRightFootBone, -1);
  EXPECT_EQ(body_->mnPelvisBone, -1);
}

TEST_F(PersonSimTest, DestroyReleasesEverythingAndAScriptHoldingTheBodyReadsNilEvenOnceItIsReused) {
  PersonSimDesc d = Person();
  d.bodyEffect = RigId("fx");
  AddPerson("p", d);
  Create(Desc("p"));
  VM::VMObject* table = body_->GetTarnikTable();
  ASSERT_NE(table, nullptr);
  // The lock keeps the table alive past Destroy, standing for a script that still holds the body;
  // without it the collector could free the table that held points to.
  VM::LockObject(table);
  VM::VarType held;
  VM::SetTable(&held, table);
  EXPECT_EQ(TarnikObject::GetThis(&held, int(PERSONSIM_TYPE_ID)), body_);

  body_->Destroy();
  EXPECT_EQ(body_->mbActive, 0u);
  EXPECT_EQ(body_->mpLocoMotion, nullptr);
  EXPECT_EQ(body_->mpCharacter, nullptr);
  EXPECT_EQ(body_->mpBodyContainer, nullptr);
  EXPECT_EQ(body_->mapEffectContainers[0], nullptr);
  EXPECT_FALSE(body_->IsBeingDestroyed());
  EXPECT_EQ(ComponentContainerMgr::mpInstance->first, nullptr) << "every container it made is gone";
  EXPECT_EQ(TarnikObject::GetThis(&held, int(PERSONSIM_TYPE_ID)), nullptr);

  // The object is reused at the same address, so an old table that resolved by address alone would
  // find the new body. The stale table must keep giving null while the fresh one resolves.
  Create(Desc("p"));
  EXPECT_EQ(TarnikObject::GetThis(&held, int(PERSONSIM_TYPE_ID)), nullptr);
  VM::VMObject* fresh = body_->GetTarnikTable();
  ASSERT_NE(fresh, nullptr);
  VM::VarType now;
  VM::SetTable(&now, fresh);
  EXPECT_EQ(TarnikObject::GetThis(&now, int(PERSONSIM_TYPE_ID)), body_);
  // Balances the lock above, so the table can be collected.
  VM::UnlockObject(table);
}

TEST_F(PersonSimTest, TheBodyMatrixFacesTheHeadingAndTheRenderMatrixLeansIntoTheTurn) {
  AddPerson("p", Person());
  Create(Desc("p"), 1);
  body_->mfAngle = body_->mfRenderAngle = float(M_PI / 2);
  body_->mfTurn = 0.6f;
  body_->mvPos = {5.0f, 1.0f, -2.0f};
  body_->CalcPlayerMtx();
  const float body[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 1, -2, 1};
  // The turn of 0.6 acts as a sine, with cosine sqrt(1 - 0.36) = 0.8, and mixes the x and z rows.
  // The drawn body also sits 0.01 lower than the real one, 0.99 against 1.
  const float render[16] = {0.8f, 0, 0.6f, 0, 0, 1, 0, 0, -0.6f, 0, 0.8f, 0, 5, 0.99f, -2, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(body_->mMtx.m[i], body[i], 1e-6f) << i;
    EXPECT_NEAR(body_->mRenderMtx.m[i], render[i], 1e-6f) << i;
  }
  EXPECT_EQ(body_->mfLastAngle, body_->mfAngle);

  // A matrix set from outside keeps its rotation and is drawn as it is.
  body_->SetFlag(PSF_EXTERNAL_MATRIX);
  // An altered element shows whether the rotation is rebuilt: a rebuild from the heading would put
  // 1 back. The position is still taken from mvPos, so m[12] goes from 5 to 0.
  body_->mMtx.m[0] = 0.25f;
  body_->mvPos = {0.0f, 0.0f, 0.0f};
  body_->CalcPlayerMtx();
  EXPECT_EQ(body_->mMtx.m[0], 0.25f);
  EXPECT_EQ(body_->mMtx.m[12], 0.0f);
  // Neither the turn nor the 0.01 drop is applied in this mode; the render matrix is an exact
  // copy.
  EXPECT_EQ(std::memcmp(&body_->mRenderMtx, &body_->mMtx, sizeof(Mtx_t)), 0);
}

TEST_F(PersonSimTest, TheFlagAccessorsTestAnyBitOfTheMask) {
  body_->mFlags = 0;
  body_->SetFlag(PSF_FROZEN | PSF_BLEND_ANIM);
  // PSF_CULLED is not set, so this passes on PSF_FROZEN alone; a caller that needs both bits must
  // test them separately.
  EXPECT_TRUE(body_->TstFlag(PSF_FROZEN | PSF_CULLED));
  EXPECT_FALSE(body_->TstFlag(PSF_CULLED));
  body_->ClrFlag(PSF_FROZEN);
  EXPECT_EQ(body_->mFlags, PSF_BLEND_ANIM);
  body_->SetFlag(PSF_DONT_RENDER);
  EXPECT_TRUE(body_->GetDontRenderFlag());
}

}  // namespace
