// Speakers' voice-over slots over fake channels and subtitles, with lookups
// and callbacks as native script functions.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "ai/AiVoManager.h"
#include "script/ScriptMgr.h"
#include "tests/ai/FakeVoSound.h"
#include "tests/fixtures/Stage.h"

namespace aivo_test {

using Ostvale::Crc32;
using namespace fakevo;

// Checks how a speaker, known by the address of its position, gets a slot, a playing line and a
// queue of further lines. Play and QueuePlay turn a tag into a sound through the script lookup and
// start it on the fake sound. A test ends a line by erasing its channel there; the next Update
// notices, runs the line's callback and starts the next queued line or frees the slot. The
// callback counter and hook are globals, so each test resets them.
const Crc32 kTag("hello"), kIgnoredTag("nothing");
// The lookup (gLines) answers each tag with its sound, "ignored" for
// kIgnoredTag, nil for anything else.
int gCallbacks = 0;
std::function<void()> gOnCallback;

class AiVo : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.heaps = true, .scripts = {256, 32, 256}}));
    gSound = &sound;
    AiVoManager::SetSoundOps(&kFakeOps);
    AiVoManager::Create();
    gLines = {{kTag.GetValue(), 7},
              {Crc32("second").GetValue(), 8},
              {Crc32("third").GetValue(), 9},
              {kIgnoredTag.GetValue(), Crc32("ignored").GetValue()}};
    gCallbacks = 0;
    gOnCallback = nullptr;
    lookup = VM::NewFunction(Crc32("lookup").GetValue(), 2, Lookup, nullptr);
    // Between calls only this C++ pointer refers to the function, so the lock keeps the script
    // machine from collecting it.
    VM::LockObject(lookup);
  }
  void TearDown() override {
    // The manager goes first, while the fake sound and the script machine it uses still exist.
    AiVoManager::Destroy();
    AiVoManager::SetSoundOps(nullptr);
    gSound = nullptr;
    gOnCallback = nullptr;
    Stage_Down();
  }
  // Counts before running the hook, so a hook can tell the first call by gCallbacks == 1.
  static void Callback(int, int retSlot) {
    ++gCallbacks;
    if (gOnCallback) gOnCallback();
    VM::ReturnNil(retSlot);
  }
  VM::VMObject* NewCallback() { return VM::NewFunction(Crc32("done").GetValue(), 0, Callback, nullptr); }
  int Play(const V_t* key, Crc32 tag, VM::VMObject* cb = nullptr) {
    return AiVoManager::Play(key, nullptr, lookup, tag, cb, 0);
  }
  int Queue(const V_t* key, Crc32 tag) { return AiVoManager::QueuePlay(key, nullptr, lookup, tag, 0); }
  AiVoManager::VOInfo* SlotOf(const V_t* key) {
    for (auto& s : AiVoManager::mpInstance->maSlots)
      if (s.key == key) return &s;
    return nullptr;
  }
  // Needs a speaker that holds a slot. The manager is not told: it finds the line over at its next
  // Update, or when Play looks for a slot.
  void EndLine(const V_t* key) { sound.playing.erase(SlotOf(key)->channel); }

  FakeSound sound;
  VM::VMObject* lookup = nullptr;
  V_t a{}, b{};
};

TEST_F(AiVo, QueueTakesEightAndDropsTheNinthThenPlaysThemInTurn) {
  ASSERT_EQ(Queue(&a, kTag), 1);
  EXPECT_EQ(sound.started, std::vector<int>{7}) << "a silent speaker plays at once";
  // Even i queues sound 9 and odd i sound 8. A ninth line that got in would be heard as a second 7
  // at the end.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Queue(&a, Crc32(i % 2 ? "second" : "third")), 1);
  EXPECT_EQ(Queue(&a, kTag), 1) << "the ninth is dropped but answered 1";
  EXPECT_EQ(SlotOf(&a)->queueCount, 8u);
  EXPECT_EQ(Queue(&a, Crc32("unknown")), 0) << "no line";

  std::vector<int> heard;
  // Each pass ends one line and lets Update start one: nine passes for the line that played at
  // once and the eight queued.
  for (int i = 0; i < 9; ++i) {
    heard.push_back(sound.started.back());
    EndLine(&a);
    AiVoManager::Update(1.0f / 60);
  }
  EXPECT_EQ(heard, (std::vector<int>{7, 9, 8, 9, 8, 9, 8, 9, 8}));
  EXPECT_EQ(SlotOf(&a), nullptr) << "the last line over, the slot is free";
}

