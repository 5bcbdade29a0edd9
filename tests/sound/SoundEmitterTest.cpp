// Starting events and voice-over lines through the emitter, routing to the
// remotes' speakers, music restarted after a disc error, and the scripts'
// "soundmgr": over a bank of the test's own, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "script/ScriptMgr.h"
#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/audio/FMOD.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundGroup.h"
#include "sound/SoundInfo.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/sound/SoundRig.h"
#include "tools/kit/SoundBankBake.h"

namespace sound_emitter_test {

namespace {

using Ostvale::Crc32;
using Ostvale::Sound::SoundBank;
using Ostvale::Sound::SoundEmitter;
using Ostvale::Sound::SoundMgr;
using soundrig::Sounds;
using soundrig::Wav;

// The hash is handed on as a signed int because SoundEmitter::Start takes its sound that way. The
// script tests below pass the same hash as an unsigned word in a userdata value instead.
int Id(const char* text) { return int(Crc32(text).GetValue()); }

// One-shot, looping (with a fade-out) and positional effects; a swap group; streamed music of
// two seconds that five instances may play at once.
const char kBank[] = R"(<bank>
  <group name="static">
    <event name="beep" id="1" category="1"><sample file="beep.wav"/></event>
    <event name="hum" id="4" category="1" loop="1" fadeout="0.1"><sample file="beep.wav"/></event>
    <event name="ping" id="6" category="1" mode="3d" maxinstances="4"><sample file="beep.wav"/></event>
  </group>
  <group name="swap"><event name="roar" id="2" category="1"><sample file="beep.wav"/></event></group>
  <group name="tune"><event name="theme" id="3" category="0" loop="1" maxinstances="5" stream="theme.wav"/></group>
</bank>)";

// These records must agree with kBank: a sound's id is its event's id there, and swpgroupid is the
// index its event group has in the sfxeventgroups list, so roar with id 2 and group 1 is the event
// in "swap". The list's name, the bank's file and each prjid are the same word, "test". The dialog
// lines carry no prjid; their id picks a sub-sound of the voice-over stream, and 9 is one that
// stream does not have.
const char kDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <soundsettings name="soundsettings">
    <group name="music"/><group name="sfx"/><group name="ambient_baandooc"/><group name="dialog"/>
  </soundsettings>
  <sfxbanks name="banks"><sfxbank file="test" folder_wii="global/snd_wii"/></sfxbanks>
  <sfxeventgroups name="test">
    <sfxeventgroup name="static" index="0" static="1"/>
    <sfxeventgroup name="swap" index="1"/>
    <sfxeventgroup name="tune" index="2" music="1"/>
  </sfxeventgroups>
  <sounds name="s">
    <group name="sfx">
      <sound name="beep" id="1" swpgroupid="0" prjid="test"/>
      <sound name="hum" id="4" swpgroupid="0" prjid="test"/>
      <sound name="ping" id="6" swpgroupid="0" prjid="test"/>
      <sound name="roar" id="2" swpgroupid="1" prjid="test"/>
    </group>
    <group name="music"><sound name="theme" id="3" swpgroupid="2" prjid="test"/></group>
    <group name="dialog">
      <sound name="line" id="0"/>
      <sound name="nosuchline" id="9"/>
    </group>
  </sounds>
</descriptors>
)";

// What each remote speaker received in the frames since the last Take.
struct RemoteSinks {
  // The two counts answer different questions. A speaker that is on but silent still raises
  // writes, while loud grows only with samples that are not zero, so a test can tell a speaker
  // switched off from one with nothing to play.
  int writes[4] = {};
  int loud[4] = {};
  // A static function, since the output calls it through a plain pointer and hands the sinks back
  // as user. The remote number indexes the arrays unchecked and must lie between 0 and 3.
  static void Write(void* user, s32 remote, const s16* samples, u32 count) {
    auto* self = static_cast<RemoteSinks*>(user);
    ++self->writes[remote];
    for (u32 i = 0; i < count; ++i) self->loud[remote] += samples[i] != 0;
  }
  void Clear() { *this = RemoteSinks(); }
};

// Fixture that bakes kBank onto a disc of its own and starts the manager over it. The tests reach
// into the emitter's rings and slots directly, so they depend on how many entries those have and
// on the order they fill.
class EmitterTest : public soundrig::SoundRig {
 protected:
  // The disc has to be there before the manager starts, as its bank is read from it. The script
  // machine comes before the manager too, because the manager publishes "soundmgr" while it is
  // being created and finds no machine otherwise.
  void SetUp() override {
    SoundRig::SetUp();
    MountBankDisc(kBank, {{"beep.wav", Wav(400, 3000)}, {"theme.wav", Wav(64000, 1000)}});
    if (withScripts) DScriptMgr::Create(512, 64, 1024);
    StartManager(kDescriptors);
    AudioOut_SetRemoteWriter(RemoteSinks::Write, &sinks);
  }
  // The writer goes first, because it holds the address of sinks, a member of this fixture that
  // dies with the test.
  void TearDown() override {
    AudioOut_SetRemoteWriter(nullptr, nullptr);
    Unmount();
    if (withScripts) DScriptMgr::Destroy();
    SoundRig::TearDown();
  }

