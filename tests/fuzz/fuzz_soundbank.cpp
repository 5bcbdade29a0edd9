// Feeds outside bytes to the audio kit's readers: as an event bank loaded from
// memory (then its groups loaded and its events started), and as a file on
// the disc opened as a stream (a voice-over file or a WAV, its lines played).
// A fresh kit over a fresh block for every input.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/FMOD.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/TempDisc.h"

namespace {

// Removed as the program ends.
const std::string& DiscFolder() {
  static const TempDisc folder;
  return folder.Path();
}

void Frame(FMOD::EventSystem* es) {
  OS_OnFramePresented();
  es->update();
}

void AsBank(FMOD::EventSystem* es, const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);  // exact size: no reads past the end
  FMOD_EVENT_LOADINFO info = {};
  info.size = sizeof info;
  info.loadfrommemory_length = u32(size);
  FMOD::EventProject* project = nullptr;
  if (es->load(bytes.data(), &info, &project) != FMOD_OK) return;
  audiokit::FevView view;
  if (!audiokit::Fev_Check(reinterpret_cast<const u8*>(bytes.data()), u32(size), &view)) std::abort();
  for (u32 g = 0; g < view.groupCount && g < 8; ++g) {
    FMOD::EventGroup* group = nullptr;
    if (project->getGroupByIndex(s32(g), false, &group) == FMOD_OK) group->loadEventData(0, FMOD_EVENT_NONBLOCKING);
  }
  for (u32 e = 0; e < view.eventCount && e < 8; ++e) {
    FMOD::Event* event = nullptr;
    if (project->getEventByProjectID(view.events[e].projectId, FMOD_EVENT_NONBLOCKING, &event) == FMOD_OK)
      event->start();
  }
  Frame(es);
  project->release();
}

void AsStream(FMOD::EventSystem* es, const uint8_t* data, size_t size) {
  std::ofstream(DiscFolder() + "/input.wii", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  DVD_SetRoot(DiscFolder().c_str());
  FMOD::System* system = nullptr;
  es->getSystemObject(&system);
  FMOD::Sound* sound = nullptr;
  if (system->createStream("input.wii", FMOD_NONBLOCKING, nullptr, &sound) != FMOD_OK) return;
  Frame(es);
  s32 count = 0;
  sound->getNumSubSounds(&count);
  FMOD::Channel* channel = nullptr;
  if (count == 0) system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
  for (s32 i = 0; i < count && i < 8; ++i) {
    FMOD::Sound* line = nullptr;
    if (sound->getSubSound(i, &line) == FMOD_OK) system->playSound(FMOD_CHANNEL_FREE, line, false, &channel);
  }
  Frame(es);
  sound->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OS_SetFixedStep(true);
  std::vector<u8> block(0x40000);
  FMOD_Memory_Initialize(block.data(), s32(block.size()), nullptr, nullptr, nullptr, -1);
  FMOD::EventSystem* es = nullptr;
  if (FMOD_EventSystem_Create(&es) != FMOD_OK || es->init(32, 0, nullptr, 4) != FMOD_OK) std::abort();
  AsBank(es, data, size);
  AsStream(es, data, size);
  es->release();
  s32 current = 0;
  FMOD_Memory_GetStats(&current, nullptr);
  if (current != 0) std::abort();  // everything goes back to the block
  FMOD_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0);
  return 0;
}
