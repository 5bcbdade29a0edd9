// The sound manager over a disc of the test's own, driven frame by frame as
// the root job drives it, with the disc request queue and its threads.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "data/IopStreamer.h"
#include "entity/DescMgr.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/File.h"
#include "save/GameState.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sound/SoundBank.h"
#include "sound/SoundDesc.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"
#include "tools/kit/SoundBankBake.h"

namespace soundrig {

using Ostvale::Sound::Sounds;

inline void PutLe(std::string* s, u32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(char(v >> (8 * i)));
}

// A mono 16-bit WAV at 32 kHz of a square wave at the level.
inline std::string Wav(u32 frames, s16 level) {
  std::string w = "RIFF";
  PutLe(&w, 36 + frames * 2, 4);
  w += "WAVEfmt ";
  PutLe(&w, 16, 4);
  PutLe(&w, 1, 2);
  PutLe(&w, 1, 2);
  PutLe(&w, 32000, 4);
  PutLe(&w, 64000, 4);
  PutLe(&w, 2, 2);
  PutLe(&w, 16, 2);
  w += "data";
  PutLe(&w, frames * 2, 4);
  for (u32 i = 0; i < frames; ++i) PutLe(&w, u16(i & 1 ? level : -level), 2);
  return w;
}

class SoundRig : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    OSInit();
    OS_SetFixedStep(true);
    DVD_SetDriveStatus(0);
    ContentMgr::mErrorCode = 0;
    DescMgr::Create(0x80000);
    OutputCapture quiet;
    Ostvale::Sound::SoundDesc_Register();
  }
  void TearDown() override {
    Unmount();
    {
      OutputCapture quiet;
      if (GameState::mpInstance) GameState::Destroy();
    }
    DescMgr::Destroy();
    DVD_SetDriveStatus(0);
    OS_SetFixedStep(false);
    EXPECT_EQ(Mem_iPushed, 0);
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }

  void Mount(const std::string& root) {
    DVD_SetRoot(root.c_str());
    ContentMgr::Create();
    CFile::Create();
    CDVD_Create(1, 0);
    streamer = new IopStreamer;
    mounted = true;
  }
  // Everything Mount made, and the manager and descriptors read over it.
  void Unmount() {
    {
      OutputCapture quiet;
      Sounds::DestroySingleton();
    }
    mgr = nullptr;
    delete streamer;
    streamer = nullptr;
    if (!mounted) return;
    mounted = false;
    CDVD_Destroy();
    DVD_SetDriveStatus(0);
    DVD_WaitIdle();
    CFile::Destroy();
    ContentMgr::Destroy();
    DVD_SetRoot("");
    DescMgr::Destroy();
    DescMgr::Create(0x80000);
    OutputCapture quiet;
    Ostvale::Sound::SoundDesc_Register();
  }
  // The test's disc, mounted: the bank baked from its text as
  // global/snd_wii/test.fev (or fev's bytes there, when given), the samples
  // beside it, and the city's voice-over of one line.
  void MountBankDisc(const std::string& bankText, const std::vector<std::pair<std::string, std::string>>& samples,
                     const std::string& fev = "") {
    std::vector<u8> bank;
    std::string error;
    ASSERT_TRUE(soundbank::BuildBank(bankText.data(), bankText.size(), &bank, &error)) << error;
    disc.Add("global/snd_wii/test.fev", fev.empty() ? std::string(bank.begin(), bank.end()) : fev);
    for (const auto& [name, bytes] : samples) disc.Add("global/snd_wii/" + name, bytes);
    disc.Add("city/vo/line0.wav", Wav(800, 1500));
    const std::string voXml = R"(<voiceover><line file="line0.wav"/></voiceover>)";
    std::vector<u8> vo;
    ASSERT_TRUE(soundbank::BuildVoiceOver(voXml.data(), voXml.size(), disc.Path() + "/city/vo", &vo, &error)) << error;
    disc.Add("city/vo/vo_rus.wii", std::string(vo.begin(), vo.end()));
    Mount(disc.Path());
  }
  // The test's disc with a bank of one static group of the events, each
  // playing its sample, and the manager up with the bank ready over the
  // descriptors that name every event in the "sfx" group, the test's own
  // beside them.
  struct StaticEvent {
    std::string name;
    int id;
    std::string sample;
    std::string attributes = "";  // the event's further ones, each led by a space
  };
  void MountStaticBank(const std::vector<StaticEvent>& events,
                       const std::vector<std::pair<std::string, std::string>>& samples,
                       const std::string& moreDescriptors = "") {
    std::string bank = R"(<bank><group name="static">)", sounds;
    for (const StaticEvent& e : events) {
      const std::string head = "name=\"" + e.name + "\" id=\"" + std::to_string(e.id) + "\"";
      bank += "<event " + head + " category=\"1\"" + e.attributes + "><sample file=\"" + e.sample + "\"/></event>";
      sounds += "<sound " + head + R"( swpgroupid="0" prjid="test"/>)";
    }
    MountBankDisc(bank + "</group></bank>", samples);
    StartManager(R"(<descriptors>
      <soundsettings name="soundsettings"><group name="sfx"/></soundsettings>
      <sfxbanks name="banks"><sfxbank file="test" folder_wii="global/snd_wii"/></sfxbanks>
      <sfxeventgroups name="test"><sfxeventgroup name="static" index="0" static="1"/></sfxeventgroups>
      <sounds name="s"><group name="sfx">)" +
                 sounds + "</group></sounds>" + moreDescriptors + "</descriptors>");
  }
  // A bank of one positional event (id 3), playing a beep.
  void MountOneEventBank(const std::string& event, const std::string& moreDescriptors = "") {
    MountStaticBank({{event, 3, "beep.wav", R"( mode="3d")"}}, {{"beep.wav", Wav(400, 3000)}}, moreDescriptors);
  }
  // The manager up over the mounted disc with the descriptors, which name the
  // bank "test"; ready once that bank is.
  void StartManager(const std::string& descriptors) {
    {
      OutputCapture quiet;
      mgr = Sounds::Instance();
    }
    AddXML(descriptors);
    {
      OutputCapture quiet;
      mgr->Init();
    }
    ASSERT_TRUE(FramesUntilReady(mgr->GetBank(Ostvale::Crc32("test"))));
  }
  void AddXML(const std::string& text) {
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 10);
  }
  // One frame of the game: time moves, finished reads land, the sound
  // manager updates.
  void Frame(float dt = 1.0f / 60) {
    OS_OnFramePresented();
    streamer->ReceiveRequests();
    mgr->Update(dt);
  }
  // Frames until the bank is ready (at most n).
  bool FramesUntilReady(Ostvale::Sound::SoundBank* bank, int n = 10) {
    for (int i = 0; i < n && bank->GetState() != Ostvale::Sound::SoundBank::STATE_READY; ++i) Frame();
    return bank->GetState() == Ostvale::Sound::SoundBank::STATE_READY;
  }

  TempDisc disc;
  IopStreamer* streamer = nullptr;
  Ostvale::Sound::SoundMgr* mgr = nullptr;
  bool mounted = false;
};

}  // namespace soundrig
