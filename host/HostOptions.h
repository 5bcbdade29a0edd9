// The program's options: the PC side of the console's configuration.
// Game code reads them only through Host_Options().
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct HostOptions {
  std::string disc;           // folder that stands for the disc
  std::string nand;           // folder that stands for the flash memory
  std::string capture;        // folder for captured frames (empty: none)
  std::string record;         // input recording to write (empty: none)
  std::string replay;         // input recording to play back (empty: none)
  std::string inputTimeline;  // remote 1's input from a readable timeline (empty: the keyboard and mouse)
  int64_t captureEvery = 1;   // capture every Nth presented frame
  std::string audioOut;       // WAV file receiving the mixed sound (empty: none)
  int64_t renderThreads = 0;  // threads drawing pixels (0: 1 in fixed-step runs, else up to 4)
  int64_t frames = -1;        // stop after this many frames (-1: run on)
  bool headless = false;
  bool scriptPrint = false;  // the scripts' print writes to the log (else it writes nothing)
  bool verbose = false;      // the game's debug lines go to the log too
  bool window = false;       // a window even where none would open by itself
  bool fixedStep = false;
  bool widescreen = false;
  bool sensorBarAbove = false;  // the console's sensor bar stands above the screen
  int language = 1;             // console language code (1: English)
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
// The text of --help, with the input's fixed bindings.
std::string Host_Usage(const char* program);
// The one line a bad option prints: what is wrong, and where the options are
// listed.
std::string Host_UsageError(const char* program, const std::string& error);
// Sets one option that an input recording keeps (a row marked `recorded`)
// from its text, with the checks of the command line. False with a message
// for another option or a bad value.
bool Host_SetRecordedOption(HostOptions* opts, const std::string& name, const std::string& value, std::string* error);
// A one-line-per-setting description of the configuration.
std::string Host_Describe(const HostOptions& opts);

// The options of this run; set once by the program's entry point.
const HostOptions& Host_Options();
void Host_SetOptions(const HostOptions& opts);

// ---- The option table --------------------------------------------------------
// Every option is one row: parsing, --help and the description all read the
// rows, so a new option is a new row (and its field above).

enum HostValueKind {
  HOST_VALUE_SWITCH,  // no value: sets its field to true
  HOST_VALUE_TEXT,
  HOST_VALUE_NUMBER,  // a whole decimal number within [lo, hi], or one of `only`
  HOST_VALUE_DATE,    // YYYY-MM-DD, years lo to hi, a day its month has
  HOST_VALUE_HELP,    // prints --help
};

// When the run's description prints an option.
enum HostShow {
  HOST_SHOW_ALWAYS,
  HOST_SHOW_UNLESS_DEFAULT,
  HOST_SHOW_IN_FIXED_STEP,  // settings that only deterministic runs use
  HOST_SHOW_NEVER,
};

// The field a row sets, as a writer and a reader of its value's text form.
struct HostField {
  void (*set)(HostOptions* opts, const char* text, int64_t number);
  std::string (*get)(const HostOptions& opts);  // "1"/"0" for a switch, YYYY-MM-DD for a date
};

struct HostOptionRow {
  const char* name = nullptr;   // "--frames"
  const char* alias = nullptr;  // a short spelling, or null
  const char* value = nullptr;  // what --help calls the value ("N", "DIR"); null when it takes none
  HostValueKind kind = HOST_VALUE_SWITCH;
  int64_t lo = 0, hi = 0;
  const int64_t* only = nullptr;  // the allowed numbers when not the whole range (null: all), `onlyCount` of them
  size_t onlyCount = 0;
  const char* needs = nullptr;  // a bad value's error: "option NAME needs NEEDS, not 'VALUE'"
  HostField field = {};
  const char* help = nullptr;   // the --help line; '\n' continues it on the next line
  const char* label = nullptr;  // the description's label
  HostShow show = HOST_SHOW_ALWAYS;
  // A switch's texts in the description when set and when not; for another
  // kind, `on` (when not null) stands for the value while it is the default.
  const char* on = nullptr;
  const char* off = nullptr;
  bool recorded = false;  // an input recording stores it in its header
};

// The rows, in --help order.
const HostOptionRow* Host_OptionTable(size_t* count);