  SoundBank* Bank() { return mgr->GetBank(Crc32("test")); }
  SoundEmitter* Emitter() { return SoundEmitter::mpSoundEmitter; }
  // A null event, or a handle the kit no longer accepts, counts as not playing. The state is a set
  // of flags, so the playing bit is masked out rather than compared.
  static bool Playing(FMOD::Event* event) {
    FMOD_EVENT_STATE state = 0;
    return event && event->getState(&state) == FMOD_OK && (state & FMOD_EVENT_STATE_PLAYING);
  }
  // Starts from -2, which is neither a remote nor the -1 of the television, so a read that fails
  // cannot pass for an answer.
  static s32 Speaker(FMOD::Event* event) {
    s32 remote = -2;
    event->getPropertyByIndex(FMOD_EVENTPROPERTY_REMOTE_SPEAKER, &remote, false);
    return remote;
  }
  // The voice-over bank of the city, ready.
  void OpenVoiceOver() {
    // The folder "city" leads to the file city/vo/vo_rus.wii. A failed assertion in here leaves
    // only this helper, and the calling test runs on.
    OutputCapture quiet;
    mgr->mpSoundFolder = "city";
    mgr->LoadCurrentVO();
    ASSERT_TRUE(FramesUntilReady(mgr->mpVOBank));
  }

  // Read by SetUp and again by TearDown, so a derived fixture must set it before it calls
  // EmitterTest::SetUp and leave it alone afterwards.
  bool withScripts = false;
  RemoteSinks sinks;
};

// Follows one request through its life: PlaySoundOnRemote sets a flag, the next one-shot uses it
// up and takes the remote's slot, and the update after the sound ends clears the slot and turns
// the speaker off. The looping hum is started first to show that it neither uses the flag nor
// leaves the television.
TEST_F(EmitterTest, OneShotAfterPlaySoundOnRemoteGoesToThatSpeakerUntilItEnds) {
  SoundEmitter::PlaySoundOnRemote(2);
  FMOD::Event *hum = nullptr, *beep = nullptr;
  ASSERT_EQ(SoundEmitter::Start(Id("hum"), nullptr, nullptr, &hum), 1);
  EXPECT_EQ(Speaker(hum), -1) << "a looping sound stays on the television";
  EXPECT_EQ(Emitter()->mPlayOnRemote[2], 1) << "the flag waits for a one-shot";
  ASSERT_EQ(SoundEmitter::Start(Id("beep"), nullptr, nullptr, &beep), 1);
  EXPECT_EQ(Speaker(beep), 2);
  EXPECT_EQ(Emitter()->mRemoteEvents[2], beep);
  EXPECT_EQ(Emitter()->mPlayOnRemote[2], 0);

  // Counts from before are thrown away, so what follows measures this one frame.
  sinks.Clear();
  Frame();
  EXPECT_GT(sinks.loud[2], 0) << "the beep reached remote 2's speaker";
  EXPECT_EQ(sinks.writes[0] + sinks.writes[1] + sinks.writes[3], 0);
  EXPECT_FALSE(Playing(beep)) << "400 samples end within the frame";
  EXPECT_EQ(Emitter()->mRemoteEvents[2], nullptr) << "the update after it ends lets the slot go";
  sinks.Clear();
  Frame();
  EXPECT_EQ(sinks.writes[2], 0) << "and switched the speaker off";

  // Every pause switches the four speakers off, the last resume on again.
  mgr->PauseAllSounds(0);
  mgr->PauseAllSounds(0);
  sinks.Clear();
  Frame();
  EXPECT_EQ(sinks.writes[0] + sinks.writes[1] + sinks.writes[2] + sinks.writes[3], 0);
  mgr->ResumeAllSounds();
  Frame();
  EXPECT_EQ(sinks.writes[0], 0) << "still paused once";
  mgr->ResumeAllSounds();
  sinks.Clear();
  Frame();
  // Checks writes and not loud, because the speakers are on again here with no one-shot to play
  // through them.
  for (int r = 0; r < 4; ++r) EXPECT_GT(sinks.writes[r], 0) << r;
  hum->stop(true);

  SoundEmitter::PlaySoundOnRemote(4);
  SoundEmitter::PlaySoundOnRemote(-1);
  for (s8 flag : Emitter()->mPlayOnRemote) EXPECT_EQ(flag, 0) << "no slot outside 0 to 3";
}

