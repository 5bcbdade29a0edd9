// The skeletal animation cache over resident animations of a loaded dataset
// and streamed ones served by the stream-entry stand-in, resolved by hand.
#include "anim/SkelAnimCache.h"
#include "anim/SkelAnimStrLeast.h"
#include "tests/anim/BakedAnimRig.h"
#include "tests/anim/TrackBuilders.h"
#include "tests/data/RecordBuilders.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFF;

// A streamed record: one slot whose rotation track (and note track, when
// asked) follow the slot table, referenced by byte offset.
std::vector<u8> StreamedAnim(u32 rotOffset = 0, bool notes = false) {
  const u32 header = 216 + 12;
  const ImageBuilder rot = KeyTypeTrack(ANIMKEY_LINQ);
  const u32 rotAt = rotOffset ? rotOffset : header;
  const u32 notesAt = header + u32(rot.Size());
  ImageBuilder b = SkelAnimRecord(notes ? notesAt : kNone, {{kNone, rotAt, kNone}});
  b.Bytes(rot.Data(), rot.Size());
  if (notes) {
    const ImageBuilder n = NoteTrack({{0, 0x80}});
    b.Bytes(n.Data(), n.Size());
  }
  return b.Vector();
}

std::vector<u8> Cut(std::vector<u8> bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

struct Got {
  int calls = 0;
  SkelAnim* anim = nullptr;
  std::vector<int>* order = nullptr;
  int tag = 0;
};
void Deliver(void* user, SkelAnim* anim) {
  auto* g = static_cast<Got*>(user);
  ++g->calls;
  g->anim = anim;
  if (g->order) g->order->push_back(g->tag);
}

class SkelAnimCacheTest : public BakedAnimRig {
 protected:
  void SetUp() override {
    BakedAnimRig::SetUp();
    bytes_ = StreamedAnim(0, true);
    for (u32 i = 1; i <= 40; ++i)
      ASSERT_EQ(SkelAnimStr_LeastFormServe(Streamed(i), bytes_.data(), u32(bytes_.size())), 1);
    OutputCapture quiet;
    SkelAnimCache::Create();
    ASSERT_TRUE(SkelAnimCache::IsCreated());
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      SkelAnimCache::Destroy();
    }
    SkelAnimStr_LeastFormReset();
    BakedAnimRig::TearDown();
  }
  static u32 Streamed(u32 i) { return 0x5000 + i; }
  // Got, resolved and released: idle.
  static void MakeIdle(u32 id) {
    SkelAnimCache::GetAnim(int(id), nullptr, nullptr);
    SkelAnimStr_LeastFormResolve(id);
    SkelAnimCache::ReleaseAnim(int(id), nullptr, nullptr, 0);
  }
  std::vector<u8> bytes_;
};

TEST_F(SkelAnimCacheTest, ResidentAnimationsAnswerAtOnce) {
  EXPECT_EQ(SkelAnimCache::NumResident(), 2);
  Got a, b;
  SkelAnimCache::GetAnim(int(AnimId("walk")), Deliver, &a);
  SkelAnimCache::GetAnim(int(AnimId("walk")), Deliver, &b);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(a.anim, DB_GetSkelAnim(AnimId("walk")));
  SkelAnimCache::ReleaseAnim(int(AnimId("walk")), Deliver, &a, 1);
  SkelAnimCache::GetAnim(int(AnimId("walk")), Deliver, &a);
  EXPECT_EQ(a.calls, 2) << "releasing a resident animation changes nothing";
  EXPECT_EQ(SkelAnimCache::NumStreamed(), 0);
  EXPECT_EQ(SkelAnimCache::CollectAnim(), 2);

  const VM::VarType r = Call("skelanimcache_printstats", {});
  EXPECT_EQ(r.type, VM::TYPE_NIL);
  EXPECT_EQ(errors_, "");
}

