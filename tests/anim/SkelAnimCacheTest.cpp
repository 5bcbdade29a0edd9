// The skeletal animation cache over resident animations of a loaded dataset
// and streamed ones read from a stream file on the test's disc.
#include "anim/SkelAnimCache.h"
#include "anim/SkelAnimStr.h"
#include "data/StreamEntries.h"
#include "data/StreamIndex.h"
#include "tests/anim/BakedAnimRig.h"
#include "tests/anim/TrackBuilders.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/Stage.h"
#include "tests/fixtures/StreamFiles.h"

namespace {

// Drives the skeletal animation cache through its gets, releases, eviction and teardown, and
// checks the results both in the cache's counters and in the stream manager's entries.
// StreamedAnim builds records that the fixture puts in a stream file; a get queues a read, Frame
// serves it, and Deliver notes the call in a Got. A release either leaves the entry idle for reuse
// or, with its last argument set, frees it once no reference is left. Animations of the loaded
// dataset skip this path and answer inside the get.
constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kHeader = 216 + 12;  // the record and its one slot

// A streamed record: one slot whose rotation track (and note track, when
// asked) follow the slot table, referenced by byte offset.
std::vector<u8> StreamedAnim(u32 rotOffset = 0, bool notes = false) {
  const ImageBuilder rot = KeyTypeTrack(ANIMKEY_LINQ);
  // Zero means the usual place right behind the slot table, at 228. Another value changes the
  // reference alone: the track's bytes are still written at 228, which is how a bad offset is
  // made.
  const u32 rotAt = rotOffset ? rotOffset : kHeader;
  const u32 notesAt = kHeader + u32(rot.Size());
  ImageBuilder b = SkelAnimRecord(notes ? notesAt : kNone, {{kNone, rotAt, kNone}});
  b.Bytes(rot.Data(), rot.Size());
  if (notes) {
    const ImageBuilder n = NoteTrack({{0, 0x80}});
    b.Bytes(n.Data(), n.Size());
  }
  return b.Vector();
}

// A streamed element is read in whole steps: its record sees the padding too.
u32 BytesRead(const std::vector<u8>& element) {
  // Rounds up to a whole step. If the step were 16, an element of 228 bytes would give (228 + 15)
  // / 16 * 16 = 240.
  return (u32(element.size()) + STREAM_INDEX_ELEMENT_ROUND - 1) / STREAM_INDEX_ELEMENT_ROUND *
         STREAM_INDEX_ELEMENT_ROUND;
}

// What one caller received. The order list is optional and shared between callers, each pushing
// its tag, so a test can see who was called first.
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

// Records the tracks cases read, each under its own identifier.
constexpr u32 kCaseIds = 0x6000;
// Two separate outcomes: usable says whether the caller gets an animation at all, rot whether its
// rotation track can be reached. A bad track costs the track, a bad slot table the whole
// animation.
struct TrackCase {
  const char* what;
  std::vector<u8> bytes;
  bool usable, rot;
};
// The offsets around the 228-byte header are chosen to break one rule each: 216 points back into
// the slot itself, 230 is no multiple of 4, and the padded size less 4 leaves room for just four
// bytes of track. The last record claims 20 slots without writing them.
std::vector<TrackCase> TrackCases() {
  return {
      {"sound", StreamedAnim(), true, true},
      {"past the end", StreamedAnim(0x10000), true, false},
      {"over the slot table", StreamedAnim(kHeader - 12), true, false},
      {"unaligned", StreamedAnim(kHeader + 2), true, false},
      {"running past the bytes read", StreamedAnim(BytesRead(StreamedAnim()) - 4), true, false},
      {"slots past the bytes read", SkelAnimRecord(kNone, {}, 20).Vector(), false, false},
  };
}

class SkelAnimCacheTest : public StreamFilesTestOf<BakedAnimRig> {
 protected:
  void SetUp() override {
    StreamFilesTestOf::SetUp();
    // Forty is more than the 32 animations the cache holds, so tests can fill it and still have
    // others to ask for.
    for (u32 i = 1; i <= 40; ++i) files[STREAM_TYPE_SKELANIM][Streamed(i)] = StreamedAnim(0, true);
    u32 id = kCaseIds;
    // The identifier is raised before use, so the first case is 0x6001. The track test counts the
    // same way and depends on the same order.
    for (const TrackCase& c : TrackCases()) files[STREAM_TYPE_SKELANIM][++id] = c.bytes;
    // The dataset is loaded: the stream files get a disc of their own.
    Stage_Down(STAGE_DISC, STAGE_DISC);
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (StreamDataTypeInfo& t : types) t = {1, 16};
    // Room for 50 entries, above the cache's 32, so it is the cache's own limit that the tests run
    // into.
    types[STREAM_TYPE_SKELANIM] = {50, StreamRecordBytes(sizeof(SkelAnimStr))};
    Start(types);
    OutputCapture quiet;
    SkelAnimCache::Create();
    ASSERT_TRUE(SkelAnimCache::IsCreated());
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      // The cache goes while the streams and dataset are still there. After the test that destroys
      // the cache itself, this is a second call.
      SkelAnimCache::Destroy();
    }
    Stage_Down(STAGE_DATABASE, STAGE_DATABASE);  // before the stream layer it was read through goes
    StreamFilesTestOf::TearDown();
  }
  static u32 Streamed(u32 i) { return 0x5000 + i; }
  // Asks the stream manager and not the cache. An entry counts as live from the moment its read is
  // queued, before any data has come.
  static bool Live(u32 id) { return StreamMgr::FindEntry(id, STREAM_TYPE_SKELANIM) != nullptr; }
  static u32 NumLive() {
    u32 n = 0;
    for (u32 i = 1; i <= 40; ++i) n += Live(Streamed(i)) ? 1 : 0;
    return n;
  }
  // Got, read and released: idle.
  static void MakeIdle(u32 id) {
    SkelAnimCache::GetAnim(int(id), nullptr, nullptr);
    // The read has to be served before the release, or the entry would be let go with its read
    // still queued.
    Frame();
    SkelAnimCache::ReleaseAnim(int(id), nullptr, nullptr, 0);
  }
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
  // Both resident animations are found again, and the count is unaffected by the gets and the
  // release above.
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
  // The callback and user pointer together pick out which waiting caller to drop; a and b use the
  // same function and stay queued.
  SkelAnimCache::ReleaseAnim(id, Deliver, &gone, 0);
  EXPECT_EQ(a.calls + b.calls, 0);
  Frame();
  EXPECT_EQ(order, (std::vector<int>{2, 1})) << "a caller released before the data came is never called";
  ASSERT_NE(a.anim, nullptr);
  EXPECT_NE(SkelAnim_RotAnim(a.anim, 0), nullptr);
  EXPECT_NE(SkelAnim_Notetrack(a.anim), nullptr);