// Each refusal must leave both the caller's handle and the remote flag as they were. A flag used
// up by a refused start would send the sound after it to the television.
TEST_F(EmitterTest, StartRefusesWithoutEffectAndLeavesTheHandleNullOnAFailedFetch) {
  FMOD::Event* held = reinterpret_cast<FMOD::Event*>(uintptr_t(0x1234));
  SoundEmitter::PlaySoundOnRemote(0);
  const struct {
    const char* why;
    int sound;
    FMOD::Event* handle;
  } kRefused[] = {
      {"a held handle", Id("beep"), held},
      {"no record", Id("nothing"), nullptr},
      {"its group not loaded", Id("roar"), nullptr},
      {"a voice-over line", Id("line"), nullptr},
  };
  // A handle that is not null means the caller still holds a sound, so Start returns 0 before it
  // changes anything. The made-up address in the first row is only compared here, never followed.
  for (const auto& c : kRefused) {
    FMOD::Event* handle = c.handle;
    EXPECT_EQ(SoundEmitter::Start(c.sound, nullptr, nullptr, &handle), 0) << c.why;
    EXPECT_EQ(handle, c.handle) << c.why;
  }
  EXPECT_EQ(Emitter()->mPlayOnRemote[0], 1) << "the remote flag stays set";

  // beep allows one instance: while it plays, the next fetch is refused.
  FMOD::Event *first = nullptr, *second = nullptr;
  // This start succeeds and so uses up the flag the four refusals left set.
  ASSERT_EQ(SoundEmitter::Start(Id("beep"), nullptr, nullptr, &first), 1);
  EXPECT_EQ(SoundEmitter::Start(Id("beep"), nullptr, nullptr, &second), 0);
  EXPECT_EQ(second, nullptr) << "not the information handle: a later start with it would be refused";
  // One frame is enough for the 400 samples of the first beep to end, which frees its single
  // instance for the start below.
  Frame();
  EXPECT_EQ(SoundEmitter::Start(Id("beep"), nullptr, nullptr, &second), 1);
}

// ping is the event to use here: it is positional, and its four instances let two play side by
// side, one started without a position and one with.
TEST_F(EmitterTest, PositionsVolumeAndPitch) {
  FMOD::Event *origin = nullptr, *placed = nullptr;
  const V_t at = {1, 2, 3}, speed = {0, 0, 5};
  ASSERT_EQ(SoundEmitter::Start(Id("ping"), nullptr, nullptr, &origin), 1);
  ASSERT_EQ(SoundEmitter::Start(Id("ping"), &at, &speed, &placed), 1);
  FMOD_VECTOR pos, vel;
  origin->get3DAttributes(&pos, &vel);
  EXPECT_EQ(pos.x + pos.y + pos.z + vel.x + vel.y + vel.z, 0.0f) << "a null position is the origin, at rest";
  placed->get3DAttributes(&pos, &vel);
  EXPECT_EQ(pos.y, 2.0f);
  EXPECT_EQ(vel.z, 5.0f);
  const V_t moved = {7, 8, 9};
  // Only the position is given, so the velocity of 5 along z set at the start has to survive the
  // move.
  SoundEmitter::SetPosition(&moved, &placed);
  placed->get3DAttributes(&pos, &vel);
  EXPECT_EQ(pos.x, 7.0f);
  EXPECT_EQ(vel.z, 5.0f) << "the velocity stays";

  // One octave up reads back as a quarter, so a value from GetPitch cannot be passed to SetPitch
  // unchanged.
  SoundEmitter::SetPitch(1.0f, &placed);
  EXPECT_FLOAT_EQ(SoundEmitter::GetPitch(&placed), 0.25f) << "set in octaves, read in the kit's raw unit";
  SoundEmitter::SetVolume(0.5f, &placed);
  EXPECT_EQ(SoundEmitter::GetVolume(&placed), 0.5f);
  // A handle that is null answers 0 or false from the getters instead of being followed, so
  // callers may ask before anything has started.
  FMOD::Event* none = nullptr;
  EXPECT_EQ(SoundEmitter::GetVolume(&none), 0.0f);
  EXPECT_EQ(SoundEmitter::GetPitch(&none), 0.0f);
  EXPECT_FALSE(SoundEmitter::IsPlaying(&none));
  EXPECT_TRUE(SoundEmitter::IsPlaying(&placed));

  EXPECT_TRUE(SoundEmitter::IsLooping(Id("hum")));
  EXPECT_FALSE(SoundEmitter::IsLooping(Id("beep")));
  EXPECT_FALSE(SoundEmitter::IsLooping(Id("nothing")));

  SoundEmitter::Stop(&placed, 0);
  EXPECT_FALSE(SoundEmitter::IsPlaying(&placed)) << "no fade: stopped at once";
  EXPECT_NE(placed, nullptr) << "the caller clears its own handle";
}

