#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sdk/gx/GXRenderMode.h"
#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"

namespace {

// Two external frame buffers whose images a fake graphics library gives:
// a 4 by 2 image of one colour each; any other buffer has none.
u8 gXfbA[32], gXfbB[32], gXfbEmpty[32];
std::vector<u8> Image(u8 r, u8 g, u8 b) {
  std::vector<u8> rgb;
  for (int i = 0; i < 8; ++i) rgb.insert(rgb.end(), {r, g, b});
  return rgb;
}
const std::vector<u8> kImageA = Image(200, 10, 10), kImageB = Image(10, 200, 10);

const u8* FakeSource(const void* xfb, u32* width, u32* height) {
  *width = 4;
  *height = 2;
  if (xfb == gXfbA) return kImageA.data();
  if (xfb == gXfbB) return kImageB.data();
  return nullptr;
}

// What each retrace did, in order: "pre N", "post N", "shown X"; X names the image.
std::vector<std::string> gEvents;
bool gLockHeld = true;

std::string Name(const u8* rgb, u32 w, u32 h) {
  std::vector<u8> image(rgb, rgb + w * h * 3);
  if (image == kImageA) return "A";
  if (image == kImageB) return "B";
  for (u8 v : image) {
    if (v) return "other";
  }
  return "black " + std::to_string(w) + "x" + std::to_string(h);
}

void NoteLock() {
  // Taking a lock already held returns FALSE.
  gLockHeld = gLockHeld && !OSDisableInterrupts();
  OSRestoreInterrupts(FALSE);
}
void Pre(u32 n) {
  NoteLock();
  gEvents.push_back("pre " + std::to_string(n));
}
void Post(u32 n) {
  NoteLock();
  gEvents.push_back("post " + std::to_string(n));
}
void Present(const u8* rgb, u32 w, u32 h, void*) { gEvents.push_back("shown " + Name(rgb, w, h)); }

// Names buffer B and flushes from inside the retrace, as a triple buffer does.
void PreSwitchesToB(u32 n) {
  Pre(n);
  VISetNextFrameBuffer(gXfbB);
  VIFlush();
}

class VIDisplay : public testing::Test {
 protected:
  void SetUp() override {
    VI_StopHostRetrace();  // a timer left by a real-time test would add retraces
    OS_SetFixedStep(true);
    VI_Reset();
    VI_SetXfbSource(FakeSource);
    VI_SetPresentHook(Present, nullptr);
    gEvents.clear();
    gLockHeld = true;
  }
  void TearDown() override {
    VI_SetPresentHook(nullptr, nullptr);
    VI_SetXfbSource(nullptr);
    VI_Reset();
    OS_SetFixedStep(false);
  }
};

TEST_F(VIDisplay, FixedStepRetracesRunTheCallbacksUnderTheLockThenPresent) {
  EXPECT_EQ(VISetPreRetraceCallback(Pre), nullptr);
  EXPECT_EQ(VISetPostRetraceCallback(Post), nullptr);
  EXPECT_TRUE(gEvents.empty()) << "installing never calls";
  VIFlush();
  EXPECT_TRUE(gEvents.empty()) << "a flush is not a retrace";
  VI_WaitHostRetrace();  // the swap's retrace
  VIWaitForRetrace();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"pre 1", "post 1", "shown black 640x480", "pre 2", "post 2",
                                               "shown black 640x480"}));
  EXPECT_TRUE(gLockHeld);
  EXPECT_EQ(VI_GetRecord().retraces, 2u);
  EXPECT_EQ(VI_GetRecord().retraceWaits, 1u);
  EXPECT_EQ(VISetPreRetraceCallback(nullptr), Pre);
  EXPECT_EQ(VISetPostRetraceCallback(nullptr), Post);
}

TEST_F(VIDisplay, TheNextBufferIsShownFromTheRetraceAfterItsFlush) {
  VISetNextFrameBuffer(gXfbA);
  VIWaitForRetrace();  // not flushed yet
  VIFlush();
  VISetNextFrameBuffer(gXfbB);  // after the flush: waits for the next one
  VIWaitForRetrace();
  VIWaitForRetrace();
  VIFlush();
  VIWaitForRetrace();
  VISetNextFrameBuffer(gXfbEmpty);  // nothing was ever copied to it
  VIFlush();
  VIWaitForRetrace();
  EXPECT_EQ(gEvents,
            (std::vector<std::string>{"shown black 640x480", "shown A", "shown A", "shown B", "shown black 640x480"}));
}

TEST_F(VIDisplay, ABufferNamedAndFlushedBeforeTheRetraceIsShownAtIt) {
  VISetPreRetraceCallback(PreSwitchesToB);
  VISetPostRetraceCallback(Post);
  VIWaitForRetrace();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"pre 1", "post 1", "shown B"}));
  VISetPreRetraceCallback(nullptr);
  VISetPostRetraceCallback(nullptr);
}