  // Idle, then got again: answered at once from the same entry.
  SkelAnimCache::ReleaseAnim(id, Deliver, &a, 0);
  SkelAnimCache::ReleaseAnim(id, Deliver, &b, 0);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 1);
  EXPECT_TRUE(Live(u32(id)));
  // No Frame follows, so the second call to a must have come from inside this get.
  SkelAnimCache::GetAnim(id, Deliver, &a);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 0);
  EXPECT_EQ(Pending(), 0u) << "not read again";
  // freeNow frees it at once.
  SkelAnimCache::ReleaseAnim(id, nullptr, nullptr, 1);
  EXPECT_FALSE(Live(u32(id)));
  EXPECT_EQ(SkelAnimCache::NumStreamed(), 0);
}

TEST_F(SkelAnimCacheTest, FullCacheEvictsTheLeastRecentlyReleased) {
  for (u32 i = 1; i <= 32; ++i) MakeIdle(Streamed(i));
  EXPECT_EQ(SkelAnimCache::NumIdle(), 32);
  // The cache is full of idle entries, so number 1, released first, makes way. Number 33 is in
  // use, which leaves 31 idle.
  SkelAnimCache::GetAnim(int(Streamed(33)), nullptr, nullptr);
  EXPECT_EQ(NumLive(), 32u);
  EXPECT_FALSE(Live(Streamed(1)));
  EXPECT_EQ(SkelAnimCache::NumIdle(), 31);
  Got kept, evicted;
  SkelAnimCache::GetAnim(int(Streamed(2)), Deliver, &kept);
  EXPECT_EQ(kept.calls, 1) << "still cached";
  // Again 32 entries are live, and number 2 is now in use, so the oldest idle one is number 3. It
  // is evicted to make room.
  SkelAnimCache::GetAnim(int(Streamed(1)), Deliver, &evicted);
  EXPECT_EQ(evicted.calls, 0) << "read again";
  // Freed while its read is queued: the read is withdrawn.
  SkelAnimCache::ReleaseAnim(int(Streamed(1)), Deliver, &evicted, 1);
  SkelAnimCache::ReleaseAnim(int(Streamed(2)), Deliver, &kept, 1);
  SkelAnimCache::ReleaseAnim(int(Streamed(33)), nullptr, nullptr, 1);
  Frame();
  EXPECT_EQ(evicted.calls, 0);
  // Numbers 4 to 32 remain: 1, 2 and 33 were freed just above and 3 was evicted.
  EXPECT_EQ(NumLive(), 29u) << "the third was evicted to read the first again";
}

