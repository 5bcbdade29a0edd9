// Speaks a voice-over line from its container's place through the AI's
// voice-over manager on one message and stops it on another. The line is
// keyed by the address of the container's world position, so the start and
// the stop of one component meet the same line.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

struct VOSoundParams {
  be_u32 isActive;  // data carries it, nothing reads it
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 voTag;
  be_u32 functionName;  // the script global holding the tag lookup function
  be_u32 positional;
};
static_assert(sizeof(VOSoundParams) == 24 && offsetof(VOSoundParams, positional) == 20);

extern ComponentStructDescEntry aVOSoundComponentStructDesc[6];

class VOSoundComponent : public ComponentOf<VOSoundComponent, VOSoundParams> {
 public:
  COMPONENT_TYPE(0xD5DAB379, 0, aVOSoundComponentStructDesc)  // "vosound"

  VOSoundComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  ~VOSoundComponent() override;

  void Message(int msg) override;
};
