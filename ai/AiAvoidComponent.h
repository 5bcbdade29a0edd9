// An obstacle NPCs steer around: a disc at its container, registered with
// the spatial manager while the component is on.
#pragma once
#include "ai/AiSpatialReader.h"
#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

class AiAvoidComponent;

// The obstacle as the spatial grid sees it.
class AiAvoidReader : public AiSpatialReader {
 public:
  explicit AiAvoidReader(AiAvoidComponent* owner) : AiSpatialReader(SPATIALREADER_AVOID), owner_(owner) {}

  const V_t* GetPosition() override;
  const V_t* GetVelocity() override { return &kStill; }
  float GetRadius() override;

 private:
  static constexpr V_t kStill = {0.0f, 0.0f, 0.0f};
  AiAvoidComponent* owner_;
};

struct AiAvoidParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 radius;
};
static_assert(sizeof(AiAvoidParams) == 16);

extern ComponentStructDescEntry aAiAvoidComponentStructDesc[4];

class AiAvoidComponent : public OnOffComponentOf<AiAvoidComponent, AiAvoidParams> {
 public:
  COMPONENT_TYPE(0xC83B9EB2, 0, aAiAvoidComponentStructDesc)  // "aiavoid"

  AiAvoidComponent(int name, ComponentContainer* owner, const void* defaults)
      : OnOffComponentOf(name, owner, defaults) {}
  ~AiAvoidComponent() override;

  void Init() override;
  void Message(int msg) override;

  void TurnOn();
  void TurnOff();

  bool IsOn() const { return active_ != 0; }
  bool IsActive() const { return IsOn(); }
  AiAvoidReader* Reader() const { return reader_; }
  ComponentContainer* Container() const { return container_; }

 private:
  u32 active_ = 0;
  AiAvoidReader* reader_ = nullptr;
};

struct AiMapCtrlParams {
  be_u32 isActive;
  be_u32 activateMessage;
  be_u32 deactivateMessage;
  be_Ptr32<const ComponentListHeader> linkList;  // portal name ids
};
static_assert(sizeof(AiMapCtrlParams) == 16);

extern ComponentStructDescEntry aAiMapCtrlComponentStructDesc[4];

// Opens and closes portals of the AI's navigation map.
class AiMapCtrlComponent : public OnOffComponentOf<AiMapCtrlComponent, AiMapCtrlParams> {
 public:
  COMPONENT_TYPE(0xA5EF2BDD, 0, aAiMapCtrlComponentStructDesc)  // "aimapcontroller"

  AiMapCtrlComponent(int name, ComponentContainer* owner, const void* defaults)
      : OnOffComponentOf(name, owner, defaults) {}

  void Init() override {}
  void Message(int msg) override;

  void TurnOn();
  void TurnOff();

  bool IsOn() const { return active_ != 0; }
  bool IsActive() const { return IsOn(); }

 private:
  void SetPortals(bool open);

  // The portals are taken as open until the component closes them.
  u32 active_ = 1;
};