TEST_F(VIDisplay, BlackPresentsBlackAtTheModesSizeFromTheNextFlush) {
  GXRenderModeObj pal = {};
  pal.tvMode = VI_TVMODE_PAL_INT;
  pal.fbWidth = 640;
  pal.efbHeight = 480;
  pal.xfbHeight = 574;
  VIConfigure(&pal);
  VISetNextFrameBuffer(gXfbA);
  VIFlush();
  VIWaitForRetrace();
  VISetBlack(TRUE);
  VIWaitForRetrace();  // not flushed: still A
  VIFlush();
  VIWaitForRetrace();
  VISetBlack(FALSE);
  VIFlush();
  VIWaitForRetrace();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"shown A", "shown A", "shown black 640x574", "shown A"}));
  EXPECT_FALSE(VI_GetRecord().black);
  EXPECT_EQ(VI_GetRecord().setBlackCalls, 2u);
}

TEST_F(VIDisplay, TheHostSetsTheTvFormatScanModeAndCable) {
  EXPECT_EQ(VIGetTvFormat(), u32(VI_NTSC));
  EXPECT_EQ(VIGetScanMode(), u32(VI_INTERLACE));
  EXPECT_EQ(VIGetDTVStatus(), 0u);
  struct Case {
    u32 format, scan, dtv;
  } cases[] = {{VI_PAL, VI_INTERLACE, 0}, {VI_EURGB60, VI_INTERLACE, 0}, {VI_NTSC, VI_PROGRESSIVE, 1}};
  for (const Case& c : cases) {
    VI_SetHostVideo(c.format, c.scan, c.dtv);
    EXPECT_EQ(VIGetTvFormat(), c.format);
    EXPECT_EQ(VIGetScanMode(), c.scan);
    EXPECT_EQ(VIGetDTVStatus(), c.dtv);
  }
  // Configuring a mode sets the scan, never the TV's format.
  GXRenderModeObj ntsc = {};
  ntsc.tvMode = VI_TVMODE_NTSC_INT;
  VIConfigure(&ntsc);
  EXPECT_EQ(VIGetScanMode(), u32(VI_INTERLACE));
  EXPECT_EQ(VIGetTvFormat(), u32(VI_NTSC));
  VI_SetHostVideo(VI_EURGB60, VI_INTERLACE, 0);
  ntsc.tvMode = VI_TVMODE_NTSC_PROG;
  VIConfigure(&ntsc);
  EXPECT_EQ(VIGetScanMode(), u32(VI_PROGRESSIVE));
  EXPECT_EQ(VIGetTvFormat(), u32(VI_EURGB60));
}

std::atomic<int> gTimerRetraces{0};
std::atomic<bool> gTimerLockHeld{true};
void CountRetrace(u32) {
  gTimerLockHeld = gTimerLockHeld && !OSDisableInterrupts();
  OSRestoreInterrupts(FALSE);
  ++gTimerRetraces;
}

// Counts the fields of a 60 Hz clock from its start until told to stop,
// waking at each field's time and skipping the fields it wakes too late for,
// as the host's timer does: what a thread of that timer's can do on these
// cores meanwhile.
class FieldClock {
 public:
  FieldClock()
      : thread_([this] {
          using Clock = std::chrono::steady_clock;
          const auto field = std::chrono::nanoseconds(1000000000 / 60);
          const Clock::time_point start = Clock::now();
          while (!stop_) {
            std::this_thread::sleep_until(start + ((Clock::now() - start) / field + 1) * field);
            ++fields_;
          }
        }) {}
  int Stop() {
    stop_ = true;
    thread_.join();
    return fields_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> fields_{0};
  std::thread thread_;
};

// Real time: the host timer retraces by itself, the callbacks still under the lock.
TEST(VIRealTime, TheHostTimerRetracesAtSixtyHertz) {
  gTimerRetraces = 0;
  gTimerLockHeld = true;
  OS_SetFixedStep(false);
  VI_Reset();
  VIInit();
  // A loaded machine may starve the timer thread for seconds, so the test
  // waits for a dozen fields (up to a minute), bounds the rate by the time
  // that really passed; the fields a clock of its own kind counted beside
  // it are recorded (on busy cores it counts three times the timer's).
  auto start = std::chrono::steady_clock::now();
  FieldClock beside;
  VISetPostRetraceCallback(CountRetrace);
  while (gTimerRetraces < 12 && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  VISetPostRetraceCallback(nullptr);
  const int fields = beside.Stop();
  double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  int n = gTimerRetraces;
  EXPECT_GE(n, 12);
  EXPECT_LE(n, int(elapsedMs * 60.0 / 1000.0) + 2);  // never more often than 60 Hz
  RecordProperty("fields_of_a_clock_beside_it", fields);
  EXPECT_TRUE(gTimerLockHeld);
  VIWaitForRetrace();  // wakes at the timer's next retrace
  EXPECT_GE(VI_GetRecord().retraces, u32(n + 1));
  VI_StopHostRetrace();
  u32 stopped = VI_GetRecord().retraces;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(VI_GetRecord().retraces, stopped);
}

}  // namespace