TEST_F(SkelAnimCacheTest, StreamedAnimationArrivesNewestCallerFirst) {
  std::vector<int> order;
  Got a{0, nullptr, &order, 1}, b{0, nullptr, &order, 2}, gone{0, nullptr, &order, 3};
  const int id = int(Streamed(1));
  SkelAnimCache::GetAnim(id, Deliver, &a);
  SkelAnimCache::GetAnim(id, Deliver, &gone);
  SkelAnimCache::GetAnim(id, Deliver, &b);
  SkelAnimCache::ReleaseAnim(id, Deliver, &gone, 0);
  EXPECT_EQ(a.calls + b.calls, 0);
  SkelAnimStr_LeastFormResolve(u32(id));
  EXPECT_EQ(order, (std::vector<int>{2, 1})) << "a caller released before the data came is never called";
  ASSERT_NE(a.anim, nullptr);
  EXPECT_NE(SkelAnim_RotAnim(a.anim, 0), nullptr);
  EXPECT_NE(SkelAnim_Notetrack(a.anim), nullptr);

  // Idle, then got again: answered at once from the same entry.
  SkelAnimCache::ReleaseAnim(id, Deliver, &a, 0);
  SkelAnimCache::ReleaseAnim(id, Deliver, &b, 0);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 1);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 1u);
  SkelAnimCache::GetAnim(id, Deliver, &a);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 0);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 1u);
  // freeNow frees it at once.
  SkelAnimCache::ReleaseAnim(id, nullptr, nullptr, 1);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 0u);
  EXPECT_EQ(SkelAnimCache::NumStreamed(), 0);
}

TEST_F(SkelAnimCacheTest, FullCacheEvictsTheLeastRecentlyReleased) {
  for (u32 i = 1; i <= 32; ++i) MakeIdle(Streamed(i));
  EXPECT_EQ(SkelAnimCache::NumIdle(), 32);
  SkelAnimCache::GetAnim(int(Streamed(33)), nullptr, nullptr);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 32u);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 31);
  Got kept, evicted;
  SkelAnimCache::GetAnim(int(Streamed(2)), Deliver, &kept);
  EXPECT_EQ(kept.calls, 1) << "still cached";
  SkelAnimCache::GetAnim(int(Streamed(1)), Deliver, &evicted);
  EXPECT_EQ(evicted.calls, 0) << "read again";
  SkelAnimCache::ReleaseAnim(int(Streamed(1)), Deliver, &evicted, 1);
  SkelAnimCache::ReleaseAnim(int(Streamed(2)), Deliver, &kept, 1);
  SkelAnimCache::ReleaseAnim(int(Streamed(33)), nullptr, nullptr, 1);
}

TEST_F(SkelAnimCacheTest, LimitsTakeNoSilentDamage) {
  for (u32 i = 1; i <= 32; ++i) SkelAnimCache::GetAnim(int(Streamed(i)), nullptr, nullptr);
  Got late;
  OutputCapture out;
  SkelAnimCache::GetAnim(int(Streamed(33)), Deliver, &late);
  EXPECT_NE(out.Take().find("in use"), std::string::npos);
  OutputCapture rest;
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 32u) << "nothing was read for the 33rd";
  SkelAnimStr_LeastFormResolve(Streamed(33));
  EXPECT_EQ(late.calls, 0);
  SkelAnimCache::ReleaseAnim(int(Streamed(33)), Deliver, &late, 0);

  // 33 callers of one animation: the pool keeps 32 callbacks; the last caller
  // holds its reference but is never called.
  Got callers[33];
  for (Got& g : callers) SkelAnimCache::GetAnim(int(Streamed(1)), Deliver, &g);
  SkelAnimStr_LeastFormResolve(Streamed(1));
  int called = 0;
  for (const Got& g : callers) called += g.calls;
  EXPECT_EQ(called, 32);
  EXPECT_EQ(callers[32].calls, 0);
  for (Got& g : callers) SkelAnimCache::ReleaseAnim(int(Streamed(1)), Deliver, &g, 0);
  SkelAnimCache::ReleaseAnim(int(Streamed(1)), nullptr, nullptr, 0);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 1) << "the first got is idle once every reference went";

  // More releases than gets keep the cache's own reference.
  SkelAnimCache::ReleaseAnim(int(Streamed(1)), nullptr, nullptr, 0);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 32u);
  for (u32 i = 2; i <= 32; ++i) SkelAnimCache::ReleaseAnim(int(Streamed(i)), nullptr, nullptr, 1);
  // Unknown identifiers are neither got nor released.
  SkelAnimCache::GetAnim(0x7777, Deliver, &late);
  SkelAnimCache::ReleaseAnim(0x7777, Deliver, &late, 1);
  EXPECT_EQ(late.calls, 0);
}

