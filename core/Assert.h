// Invariants checked in code: BRASH_ASSERT(cond, "why") reports the file, the
// line, the condition and why it must hold, then aborts.
//
// On in debug, sanitizer and fuzz builds (the build defines BRASH_ASSERTS);
// off in release builds, where the condition is not evaluated, so a check may
// be as slow as it needs to be, but must never change what it looks at.
#pragma once

[[noreturn]] void BrashAssert_Fail(const char* file, int line, const char* condition, const char* why);

#ifdef BRASH_ASSERTS
#define BRASH_ASSERT(cond, why) ((cond) ? static_cast<void>(0) : BrashAssert_Fail(__FILE__, __LINE__, #cond, why))
#else
// Still compiled, so a name used only in a check does not go stale.
#define BRASH_ASSERT(cond, why) static_cast<void>(sizeof((cond) ? 1 : 0))
#endif

// Marks a store's check walk: the fuzzers' coverage leaves it out, so that a
// walk after each input neither slows the fuzzing down nor counts as ground
// the input explored.
#if defined(__clang__)
#define BRASH_CHECK_WALK __attribute__((no_sanitize("coverage")))
#else
#define BRASH_CHECK_WALK
#endif

// What a store's check walk finds wrong, printed one line a fault as
// "<where> <what>", in the store's own words; past a few lines faults are
// only counted, so a wrecked store cannot flood the log.
class CheckFaults {
 public:
  explicit CheckFaults(const char* whereFormat, ...) __attribute__((format(printf, 2, 3)));
  void operator()(const char* whatFormat, ...) __attribute__((format(printf, 2, 3)));
  int Count() const { return count_; }

 private:
  enum { kShown = 8 };
  char where_[96];
  int count_ = 0;
};