// The ring has four entries. Events 0 to 3 fill them in turn, the fifth wraps round and replaces
// entry 0, and the index then points at entry 1, which still holds the second event. The theme
// allows five instances, so the fifth start is not refused before it reaches the ring.
TEST_F(EmitterTest, FifthMusicEventTakesTheFirstRingEntry) {
  FMOD::Event* events[5] = {};
  for (FMOD::Event*& e : events) ASSERT_EQ(SoundEmitter::Start(Id("theme"), nullptr, nullptr, &e), 1);
  EXPECT_EQ(Emitter()->mMusic[0].event, events[4]);
  EXPECT_EQ(Emitter()->mMusic[1].event, events[1]);
  EXPECT_EQ(Emitter()->mMusicIndex, 1);
  FMOD::Event* beep = nullptr;
  SoundEmitter::Start(Id("beep"), nullptr, nullptr, &beep);
  EXPECT_EQ(Emitter()->mMusicIndex, 1) << "effects are no music";
}

// Takes the drive's disc away while music streams. The manager must enter its music error and stop
// the event, and once the drive is ready the emitter must start the same record again under a new
// event.
TEST_F(EmitterTest, MusicLostToAnEjectionStartsAgainOnceTheDiscIsBack) {
  FMOD::Event* theme = nullptr;
  ASSERT_EQ(SoundEmitter::Start(Id("theme"), nullptr, nullptr, &theme), 1);
  // The stream needs some frames to open, so the test waits for the event to play, with a limit of
  // ten frames so that a failure ends the loop.
  for (int i = 0; i < 10 && !Playing(theme); ++i) Frame();
  ASSERT_TRUE(Playing(theme));
  OutputCapture out;
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(mgr->IsInDVDError(), SoundMgr::DVD_ERROR_MUSIC);
  EXPECT_FALSE(Playing(theme));
  EXPECT_NE(out.Take().find("SoundMgr::CallDVDError error[1]"), std::string::npos);

  DVD_SetDriveStatus(0);
  // The error is not cleared the moment the status returns to 0. It stays until the restarted
  // music is heard, which may take several frames.
  for (int i = 0; i < 20 && mgr->IsInDVDError(); ++i) Frame();
  EXPECT_EQ(mgr->IsInDVDError(), 0) << "cancelled once the restarted music plays with the drive ready";
  // The new event is read from the ring, as the caller's variable theme still holds the lost one.
  FMOD::Event* again = Emitter()->mMusic[0].event;
  ASSERT_TRUE(Playing(again));
  EXPECT_EQ(Emitter()->mMusic[0].restart, 0);
  EXPECT_FALSE(Playing(theme)) << "a new instance, not the lost one";
}

// The ring entries point at sound records, and Flush empties the table of records. An entry that
// kept its pointer would be followed by the next update or restart. The line is flushed before any
// frame has run, so a slot still waiting to play is covered as well.
TEST_F(EmitterTest, FlushForgetsTheRecordsTheRingsHeld) {
  OpenVoiceOver();
  FMOD::Event* theme = nullptr;
  FMOD::Channel* line = nullptr;
  SoundEmitter::Start(Id("theme"), nullptr, nullptr, &theme);
  SoundEmitter::Start(Id("line"), &line);
  ASSERT_NE(Emitter()->mVo[0].sound, nullptr);
  OutputCapture quiet;
  mgr->Flush();
  EXPECT_EQ(Emitter()->mMusic[0].sound, nullptr);
  EXPECT_EQ(Emitter()->mVo[0].sound, nullptr);
}

// ---- Voice-over ----------------------------------------------------------------------