TEST_F(SkelAnimCacheTest, CallerMayFreeTheAnimationFromItsCallback) {
  static int calls;
  calls = 0;
  auto freeing = [](void*, SkelAnim*) {
    ++calls;
    SkelAnimCache::ReleaseAnim(int(0x5003), nullptr, nullptr, 1);
  };
  SkelAnimCache::GetAnim(0x5003, freeing, nullptr);
  SkelAnimCache::GetAnim(0x5003, freeing, nullptr);
  SkelAnimStr_LeastFormResolve(0x5003);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 0u);
  EXPECT_EQ(SkelAnimCache::NumStreamed(), 0);
}

TEST_F(SkelAnimCacheTest, StreamedEntrySurvivesCollectAnim) {
  Got g;
  SkelAnimCache::GetAnim(int(Streamed(5)), Deliver, &g);
  EXPECT_EQ(SkelAnimCache::CollectAnim(), 2);
  SkelAnimStr_LeastFormResolve(Streamed(5));
  EXPECT_EQ(g.calls, 1);
  SkelAnimCache::ReleaseAnim(int(Streamed(5)), Deliver, &g, 1);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 0u);
  Got walk;
  SkelAnimCache::GetAnim(int(AnimId("walk")), Deliver, &walk);
  EXPECT_EQ(walk.calls, 1);
}

TEST_F(SkelAnimCacheTest, DestroyFreesIdleAndHeldEntries) {
  MakeIdle(Streamed(1));
  SkelAnimCache::GetAnim(int(Streamed(2)), nullptr, nullptr);
  OutputCapture out;
  SkelAnimCache::Destroy();
  EXPECT_NE(out.Take().find("1 streamed animations still in use"), std::string::npos);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 1u) << "the holder keeps its reference";
  SkelAnimCache::ReleaseAnim(int(Streamed(2)), nullptr, nullptr, 0);  // no cache: nothing
  // The stand-in entry still holds the user's reference; drop it by hand.
  SkelAnimStr* held = SkelAnimStr::Create(Streamed(2), 0, 0);
  held->Delete(0);
  held->Delete(0);
  EXPECT_EQ(SkelAnimStr_LeastFormLive(), 0u);
}

// Track references of a streamed record are offsets into the bytes read.
TEST_F(SkelAnimCacheTest, StreamedTracksOutsideTheBytesReadAsNone) {
  const u32 header = 216 + 12;
  const struct {
    const char* what;
    std::vector<u8> bytes;
    bool usable, rot;
  } cases[] = {
      {"sound", StreamedAnim(), true, true},
      {"past the end", StreamedAnim(0x10000), true, false},
      {"over the slot table", StreamedAnim(header - 12), true, false},
      {"unaligned", StreamedAnim(header + 2), true, false},
      {"cut short", Cut(StreamedAnim(), 4), true, false},
      {"slots past the bytes", Cut(StreamedAnim(), StreamedAnim().size() - header + 4), false, false},
  };
  u32 id = 0x6000;
  for (const auto& c : cases) {
    ++id;
    ASSERT_EQ(SkelAnimStr_LeastFormServe(id, c.bytes.data(), u32(c.bytes.size())), 1);
    Got g;
    SkelAnimCache::GetAnim(int(id), Deliver, &g);
    OutputCapture out;
    SkelAnimStr_LeastFormResolve(id);
    ASSERT_EQ(g.calls, 1) << c.what;
    EXPECT_EQ(g.anim != nullptr, c.usable) << c.what;
    if (g.anim) {
      EXPECT_EQ(SkelAnim_RotAnim(g.anim, 0) != nullptr, c.rot) << c.what;
    }
    EXPECT_EQ(out.Take().empty(), c.rot) << c.what;
    SkelAnimCache::ReleaseAnim(int(id), Deliver, &g, 1);
  }
}

}  // namespace
