// Interaction points for the bodies' tests: a container holding an "interact"
// component and a message probe, made on the component rig from parameters a
// test chooses, so that the body reads a real point and its messages reach
// the probe under the names below.
#pragma once
#include <string>
#include <vector>

#include "core/VecTypes.h"
#include "entity/ComponentContainer.h"
#include "game/types/InteractComponent.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

struct InteractPointSpec {
  int mode = 1;
  int inAnim = 0, anim = 0, outAnim = 0;
  int loops = 0;
  bool noWalk = false, moveAnims = false;
  V_t pos = {};
  Q_t facing = {0.0f, 0.0f, 0.0f, 1.0f};  // its z is the point's direction
};

// The point's messages, by the names of its parameters' values.
inline const char* const kInteractPointMessages[] = {"used", "indone", "loopdone", "outdone", "note", "left"};

// A new container (its archetype made for it) holding the lock the caller
// releases, and its point; null when the manager refuses.
inline InteractComponent* InteractPoint_Make(const InteractPointSpec& s, ComponentContainer** container) {
  static int made = 0;
  const std::string name = "interactpoint" + std::to_string(++made);
  auto num = [](float f) { return std::to_string(f); };
  const std::string xml =
      "<archetypes name=\"" + name + "\"><archetype name=\"" + name + "\">" +
      R"(<component name="p" type="messageprobe"/><component name="i" type="interact">)" +
      "<int name=\"interactmode\" value=\"" + std::to_string(s.mode) + "\"/>" + "<int name=\"inanim\" value=\"" +
      std::to_string(s.inAnim) + "\"/>" + "<int name=\"anim\" value=\"" + std::to_string(s.anim) + "\"/>" +
      "<int name=\"outanim\" value=\"" + std::to_string(s.outAnim) + "\"/>" + "<int name=\"animloops\" value=\"" +
      std::to_string(s.loops) + "\"/>" + "<bool name=\"isnowalk\" value=\"" + (s.noWalk ? "1" : "0") + "\"/>" +
      "<bool name=\"usemoveanim\" value=\"" + (s.moveAnims ? "1" : "0") + "\"/>" + "<markmtx name=\"animpos\" pos=\"" +
      num(s.pos.x) + " " + num(s.pos.y) + " " + num(s.pos.z) + "\" quat=\"" + num(s.facing.x) + " " + num(s.facing.y) +
      " " + num(s.facing.z) + " " + num(s.facing.w) + "\"/>" +
      R"(<crc32 name="activatemessage" value="used"/><crc32 name="deactivatemessage" value="left"/>)" +
      R"(<crc32 name="inanimationdone" value="indone"/><crc32 name="loopanimationdone" value="loopdone"/>)" +
      R"(<crc32 name="outanimationdone" value="outdone"/><crc32 name="notemessage" value="note"/>)" +
      "</component></archetype></archetypes>";
  {
    OutputCapture quiet;
    ComponentRig_Archetypes(xml.c_str());
  }
  ComponentContainer* c = ComponentRig_Make(name.c_str(), 0x1A000 + made);
  *container = c;
  return c ? static_cast<InteractComponent*>(c->GetComponentByType(int(InteractComponent::TYPE_ID))) : nullptr;
}

// The names of the point's messages its container received from the
// message numbered from on; from moves past them.
inline std::vector<std::string> InteractPoint_Heard(const ComponentContainer* c, size_t* from) {
  std::vector<std::string> out;
  const std::vector<RigMessage>& all = ComponentRig_Messages();
  for (; *from < all.size(); ++*from) {
    if (all[*from].container != c->id) continue;
    for (const char* n : kInteractPointMessages)
      if (RigId(n) == all[*from].msg) out.push_back(n);
  }
  return out;
}