TEST_F(SkelAnimCacheTest, LimitsTakeNoSilentDamage) {
  // Held and never released here, so no entry is idle and none can be evicted for the 33rd.
  for (u32 i = 1; i <= 32; ++i) SkelAnimCache::GetAnim(int(Streamed(i)), nullptr, nullptr);
  Got late;
  OutputCapture out;
  SkelAnimCache::GetAnim(int(Streamed(33)), Deliver, &late);
  EXPECT_NE(out.Take().find("in use"), std::string::npos);
  // Collects the later messages apart from the refusal, for the check on surplus releases further
  // down.
  OutputCapture rest;
  EXPECT_FALSE(Live(Streamed(33))) << "nothing was read for the 33rd";
  Frame();
  EXPECT_EQ(late.calls, 0);
  // The refused get took no reference, so this release has nothing to give back.
  SkelAnimCache::ReleaseAnim(int(Streamed(33)), Deliver, &late, 0);
  // Number 1 stays held, so the idle counts below start from zero with one animation still in use.
  for (u32 i = 2; i <= 32; ++i) SkelAnimCache::ReleaseAnim(int(Streamed(i)), nullptr, nullptr, 1);

  // 33 callers of one animation: the pool keeps 32 callbacks; the last caller
  // holds its reference but is never called.
  Got callers[33];
  const int id = int(Streamed(34));
  for (Got& g : callers) SkelAnimCache::GetAnim(id, Deliver, &g);
  Frame();
  int called = 0;
  for (const Got& g : callers) called += g.calls;
  EXPECT_EQ(called, 32);
  EXPECT_EQ(callers[32].calls, 0);
  // All 33 references must be given back, including that of the caller that got no callback,
  // before the entry turns idle.
  for (Got& g : callers) SkelAnimCache::ReleaseAnim(id, Deliver, &g, 0);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 1) << "idle once every reference went";

  // More releases than gets keep the cache's own reference.
  SkelAnimCache::ReleaseAnim(int(Streamed(1)), nullptr, nullptr, 0);
  EXPECT_EQ(SkelAnimCache::NumIdle(), 2);
  // Both animations are idle already, so these two releases are surplus: they are reported, and
  // the entries stay live and idle.
  SkelAnimCache::ReleaseAnim(int(Streamed(1)), nullptr, nullptr, 0);
  SkelAnimCache::ReleaseAnim(id, nullptr, nullptr, 0);
  EXPECT_NE(rest.Take().find("released more often than got"), std::string::npos);
  EXPECT_TRUE(Live(Streamed(1)));
  EXPECT_TRUE(Live(u32(id)));
  EXPECT_EQ(SkelAnimCache::NumIdle(), 2);
  // Unknown identifiers are neither got nor released.
  SkelAnimCache::GetAnim(0x7777, Deliver, &late);
  SkelAnimCache::ReleaseAnim(0x7777, Deliver, &late, 1);
  EXPECT_EQ(late.calls, 0);
  EXPECT_EQ(SkelAnimCache::NumStreamed(), 2);
}