TEST_F(AiVo, PlayInterruptsTheLineRunsItsCallbackAndKeepsTheQueue) {
  ASSERT_EQ(Play(&a, kTag, NewCallback()), 1);
  Queue(&a, Crc32("second"));
  ASSERT_EQ(Play(&a, Crc32("third")), 1);
  // The callback has run inside Play, before any Update.
  EXPECT_EQ(gCallbacks, 1) << "the interrupted line's callback";
  EXPECT_EQ(sound.stopped, std::vector<int>{7});
  EndLine(&a);
  AiVoManager::Update(0);
  EXPECT_EQ(sound.started, (std::vector<int>{7, 9, 8})) << "the queue follows the new line, also at dt 0";

  // "ignored" plays nothing, answers 1, and the line goes on.
  EXPECT_EQ(Play(&a, kIgnoredTag), 1);
  EXPECT_EQ(Play(&a, Crc32("unknown")), 1);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&a));
  EXPECT_EQ(sound.started.size(), 3u);
  EXPECT_EQ(AiVoManager::Play(&a, nullptr, nullptr, kTag, nullptr, 0), 0) << "no lookup";
}

TEST_F(AiVo, AnEleventhSpeakerFindsNoSlot) {
  // The vectors are all equal; only their addresses make them eleven speakers.
  V_t keys[11] = {};
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Play(&keys[i], kTag), 1);
  EXPECT_EQ(Play(&keys[10], kTag), 0);
  EXPECT_EQ(Queue(&keys[10], kTag), 0);
  // No Update follows, so Play itself has to find this line over and reuse the slot.
  EndLine(&keys[3]);
  EXPECT_EQ(Play(&keys[10], kTag), 1) << "a slot whose line is over is taken";
}

TEST_F(AiVo, TheLaterSubtitledLineOwnsTheSubtitle) {
  sound.subtitles = {{7, 70}, {8, 80}};
  Play(&a, kTag);
  Play(&b, Crc32("second"));
  EXPECT_EQ(AiVoManager::mpInstance->mpSubtitleOwner, &b);
  EndLine(&a);
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(sound.subtitleLog, (std::vector<int>{70, 80})) << "a's end leaves b's subtitle";
  EndLine(&b);
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(sound.subtitleLog, (std::vector<int>{70, 80, -1}));
  EXPECT_EQ(AiVoManager::mpInstance->mpSubtitleOwner, nullptr);
}

TEST_F(AiVo, RemoveStopsTheLineAndRunsTheCallbackOnce) {
  sound.subtitles = {{7, 70}};
  Play(&a, kTag, NewCallback());
  AiVoManager::Remove(&a);
  EXPECT_EQ(sound.stopped, std::vector<int>{7});
  EXPECT_EQ(sound.subtitleLog, (std::vector<int>{70, -1}));
  EXPECT_EQ(gCallbacks, 1);
  // The speaker has no slot any more, so neither this call nor the Update may run the callback
  // again.
  AiVoManager::Remove(&a);
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(gCallbacks, 1);

  // Stop keeps the slot and drops the callback uncalled; the queue goes on.
  Play(&a, kTag, NewCallback());
  Queue(&a, Crc32("second"));
  AiVoManager::Stop(&a);
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(sound.started.back(), 8);
  EXPECT_EQ(gCallbacks, 1);
}

TEST_F(AiVo, ALineTheCallbackStartsKeepsItsOwnCallback) {
  VM::VMObject* second = NewCallback();
  // Until the first line ends only the C++ hook knows this function, a reference the script
  // machine cannot see.
  VM::LockObject(second);
  gOnCallback = [&] {
    // Runs while the first line is being finished in the same slot. Clearing the slot's callback
    // after the call instead of before it would drop the one stored here. The count check keeps
    // the second line's end from starting a third.
    if (gCallbacks == 1) Play(&a, Crc32("second"), second);
  };
  Play(&a, kTag, NewCallback());
  EndLine(&a);
  AiVoManager::Update(1.0f / 60);
  ASSERT_EQ(gCallbacks, 1);
  EXPECT_TRUE(AiVoManager::IsVoPlaying(&a)) << "the line the callback started";
  EndLine(&a);
  AiVoManager::Update(1.0f / 60);
  EXPECT_EQ(gCallbacks, 2) << "its own callback ran at its end";
  VM::UnlockObject(second);
}

TEST_F(AiVo, FlushFreesEverySlotWithoutCallingBack) {
  Play(&a, kTag, NewCallback());
  // b is silent, so this line plays and only the next one waits: the flush meets a callback, two
  // playing lines and a queue.
  Queue(&b, kTag);
  Queue(&b, Crc32("second"));
  AiVoManager::Flush();
  EXPECT_EQ(gCallbacks, 0);
  EXPECT_EQ(sound.playing.size(), 0u);
  for (const auto& s : AiVoManager::mpInstance->maSlots) {
    EXPECT_EQ(s.key, nullptr);
    EXPECT_EQ(s.stopped, 1u);
    EXPECT_EQ(s.queueCount, 0u);
  }
}

}  // namespace aivo_test