TEST_F(EmitterTest, LinePlaysInTheDialogueGroupAndItsSlotFreesWhenItsChannelGoes) {
  // The emitter keeps the address of the caller's variable and writes the channel into it at a
  // later update. The variable must therefore outlive the line, and it stays null until the first
  // frame.
  OpenVoiceOver();
  FMOD::Channel* line = nullptr;
  SoundEmitter::Start(Id("line"), &line);
  EXPECT_EQ(Emitter()->mVo[0].handle, &line);
  EXPECT_EQ(line, nullptr) << "it plays at the next update";
  Frame();
  ASSERT_NE(line, nullptr);
  s32 channels = 0;
  // Counting the channels in the manager's "dialog" group shows that the line was routed there,
  // where settings for dialogue can reach it.
  mgr->GetGroupByName(Crc32("dialog"))->mpChannelGroup->getNumChannels(&channels);
  EXPECT_EQ(channels, 1);
  EXPECT_FALSE(SoundEmitter::IsPositional(&line));

  for (int i = 0; i < 10 && SoundEmitter::IsPlaying(&line); ++i) Frame();
  EXPECT_FALSE(SoundEmitter::IsPlaying(&line)) << "800 samples are over";
  EXPECT_NE(Emitter()->mVo[0].sound, nullptr) << "a silent line keeps its slot";
  // The end of the line alone does not free its slot. Starting the beep makes the kit reuse the
  // finished channel, and the next update sees that the line's handle has lost it.
  FMOD::Event* beep = nullptr;
  ASSERT_EQ(SoundEmitter::Start(Id("beep"), nullptr, nullptr, &beep), 1);
  Frame();
  EXPECT_EQ(Emitter()->mVo[0].sound, nullptr) << "its channel was taken again";

  // A line whose sub-sound the stream does not have is dropped at once.
  FMOD::Channel* missing = nullptr;
  // The first line used slot 0 and moved the index to 1. This one is dropped before it is filed,
  // so slot 1 stays empty and the index does not move.
  SoundEmitter::Start(Id("nosuchline"), &missing);
  EXPECT_EQ(Emitter()->mVo[1].sound, nullptr);
  EXPECT_EQ(Emitter()->mVoIndex, 1);
}

TEST_F(EmitterTest, SeventeenthLineInAFrameIsDropped) {
  OpenVoiceOver();
  FMOD::Channel* lines[17] = {};
  for (FMOD::Channel*& l : lines) SoundEmitter::Start(Id("line"), &l);
  EXPECT_EQ(Emitter()->mVo[0].handle, &lines[0]) << "slot 0 still holds the first";
  Frame();
  EXPECT_NE(lines[0], nullptr);
  EXPECT_NE(lines[15], nullptr);
  EXPECT_EQ(lines[16], nullptr);
  EXPECT_FALSE(SoundEmitter::IsPlaying(&lines[16]));
}

// With no file to wait for, IsVOLoaded reports true, so a caller that polls it does not wait for
// ever. Starting a line then takes no slot, and its handle stays null through the update.
TEST_F(EmitterTest, WithoutTheVoiceOverFileNoLineStarts) {
  OutputCapture quiet;
  mgr->mpSoundFolder = "nowhere";
  mgr->LoadCurrentVO();
  EXPECT_TRUE(mgr->IsVOLoaded());
  FMOD::Channel* line = nullptr;
  SoundEmitter::Start(Id("line"), &line);
  Frame();
  EXPECT_EQ(line, nullptr);
  EXPECT_EQ(Emitter()->mVo[0].sound, nullptr);
}

// The stream's handle is copied out before the second load, because the first bank must not be
// touched once it has been replaced. Asking the kit about that old handle then shows whether the
// stream was released.
TEST_F(EmitterTest, LoadCurrentVOTwiceReplacesTheBank) {
  OpenVoiceOver();
  SoundBank* first = mgr->mpVOBank;
  FMOD::Sound* firstStream = first->mpStream;
  mgr->LoadCurrentVO();
  ASSERT_NE(mgr->mpVOBank, nullptr);
  EXPECT_STREQ(mgr->mpVOBank->mPath, "city/vo/vo_rus.wii");
  FMOD_OPENSTATE state;
  EXPECT_EQ(firstStream->getOpenState(&state, nullptr, nullptr), FMOD_ERR_INVALID_HANDLE)
      << "the first bank's stream is released";
}

// ---- Scripts ----------------------------------------------------------------------------

const char kScript[] =
    "function play1(id) return soundmgr:play(id) end\n"
    "function play3(id, x, y) return soundmgr:play(id, x, y) end\n"
    "function play4(id, x, y, z) return soundmgr:play(id, x, y, z) end\n"
    "function playt(id, x, y, z) return soundmgr:play(id, {x = x, y = y, z = z}) end\n"
    "function playnil(id) return soundmgr:play(id, nil) end\n"
    "function stop(h) soundmgr:stop(h) return 1 end\n"
    "function stopnow(h) soundmgr:stop(h, true) return 1 end\n"
    "function stop3(h) soundmgr:stop(h, true, 1) return 1 end\n"
    "function stopwith(h, now) soundmgr:stop(h, now) return 1 end\n"
    "function isplaying(h) return soundmgr:isplaying(h) end\n"
    "function onremote(id, n) soundmgr:playonremote(id, n) return 1 end\n"
    "function group(name, f) soundmgr:handleeventgroup(name, true, f) return 1 end\n";