TEST_F(SkelAnimCacheTest, CallerMayFreeTheAnimationFromItsCallback) {
  static int calls;
  calls = 0;
  // The lambda captures nothing so that it can pass as a plain function pointer; the counter is
  // therefore static and reset above.
  auto freeing = [](void*, SkelAnim*) {
    ++calls;
    SkelAnimCache::ReleaseAnim(int(0x5003), nullptr, nullptr, 1);
  };
  SkelAnimCache::GetAnim(0x5003, freeing, nullptr);
  // Two gets give two references. The first callback's release leaves one, so the second caller is
  // still served, and its own release frees the entry while the cache is still delivering.
  SkelAnimCache::GetAnim(0x5003, freeing, nullptr);
  Frame();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(Live(0x5003));
  EXPECT_EQ(SkelAnimCache::NumStreamed(), 0);
}

TEST_F(SkelAnimCacheTest, StreamedEntrySurvivesCollectAnim) {
  Got g;
  SkelAnimCache::GetAnim(int(Streamed(5)), Deliver, &g);
  // Collecting runs while the read is queued. It counts the two resident animations, and must
  // leave the streamed entry and its waiting caller in place.
  EXPECT_EQ(SkelAnimCache::CollectAnim(), 2);
  Frame();
  EXPECT_EQ(g.calls, 1);
  SkelAnimCache::ReleaseAnim(int(Streamed(5)), Deliver, &g, 1);
  EXPECT_FALSE(Live(Streamed(5)));
  Got walk;
  SkelAnimCache::GetAnim(int(AnimId("walk")), Deliver, &walk);
  EXPECT_EQ(walk.calls, 1);
}

TEST_F(SkelAnimCacheTest, DestroyFreesIdleAndHeldEntries) {
  MakeIdle(Streamed(1));
  // No Frame follows, so this entry is held with its read still queued when the cache goes.
  SkelAnimCache::GetAnim(int(Streamed(2)), nullptr, nullptr);
  OutputCapture out;
  SkelAnimCache::Destroy();
  EXPECT_NE(out.Take().find("1 streamed animations still in use"), std::string::npos);
  EXPECT_FALSE(Live(Streamed(1)));
  ASSERT_TRUE(Live(Streamed(2))) << "the holder keeps its reference";
  SkelAnimCache::ReleaseAnim(int(Streamed(2)), nullptr, nullptr, 0);  // no cache: nothing
  StreamDataEntry* held = StreamMgr::FindEntry(Streamed(2), STREAM_TYPE_SKELANIM);
  // The cache has dropped its own reference and the holder's is left. With no cache to release
  // through, the test deletes the entry itself.
  EXPECT_EQ(held->references, 1);
  held->Delete(0);
  EXPECT_FALSE(Live(Streamed(2)));
}

// Track references of a streamed record are offsets into the bytes read.
TEST_F(SkelAnimCacheTest, StreamedTracksOutsideTheBytesReadAsNone) {
  u32 id = kCaseIds;
  for (const TrackCase& c : TrackCases()) {
    ++id;
    Got g;
    SkelAnimCache::GetAnim(int(id), Deliver, &g);
    std::string said;
    {
      OutputCapture out;
      Frame();
      said = out.Take();
    }
    // Even an unusable record brings its one call, with a null animation, so a caller is not left
    // waiting.
    ASSERT_EQ(g.calls, 1) << c.what;
    EXPECT_EQ(g.anim != nullptr, c.usable) << c.what;
    if (g.anim) {
      EXPECT_EQ(SkelAnim_RotAnim(g.anim, 0) != nullptr, c.rot) << c.what;
    }
    // A message must appear exactly when the rotation track is lost; the sound record has to load
    // silently.
    EXPECT_EQ(said.empty(), c.rot) << c.what << ": " << said;
    // The reference is held even when the animation came as null, so it has to be released like
    // the others.
    SkelAnimCache::ReleaseAnim(int(id), Deliver, &g, 1);
    EXPECT_FALSE(Live(id)) << c.what;
  }
}

}  // namespace
