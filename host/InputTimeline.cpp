/*
 * Reads a text timeline into steps and answers what remote 1 and the disc drive do at a given
 * frame. InputTimeline_Parse strips the comment from each row, splits it into words and has Step
 * turn them into one step, stopping at the first bad line. It accepts only rising frame numbers,
 * and both lookups depend on that: they walk the steps from the start and stop at the first one
 * later than the frame asked for.
 */
#include "host/InputTimeline.h"

#include <charconv>
#include <sstream>

#include "host/HostFile.h"
#include "sdk/os/OSEscaped.h"

namespace {

constexpr f32 kScreenW = 640, kScreenH = 480;
// Far more lines than a run has frames to give them to.
constexpr size_t kTimelineLimit = size_t(16) << 20;

struct Button {
  const char* name;
  u32 bit;
};

// Names stand in lower case because Step lowers a word before comparing it.
const Button kButtons[] = {
    {"a", KPAD_BUTTON_A},         {"b", KPAD_BUTTON_B},         {"1", KPAD_BUTTON_1},       {"2", KPAD_BUTTON_2},
    {"plus", KPAD_BUTTON_PLUS},   {"minus", KPAD_BUTTON_MINUS}, {"home", KPAD_BUTTON_HOME}, {"left", KPAD_BUTTON_LEFT},
    {"right", KPAD_BUTTON_RIGHT}, {"up", KPAD_BUTTON_UP},       {"down", KPAD_BUTTON_DOWN},
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The whole word must be digits: "12x" stops short of the end, "-1" has a sign an unsigned number
// does not take, and a value too large for 64 bits sets ec.
bool WholeNumber(const std::string& word, u64* out) {
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, *out);
  return ec == std::errc() && p == end;
}

// The statuses --drive-status takes.
bool DriveStatus(const std::string& word, s32* out) {
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, *out);
  if (ec != std::errc() || p != end) return false;
  for (s32 s : {0, 1, 4, 6, 11, -1})
    if (*out == s) return true;
  return false;
}

// Both ends are allowed. A "nan" that from_chars accepts fails the comparisons, and an infinity
// fails the limit.
bool Coordinate(const std::string& word, f32 limit, f32* out) {
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, *out);
  return ec == std::errc() && p == end && *out >= 0 && *out <= limit;
}

// One line's step; an empty reason when it is one.
std::string Step(const std::vector<std::string>& w, InputTimelineStep* step) {
  // w[0] exists because the caller skips rows without words.
  if (!WholeNumber(w[0], &step->frame)) return "'" + OS_Escaped(w[0]) + "' is not a frame number";
  for (size_t i = 1; i < w.size(); ++i) {
    const std::string word = Lower(w[i]);
    if (word == "pointer") {
      if (step->pointer) return "a second pointer";
      // In "0 pointer 320 240" the word is at i = 1 and there are 4 words, so i + 2 = 3 is still
      // inside; with one coordinate fewer the row is refused before w is read past its end.
      if (i + 2 >= w.size() || !Coordinate(w[i + 1], kScreenW, &step->x) || !Coordinate(w[i + 2], kScreenH, &step->y))
        return "pointer wants X from 0 to 640 and Y from 0 to 480";
      step->pointer = true;
      // Maps 0..640 to -1..1: 0 gives -1, 320 gives 0 and 640 gives 1; y does the same with 480.
      step->x = step->x / (kScreenW / 2) - 1;
      step->y = step->y / (kScreenH / 2) - 1;
      // Steps over the two coordinates, which would otherwise be looked up as buttons.
      i += 2;
      continue;
    }
    if (word == "drive") {
      if (step->drive) return "a second drive";
      if (i + 1 >= w.size() || !DriveStatus(w[i + 1], &step->driveStatus))
        return "drive wants a status: 0, 1, 4, 6, 11 or -1";
      step->drive = true;
      ++i;
      continue;
    }
    const Button* b = nullptr;
    for (const Button& k : kButtons)
      if (word == k.name) b = &k;
    if (!b) return "no button '" + OS_Escaped(w[i]) + "'";
    // Bits are joined with OR, so naming a button twice changes nothing.
    step->held |= b->bit;
  }
  return "";
}

}  // namespace

bool InputTimeline_Parse(const std::string& text, const std::string& name, InputTimeline* out, std::string* error) {
  InputTimeline timeline;
  std::istringstream lines(text);
  int line = 0;
  for (std::string row; std::getline(lines, row);) {
    ++line;
    // Without a '#', find gives npos and substr keeps the whole row.
    std::istringstream in(row.substr(0, row.find('#')));
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    InputTimelineStep step;
    std::string why = Step(w, &step);
    // An equal frame is refused too, so no frame has two steps.
    if (why.empty() && !timeline.steps.empty() && step.frame <= timeline.steps.back().frame)
      why = "frame " + std::to_string(step.frame) + " does not come after frame " +
            std::to_string(timeline.steps.back().frame);
    if (!why.empty()) {
      *error = name + ":" + std::to_string(line) + ": " + why;
      return false;
    }
    timeline.steps.push_back(step);
  }
  *out = timeline;
  return true;
}

bool InputTimeline_Load(const std::string& path, InputTimeline* out, std::string* error) {
  // The path also serves as the name in the parser's messages.
  std::string text;
  if (!HostFile_ReadRegular(path, "the input timeline", kTimelineLimit, &text, error)) return false;
  return InputTimeline_Parse(text, path, out, error);
}

// Each step replaces the whole state rather than adding to it. With steps at 0 and 60, frame 59
// gets the first and frame 60 the second. Before the first step the remote is connected, with the
// rest at its defaults.
HostRemoteState InputTimeline_Remote(const InputTimeline& timeline, u64 frame) {
  HostRemoteState r;
  r.connected = true;
  for (const InputTimelineStep& s : timeline.steps) {
    if (s.frame > frame) break;
    r.held = s.held;
    r.pointer = s.pointer;
    r.x = s.x;
    r.y = s.y;
  }
  return r;
}

// Looks only at the step in force, so a later line without a drive ends an earlier line's forcing.
// On false, *status is left as it was.
bool InputTimeline_Drive(const InputTimeline& timeline, u64 frame, s32* status) {
  const InputTimelineStep* in = nullptr;
  for (const InputTimelineStep& s : timeline.steps) {
    if (s.frame > frame) break;
    in = &s;
  }
  if (!in || !in->drive) return false;
  *status = in->driveStatus;
  return true;
}