using scriptcalls::Num;
using scriptcalls::Ud;

// Scripts carry an event as a 32-bit word in a userdata value; 0 stands for no event.
FMOD::Event* EventOf(const VM::VarType& v) { return reinterpret_cast<FMOD::Event*>(uintptr_t(v.payload)); }

class SoundScriptTest : public EmitterTest {
 protected:
  // The flag must be set before the base SetUp, which decides there whether to create the machine.
  // The script is loaded last, once "soundmgr" has been published, and its length leaves out the
  // closing zero byte.
  void SetUp() override {
    withScripts = true;
    EmitterTest::SetUp();
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "sound.ds"), 1);
  }
  // The function is looked up by the hash of its name. errors is replaced on each call, so a check
  // that it is empty speaks only of the latest one.
  VM::VarType Call(const char* function, std::initializer_list<VM::VarType> args) {
    return scriptcalls::Call(Crc32(function).GetValue(), args, &errors);
  }
  // The end of a frame as the root job runs it: sound, collection, scripts.
  void ScriptFrame() {
    // The order matters to the request tests: a group that finishes loading in the sound update
    // has its function called only by the script update, with a collection in between.
    Frame();
    VM::CollectGarbage();
    DScriptMgr::Update(1.0f / 60);
  }

  std::string errors;
};

