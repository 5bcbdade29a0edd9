// The stage of the camera and cutscene tests: the component rig with the
// game's types, an overlay, and camera tracks served by the database from
// datasets on a temporary disc, one dataset per track so that several tracks
// share a name.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Job.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "game/CameraComponent.h"
#include "game/CutSceneInGameMgr.h"
#include "game/CutsceneComponent.h"
#include "game/GameComponents.h"
#include "game/TimeScale.h"
#include "overlay/Overlay.h"
#include "platform/CDVD.h"
#include "sound/SoundMgr.h"
#include "tests/anim/TrackBuilders.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/fixtures/VapsWriter.h"

namespace camera_rig {

inline u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// A track header with its channel byte.
inline ImageBuilder ChannelHeader(u8 type, u8 words, u16 count, u8 channel, u8 flags = 0) {
  ImageBuilder b;
  b.U8(type).U8(words).U8(flags).U8(channel).U16(count).U16(0);
  return b;
}

// KeyLinV keys on a channel.
inline ImageBuilder VTrack(u8 channel, const std::vector<float>& times, const std::vector<V_t>& values, u8 flags = 0) {
  ImageBuilder b = ChannelHeader(ANIMKEY_LINV, 4, u16(times.size()), channel, flags);
  for (size_t i = 0; i < times.size(); ++i) PutV(b.F32(times[i]), values[i]);
  return b;
}

struct CamNote {
  float time;
  float value;
  u32 flags;
  u32 script;  // called with the script-call flag
  u32 message;
};

inline ImageBuilder CamNotes(const std::vector<CamNote>& notes) {
  ImageBuilder b = ChannelHeader(ANIMKEY_NOTE, 9, u16(notes.size()), 0);
  for (const CamNote& n : notes)
    b.F32(n.time).F32(n.value).U32(0).U32(0).U32(n.flags).U32(0).U32(0).U32(n.script).U32(n.message);
  return b;
}

struct NamedTrack {
  u32 name;
  ImageBuilder track;
};

class CameraRig : public testing::Test {
 protected:
  // Archetypes of the test, and the tracks the database serves.
  virtual const char* Archetypes() = 0;
  virtual std::vector<NamedTrack> Tracks() { return {}; }

  void SetUp() override {
    GameComponents_ForceLink();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(Archetypes());
    }
    const std::vector<NamedTrack> tracks = Tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
      const ImageBuilder image = Bake_Vaps({{DSKIND_ANIMTRACK, {{tracks[i].name, tracks[i].track.Vector()}}}});
      disc_.Add("global/t" + std::to_string(i) + ".wii",
                std::string(reinterpret_cast<const char*>(image.Data()), image.Size()));
    }
    DiscLayer_Create(disc_);
    CDVD_Create(1, 0);
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    for (size_t i = 0; i < tracks.size(); ++i) DB_QFile(10, ("global/t" + std::to_string(i)).c_str(), nullptr, nullptr);
    for (int frames = 0; frames < 100 && DB_Pending() != 0; ++frames) JobLib_ExecuteUpdateJobs(1.0f / 60);
    ASSERT_EQ(DB_Pending(), 0u);
    Overlay::Create(nullptr);
    CutSceneInGameMgr::Create();
    ASSERT_NE(CutSceneInGameMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    CutSceneInGameMgr::Destroy();
    // Children first.
    for (auto c = made_.rbegin(); c != made_.rend(); ++c) (*c)->Release();
    made_.clear();
    Overlay::Destroy();
    CameraComponent::DestroyTarnikClass();
    DB_Delete();
    JobLib_Flush();
    CDVD_Destroy();
    DiscLayer_Destroy();
    ComponentRig_Down();
    TimeScale::SetDeltaMultiplier(0);
    TimeScale::mvUnscaledDelta = 0;
    // A held cutscene pauses the sounds, which makes the sound manager.
    if (Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::DestroySingleton();
  }

  ComponentContainer* Make(const char* archetype, const char* name, ComponentContainer* parent = nullptr) {
    ComponentContainer* c = ComponentRig_Make(archetype, int(Id(name)), parent);
    if (c) made_.push_back(c);
    return c;
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
  static int Sent(ComponentContainer* c, const char* msg) {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.container == c->id && m.msg == Id(msg);
    return n;
  }

  TempDisc disc_;
  std::vector<ComponentContainer*> made_;
};

}  // namespace camera_rig
