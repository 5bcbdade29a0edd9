// The program's options: the PC side of the console's configuration.
// Game code reads them only through Host_Options().
#pragma once
#include <cstdint>
#include <string>

struct HostOptions {
  std::string disc;      // folder that stands for the disc
  std::string nand;      // folder that stands for the flash memory
  std::string capture;   // folder for captured frames (empty: none)
  std::string audioOut;  // WAV file receiving the mixed sound (empty: none)
  int64_t frames = -1;   // stop after this many frames (-1: run on)
  bool headless = false;
  bool fixedStep = false;
  bool widescreen = false;
  int language = 1;  // console language code (1: English)
  // Calendar date of deterministic runs (YYYY-MM-DD, midnight), so the clock
  // and anything saved with it do not depend on the day or the time zone.
  int dateYear = 2009, dateMonth = 1, dateDay = 1;
  int driveStatus = 0;  // disc drive status forced from the start (0: the drive's own)
  // The time base's first reading; a value just below 2^32 makes a run cross
  // the counter's wrap within seconds.
  uint32_t startTick = 0;
};

enum HostParseResult { HOST_PARSE_OK = 0, HOST_PARSE_HELP = 1, HOST_PARSE_ERROR = 2 };

// Parses argv into opts (defaults first). On HOST_PARSE_ERROR, error names the
// offending option.
HostParseResult Host_ParseOptions(int argc, const char* const* argv, HostOptions* opts, std::string* error);
// The text of --help.
std::string Host_Usage(const char* program);
// A one-line-per-setting description of the configuration.
std::string Host_Describe(const HostOptions& opts);

// The options of this run; set once by the program's entry point.
const HostOptions& Host_Options();
void Host_SetOptions(const HostOptions& opts);