TEST_F(SoundScriptTest, PlayTakesAPositionAsNumbersOrATable) {
  const u32 ping = Crc32("ping").GetValue();
  // The argument lists live as long as this array because they are written in place. A row copied
  // somewhere that outlives it would point at arguments that are gone.
  const struct {
    const char* function;
    std::initializer_list<VM::VarType> args;
    const char* error;
    float x;
  } kCases[] = {
      {"play3", {Ud(ping), Num(1), Num(2)}, "soundmgr:play() : no overloaded function takes 3 parameters", 0},
      {"play4", {Ud(ping), Num(1), Num(2), Num(3)}, "", 1},
      {"playt", {Ud(ping), Num(4), Num(5), Num(6)}, "", 4},
      {"play1", {Ud(ping)}, "", 0},
      // A nil handed for the table is no table: no field, the origin.
      {"playnil", {Ud(ping)}, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    VM::VarType r = Call(c.function, c.args);
    EXPECT_EQ(errors, c.error);
    // In the refused case the id, x and y make three parameters, the count the message reports,
    // and the result must not look like an event.
    if (*c.error) {
      EXPECT_NE(r.type, VM::TYPE_USERDATA) << "nothing played, no result written";
      continue;
    }
    ASSERT_EQ(r.type, VM::TYPE_USERDATA);
    FMOD_VECTOR pos;
    ASSERT_EQ(EventOf(r)->get3DAttributes(&pos, nullptr), FMOD_OK);
    EXPECT_EQ(pos.x, c.x);
    // Stopped at once, so that the next case starts with no ping left playing.
    EventOf(r)->stop(true);
  }
}

// Walks through the handles a script can hold: the zero one of a refused play, a live one, one cut
// off, one fading, and a word that was never an event. None of them but the live and the fading
// one may report playing.
TEST_F(SoundScriptTest, HandlesStopIsPlayingAndStaleOnes) {
  VM::VarType none = Call("play1", {Ud(Crc32("roar").GetValue())});
  ASSERT_EQ(none.type, VM::TYPE_USERDATA);
  EXPECT_EQ(none.payload, 0u) << "its bank group is not ready";
  EXPECT_EQ(Call("isplaying", {none}).payload, 0u);

  VM::VarType hum = Call("play1", {Ud(Crc32("hum").GetValue())});
  VM::VarType playing = Call("isplaying", {hum});
  EXPECT_EQ(playing.type, VM::TYPE_BOOL);
  EXPECT_NE(playing.payload, 0u);
  // The wrong number of arguments is refused as a whole, so the hum plays on and the next call
  // still has something to cut.
  Call("stop3", {hum});
  EXPECT_EQ(errors, "soundmgr:stop() : no overloaded function takes 3 parameters");
  Call("stopnow", {hum});
  EXPECT_EQ(Call("isplaying", {hum}).payload, 0u) << "cut at once";

  VM::VarType fading = Call("play1", {Ud(Crc32("hum").GetValue())});
  ASSERT_NE(fading.payload, 0u);
  Call("stop", {fading});
  EXPECT_EQ(errors, "");
  EXPECT_NE(Call("isplaying", {fading}).payload, 0u) << "fading out over 0.1 s";
  // At 60 frames a second eight frames last 0.133 seconds, a little more than the 0.1 second fade.
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_EQ(Call("isplaying", {fading}).payload, 0u);
  // A handle whose event has ended, and one that was never a handle.
  EXPECT_EQ(Call("isplaying", {Ud(0xDEADBEEF)}).payload, 0u);
  // A word that is no event is ignored without a script error, since a script may well keep a
  // handle longer than its sound lasts.
  Call("stop", {Ud(0xDEADBEEF)});
  EXPECT_EQ(errors, "");
}

// The stop's switch is on (at once) unless it is nil, false or 0: a number by
// its value, -0 too, and a nil whose slot still holds an earlier word off.
TEST_F(SoundScriptTest, AStopIsAtOnceUnlessItsSwitchIsNilFalseOrZero) {
  // Two rows catch a test of the raw word. Minus zero has its sign bit set and the nil row carries
  // a word that is not zero, so both would look switched on unless the type and the number's value
  // are considered.
  const struct {
    const char* shown;
    VM::VarType value;
    bool now;
  } kCases[] = {
      {"1", Num(1), true},
      {"2", Num(2), true},
      {"'x'", Ud(Crc32("x").GetValue()), true},
      {"0", Num(0), false},
      {"-0", Num(-0.0f), false},
      {"false", scriptcalls::Bool(false), false},
      {"nil", VM::VarType{VM::TYPE_NIL, 0, 0x3F800000u}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    VM::VarType hum = Call("play1", {Ud(Crc32("hum").GetValue())});
    ASSERT_NE(hum.payload, 0u);
    Call("stopwith", {hum, c.value});
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Call("isplaying", {hum}).payload == 0u, c.now) << "cut at once, or fading out";
    // Lets a fading hum run out before the next row. It allows a single instance, so the next play
    // would otherwise return the zero handle.
    for (int i = 0; i < 8; ++i) Frame();
  }
}

// Scripts number the remotes from 1 to 4 and the emitter from 0 to 3, so 1 here lands in slot 0.
TEST_F(SoundScriptTest, PlayOnRemoteCountsRemotesFromOne) {
  Call("onremote", {Ud(Crc32("beep").GetValue()), Num(1)});
  EXPECT_EQ(errors, "");
  ASSERT_NE(Emitter()->mRemoteEvents[0], nullptr);
  EXPECT_EQ(Speaker(Emitter()->mRemoteEvents[0]), 0) << "the first remote";
  // 0 and 5 lie just outside the range on either side. NAN compares false with any number, so it
  // is refused only if the check asks whether the value is inside the range, not whether it is
  // outside.
  for (float n : {0.0f, 5.0f, -1.0f, NAN}) {
    Call("onremote", {Ud(Crc32("beep").GetValue()), Num(n)});
    EXPECT_NE(errors.find("soundmgr:playonremote()"), std::string::npos) << n;
  }
  for (s8 flag : Emitter()->mPlayOnRemote) EXPECT_EQ(flag, 0);
}

// The completion function is a fresh object nothing else holds, so only the
// request's own lock keeps it through the frames' collections.
int gDoneCalls = 0;
// Counts in a global, which each test sets back to 0 before its first request, and writes nil as
// its result.
void OnDone(int, int retSlot) {
  ++gDoneCalls;
  VM::ReturnNil(retSlot);
}
// The raw object is handed out as well, so that a test can read its kind later. That stays
// readable after collection, when the kind becomes KIND_FREE.
VM::VarType FreshFunction(VM::VMObject** object) {
  *object = VM::NewFunction(Crc32("ondone").GetValue(), 0, OnDone, nullptr);
  return scriptcalls::Object(VM::TYPE_FUNCTION, *object);
}

// The group "swap" has index 1 in the bank. While it loads the count must stay 0, and in the very
// frame that IsGroupLoaded turns true it must be 1, neither a frame early nor a frame late.
TEST_F(SoundScriptTest, HandleEventGroupCallsItsFunctionOnceAtTheEndOfTheFrameItLoaded) {
  gDoneCalls = 0;
  VM::VMObject* done = nullptr;
  Call("group", {Ud(Crc32("swap").GetValue()), FreshFunction(&done)});
  EXPECT_EQ(errors, "");
  bool loaded = false;
  for (int frame = 0; frame < 20 && !loaded; ++frame) {
    ScriptFrame();
    loaded = Bank()->IsGroupLoaded(1);
    EXPECT_EQ(gDoneCalls, loaded ? 1 : 0) << frame;
  }
  ASSERT_TRUE(loaded);
  // Three more frames give a second call the chance to show itself and the collector time to take
  // the object back.
  for (int frame = 0; frame < 3; ++frame) ScriptFrame();
  EXPECT_EQ(gDoneCalls, 1) << "called once";
  EXPECT_EQ(done->kind, VM::KIND_FREE) << "let go once called";
  EXPECT_TRUE(VM::CheckStore());
}

// Covers the two ways a request can end without its call: the bank has no such group, or the
// manager is flushed first. In both the lock on the function must be released, or the object would
// never be collected.
TEST_F(SoundScriptTest, FunctionOfADroppedRequestIsLetGo) {
  gDoneCalls = 0;
  VM::VMObject* done = nullptr;
  Call("group", {Ud(Crc32("nosuchgroup").GetValue()), FreshFunction(&done)});
  {
    OutputCapture quiet;
    for (int i = 0; i < 3; ++i) ScriptFrame();
  }
  EXPECT_EQ(gDoneCalls, 0);
  EXPECT_EQ(done->kind, VM::KIND_FREE);
  EXPECT_TRUE(VM::CheckStore());
  EXPECT_EQ(DynArray_NumElements(mgr->mpSwapRequests), 0);

  // A request still waiting when the manager is flushed lets its function go too.
  Call("group", {Ud(Crc32("swap").GetValue()), FreshFunction(&done)});
  {
    OutputCapture quiet;
    mgr->Flush();
  }
  // The flush only releases the lock, so the object becomes free at the next collection, which has
  // to be run by hand as no frame follows.
  VM::CollectGarbage();
  EXPECT_EQ(done->kind, VM::KIND_FREE);
  EXPECT_TRUE(VM::CheckStore());
}

// Without a script machine the manager says so once and publishes nothing.
TEST(SoundMgrScript, NoMachineNoGlobal) {
  // There is no fixture here, so the test sets up the memory itself and creates and destroys the
  // manager by hand.
  Mem_Init();
  OutputCapture out;
  Sounds::Instance();
  Sounds::DestroySingleton();
  std::string text = out.Take();
  EXPECT_NE(text.find("SoundMgr::InitTarnikClass: there is no script machine yet"), std::string::npos) << text;
  EXPECT_EQ(Ostvale::Sound::SoundMgr_pClassTable, nullptr);
}

// The sample disc's click, played by a script, is heard in the offline sink.
class SampleDiscSound : public soundrig::SoundRig {};

// The whole path at once: real descriptors, a real bank, a script call, and the mixed output read
// back from a file.
TEST_F(SampleDiscSound, ScriptPlaysTheClickIntoTheOfflineSink) {
  const std::filesystem::path root = SourceTree() / "disc";
  // Checked before anything is mounted or created, so a missing disc ends the test with nothing to
  // undo.
  ASSERT_TRUE(std::filesystem::exists(root / "global/snd_wii/kvo_fmod.fev")) << root;
  Mount(root.string());
  DScriptMgr::Create(512, 64, 1024);
  mgr = Sounds::Instance();
  for (const char* file : {"global/scripts/sndbnk.ddf", "global/scripts/sounds.ddf"}) {
    std::ifstream in(root / file, std::ios::binary);
    AddXML(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  {
    OutputCapture quiet;
    mgr->Init();
  }
  // The outcomes are kept in variables and asserted only after the clean-up, because an assertion
  // that failed here would return with the disc mounted and the script machine alive.
  bool ready = FramesUntilReady(mgr->GetBank(Crc32("kvo_fmod")));
  const char script[] = "function click() soundmgr:play('click') return 1 end\n";
  bool loaded = DScriptMgr::LoadScript(script, int(sizeof script - 1), "click.ds") == 1;
  std::string path = disc.Path() + "/mix.wav";
  bool open = AudioOut_OpenFile(path.c_str());
  DScriptMgr::Call(Crc32("click").GetValue(), 0, -1);
  for (int i = 0; i < 10; ++i) Frame();
  // The file is closed before it is read back, so that the samples and the header are complete.
  AudioOut_Close();
  Unmount();
  DScriptMgr::Destroy();
  ASSERT_TRUE(ready && loaded && open);

  std::ifstream in(path, std::ios::binary);
  std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  audiokit::WavInfo info = {};
  ASSERT_TRUE(audiokit::Wav_Parse(b.data(), u32(b.size()), u32(b.size()), &info, path.c_str()));
  int loud = 0;
  // Each sample is two bytes, and it counts when either of them is not zero, which holds for both
  // byte orders. With 100 frames of 2 channels the loop looks at 200 samples, or 400 bytes.
  for (u32 i = 0; i < info.frames * info.channels; ++i)
    loud += (b[info.dataOffset + 2 * i] | b[info.dataOffset + 2 * i + 1]) != 0;
  EXPECT_GT(loud, 100) << "the click's samples are in the mix";
}

}  // namespace

}  // namespace sound_emitter_test
