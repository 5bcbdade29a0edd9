#include "host/HostOptions.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#ifndef BRASH_DEFAULT_DISC
#define BRASH_DEFAULT_DISC "disc"
#endif
#ifndef BRASH_DEFAULT_NAND
#define BRASH_DEFAULT_NAND "nand"
#endif

namespace {

HostOptions gOptions = [] {
  HostOptions o;
  o.disc = BRASH_DEFAULT_DISC;
  o.nand = BRASH_DEFAULT_NAND;
  return o;
}();

bool ParseInt(const char* s, int64_t lo, int64_t hi, int64_t* out) {
  int64_t v = 0;
  const char* end = s + std::strlen(s);
  auto [p, ec] = std::from_chars(s, end, v);
  if (ec != std::errc() || p != end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

HostParseResult Host_ParseOptions(int argc, const char* const* argv, HostOptions* opts, std::string* error) {
  *opts = HostOptions();
  opts->disc = BRASH_DEFAULT_DISC;
  opts->nand = BRASH_DEFAULT_NAND;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    int64_t n = 0;
    if (arg == "--help" || arg == "-h") return HOST_PARSE_HELP;
    if (arg == "--headless") {
      opts->headless = true;
      continue;
    }
    if (arg == "--fixed-step") {
      opts->fixedStep = true;
      continue;
    }
    if (arg == "--widescreen") {
      opts->widescreen = true;
      continue;
    }
    if (arg == "--disc" || arg == "--nand" || arg == "--capture" || arg == "--audio-out") {
      if (!value(&v)) return HOST_PARSE_ERROR;
      (arg == "--disc"      ? opts->disc
       : arg == "--nand"    ? opts->nand
       : arg == "--capture" ? opts->capture
                            : opts->audioOut) = v;
      continue;
    }
    if (arg == "--frames") {
      if (!value(&v)) return HOST_PARSE_ERROR;
      if (!ParseInt(v, 0, INT64_MAX, &n)) {
        *error = "option --frames needs a whole number of frames, not '" + std::string(v) + "'";
        return HOST_PARSE_ERROR;
      }
      opts->frames = n;
      continue;
    }
    if (arg == "--language") {
      if (!value(&v)) return HOST_PARSE_ERROR;
      if (!ParseInt(v, 0, 9, &n)) {
        *error = "option --language needs a language code from 0 to 9, not '" + std::string(v) + "'";
        return HOST_PARSE_ERROR;
      }
      opts->language = int(n);
      continue;
    }
    if (arg == "--date") {
      if (!value(&v)) return HOST_PARSE_ERROR;
      int y = 0, m = 0, d = 0;
      char tail = 0;
      if (std::sscanf(v, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1900 || y > 2099 || m < 1 || m > 12 || d < 1 ||
          d > DaysInMonth(y, m)) {
        *error = "option --date needs a date YYYY-MM-DD between 1900 and 2099, not '" + std::string(v) + "'";
        return HOST_PARSE_ERROR;
      }
      opts->dateYear = y;
      opts->dateMonth = m;
      opts->dateDay = d;
      continue;
    }
    if (arg == "--start-tick") {
      if (!value(&v)) return HOST_PARSE_ERROR;
      if (!ParseInt(v, 0, UINT32_MAX, &n)) {
        *error = "option --start-tick needs a tick count from 0 to 4294967295, not '" + std::string(v) + "'";
        return HOST_PARSE_ERROR;
      }
      opts->startTick = uint32_t(n);
      continue;
    }
    if (arg == "--drive-status") {
      if (!value(&v)) return HOST_PARSE_ERROR;
      if (!ParseInt(v, -1, 11, &n) || (n != 0 && n != 1 && n != 4 && n != 6 && n != 11 && n != -1)) {
        *error = "option --drive-status needs 0, 1, 4, 6, 11 or -1, not '" + std::string(v) + "'";
        return HOST_PARSE_ERROR;
      }
      opts->driveStatus = int(n);
      continue;
    }
    *error = "unknown option '" + arg + "'";
    return HOST_PARSE_ERROR;
  }
  return HOST_PARSE_OK;
}

std::string Host_Usage(const char* program) {
  std::string s = "usage: ";
  s += program;
  s += " [options]\n"
       "  --disc DIR       folder holding the disc's files (default: the sample disc)\n"
       "  --nand DIR       folder standing for the console's flash memory\n"
       "  --frames N       stop cleanly after N frames\n"
       "  --headless       run without a window\n"
       "  --fixed-step     deterministic time: one 60th of a second per frame\n"
       "  --widescreen     the console is set to a 16:9 screen\n"
       "  --language N     the console's language code (0 Japanese, 1 English, 2 German,\n"
       "                   3 French, 4 Spanish, 5 Italian, 6 Dutch, ...)\n"
       "  --capture DIR    write captured frames into DIR\n"
       "  --audio-out FILE write the mixed sound to FILE as a WAV (no sound device then)\n"
       "  --date YYYY-MM-DD calendar date of --fixed-step runs (default 2009-01-01)\n"
       "  --start-tick N   the time base's first reading, 0 to 4294967295 (default 0)\n"
       "  --drive-status N force the disc drive's status: 1 busy, 4 no disc, 6 wrong disc,\n"
       "                   11 retry, -1 fatal error (0: the drive's own)\n"
       "  --help           show this text\n";
  return s;
}

std::string Host_Describe(const HostOptions& o) {
  std::string s;
  s += "disc: " + o.disc + "\n";
  s += "nand: " + o.nand + "\n";
  s += "frames: " + (o.frames < 0 ? std::string("unlimited") : std::to_string(o.frames)) + "\n";
  s += std::string("display: ") + (o.headless ? "headless" : "window") + "\n";
  s += std::string("time: ") + (o.fixedStep ? "fixed step" : "real time") + "\n";
  s += "start tick: " + std::to_string(o.startTick) + "\n";
  if (o.fixedStep) {
    char date[32];
    std::snprintf(date, sizeof date, "date: %04d-%02d-%02d\n", o.dateYear, o.dateMonth, o.dateDay);
    s += date;
  }
  s += std::string("aspect: ") + (o.widescreen ? "16:9" : "4:3") + "\n";
  s += "language: " + std::to_string(o.language) + "\n";
  if (!o.capture.empty()) s += "capture: " + o.capture + "\n";
  if (!o.audioOut.empty()) s += "audio out: " + o.audioOut + "\n";
  if (o.driveStatus) s += "drive status: " + std::to_string(o.driveStatus) + "\n";
  return s;
}

const HostOptions& Host_Options() { return gOptions; }
void Host_SetOptions(const HostOptions& opts) { gOptions = opts; }
