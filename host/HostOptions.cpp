/*
 * Turns the command line, or the settings kept in a recording, into a HostOptions, and writes
 * options back out as help text and as a list of the run's settings. One table, kRows, drives all
 * of it: a row is found by its name, its value checked by its kind and limits, and its field set
 * or read through a pair of functions made for that member. Parsing fills the caller's object
 * only; the program's current options change when Host_SetOptions is called.
 */
#include "host/HostOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "BuildPaths.h"
#include "host/HostInput.h"
#include "sdk/os/OSEscaped.h"

namespace {

HostOptions Defaults() {
  HostOptions o;
  o.disc = BRASH_SOURCE_TREE "/disc";
  o.nand = BRASH_BINARY_TREE "/nand";
  return o;
}

// gOptions is what Host_Options hands out and Host_SetOptions replaces. kDefaults stays as built,
// since the help and Host_Describe compare against it.
HostOptions gOptions = Defaults();
const HostOptions kDefaults = Defaults();

// Made once for each member, so that a row can refer to its field without a switch over names. The
// member's type picks what is used: the text for a bool or a string, the number for the rest.
template <auto Member>
void SetMember(HostOptions* o, const char* text, int64_t number) {
  using T = std::remove_reference_t<decltype(o->*Member)>;
  if constexpr (std::is_same_v<T, bool>) {
    // On the command line a switch has no value; a recording says "0" or "1".
    o->*Member = std::strcmp(text, "0") != 0;
  } else if constexpr (std::is_same_v<T, std::string>) {
    o->*Member = text;
  } else {
    // The cast checks nothing: a row's lo and hi, tested by ReadNumber beforehand, must fit the
    // member's type.
    o->*Member = T(number);
  }
}

// The reverse of SetMember, in the same spelling: a bool comes back as "1" or "0", which
// Host_SetRecordedOption accepts and Host_Describe tests for.
template <auto Member>
std::string GetMember(const HostOptions& o) {
  using T = std::remove_cvref_t<decltype(o.*Member)>;
  if constexpr (std::is_same_v<T, bool>) {
    return o.*Member ? "1" : "0";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return o.*Member;
  } else {
    return std::to_string(o.*Member);
  }
}

template <auto Member>
constexpr HostField Field() {
  return {&SetMember<Member>, &GetMember<Member>};
}

// The date's text was checked by ReadDate before it gets here.
void SetDate(HostOptions* o, const char* text, int64_t) {
  std::sscanf(text, "%4d-%2d-%2d", &o->dateYear, &o->dateMonth, &o->dateDay);
}

std::string GetDate(const HostOptions& o) {
  char date[16];
  // Padded to one fixed form, so that a date given as 2009-1-1 reads back as 2009-01-01 and
  // compares equal to a default of that day.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", o.dateYear, o.dateMonth, o.dateDay);
  return date;
}

// Stand in for a field in the --help row. Host_Describe reads a row's field before it looks at
// whether the row is shown, so even that row needs a getter.
void SetNothing(HostOptions*, const char*, int64_t) {}
std::string GetNothing(const HostOptions&) { return ""; }

// A value must pass this list as well as the row's lo and hi: 5 lies between -1 and 11 but is
// refused.
constexpr int64_t kDriveStates[] = {0, 1, 4, 6, 11, -1};

// The order here is the order of the help and of Host_Describe. A number needs lo, hi and `needs`,
// the last being the end of its error message; a date needs them too. A switch that can be shown
// needs both `on` and `off`; for other kinds `on` is the word shown in place of the default value,
// as "unlimited" for --frames. Only rows marked `recorded` can be set from a recording.
const HostOptionRow kRows[] = {
    {.name = "--disc",
     .value = "DIR",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::disc>(),
     .help = "folder holding the disc's files (default: the sample disc)",
     .label = "disc"},
    {.name = "--nand",
     .value = "DIR",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::nand>(),
     .help = "folder standing for the console's flash memory",
     .label = "nand"},
    {.name = "--frames",
     .value = "N",
     .kind = HOST_VALUE_NUMBER,
     .lo = 1,
     .hi = INT64_MAX,
     .needs = "a whole number of frames from 1",
     .field = Field<&HostOptions::frames>(),
     .help = "stop cleanly after the game's Nth frame, N from 1",
     .label = "frames",
     .on = "unlimited"},
    {.name = "--headless",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::headless>(),
     .help = "run without a window",
     .label = "display",
     .on = "headless",
     .off = "window"},
    {.name = "--window",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::window>(),
     .help = "run in a window a person can see, or stop with exit status 1 when none opens\n"
             "(default: a window when a display is there, else headless)",
     .show = HOST_SHOW_NEVER},
    {.name = "--fixed-step",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::fixedStep>(),
     .help = "deterministic time: one 60th of a second per frame",
     .label = "time",
     .on = "fixed step",
     .off = "real time"},
    {.name = "--start-tick",
     .value = "N",
     .kind = HOST_VALUE_NUMBER,
     .lo = 0,
     .hi = UINT32_MAX,
     .needs = "a tick count from 0 to 4294967295",
     .field = Field<&HostOptions::startTick>(),
     .help = "the time base's first reading, 0 to 4294967295 (default 0)",
     .label = "start tick",
     .recorded = true},
    {.name = "--date",
     .value = "YYYY-MM-DD",
     .kind = HOST_VALUE_DATE,
     .lo = 1900,
     .hi = 2099,
     .needs = "a date YYYY-MM-DD between 1900 and 2099",
     .field = {&SetDate, &GetDate},
     .help = "calendar date of --fixed-step runs (default 2009-01-01)",
     .label = "date",
     .show = HOST_SHOW_IN_FIXED_STEP,
     .recorded = true},
    {.name = "--widescreen",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::widescreen>(),
     .help = "the console is set to a 16:9 screen",
     .label = "aspect",
     .on = "16:9",
     .off = "4:3",
     .recorded = true},
    {.name = "--sensor-bar-above",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::sensorBarAbove>(),
     .help = "the console's sensor bar stands above the screen (default: below)",
     .label = "sensor bar",
     .show = HOST_SHOW_UNLESS_DEFAULT,
     .on = "above the screen",
     .off = "below the screen",
     .recorded = true},
    {.name = "--language",
     .value = "N",
     .kind = HOST_VALUE_NUMBER,
     .lo = 0,
     .hi = 9,
     .needs = "a language code from 0 to 9",
     .field = Field<&HostOptions::language>(),
     .help = "the console's language code (default 1 English; 0 Japanese,\n"
             "2 German, 3 French, 4 Spanish, 5 Italian, 6 Dutch, ...)",
     .label = "language",
     .recorded = true},
    {.name = "--capture",
     .value = "DIR",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::capture>(),
     .help = "write the game's frames into DIR, numbered as --frames counts them (a frame\n"
             "that cannot be written ends the run, exit status 76)",
     .label = "capture",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--capture-every",
     .value = "N",
     .kind = HOST_VALUE_NUMBER,
     .lo = 1,
     .hi = INT32_MAX,
     .needs = "a whole number of frames from 1",
     .field = Field<&HostOptions::captureEvery>(),
     .help = "capture only every Nth frame (default 1: every frame)",
     .label = "capture every",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--render-threads",
     .value = "N",
     .kind = HOST_VALUE_NUMBER,
     .lo = 1,
     .hi = 64,
     .needs = "a number of threads from 1 to 64",
     .field = Field<&HostOptions::renderThreads>(),
     .help = "draw pixels on N threads, the same pixels for any N (default: 1\n"
             "with --fixed-step, else one a core up to 4)",
     .label = "render threads",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--audio-out",
     .value = "FILE",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::audioOut>(),
     .help = "write the mixed sound to FILE as a WAV (no sound device then; a FIFO or a device\n"
             "gets it as a stream, its sizes 0xFFFFFFFF: not known; a write that fails ends the run,\n"
             "exit status 76)",
     .label = "audio out",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--drive-status",
     .value = "N",
     .kind = HOST_VALUE_NUMBER,
     .lo = -1,
     .hi = 11,
     .only = kDriveStates,
     .onlyCount = std::size(kDriveStates),
     .needs = "0, 1, 4, 6, 11 or -1",
     .field = Field<&HostOptions::driveStatus>(),
     .help = "force the disc drive's status: 1 busy, 4 no disc, 6 wrong disc,\n"
             "11 retry, -1 fatal error (default 0: the drive's own)",
     .label = "drive status",
     .show = HOST_SHOW_UNLESS_DEFAULT,
     .recorded = true},
    {.name = "--record",
     .value = "FILE",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::record>(),
     .help = "write the remotes' input of this run to FILE (runs with --fixed-step; a FIFO or a\n"
             "device gets it as a stream; a write that fails ends the run, exit status 76)",
     .label = "record",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--replay",
     .value = "FILE",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::replay>(),
     .help = "play the remotes' input back from FILE (a regular file), with its console settings;\n"
             "the run stops at the first frame that differs from the recording",
     .label = "replay",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--input-timeline",
     .value = "FILE",
     .kind = HOST_VALUE_TEXT,
     .field = Field<&HostOptions::inputTimeline>(),
     .help = "remote 1 follows the timeline in FILE instead of the keyboard and mouse:\n"
             "lines 'FRAME button... [pointer X Y] [drive S]' ('#' comments; drive S\n"
             "forces the drive status S while the line holds); --record records it",
     .label = "input timeline",
     .show = HOST_SHOW_UNLESS_DEFAULT},
    {.name = "--script-print",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::scriptPrint>(),
     .help = "the scripts' print writes its words to the log, with the script clock\n"
             "in milliseconds (by default it writes nothing)",
     .label = "script print",
     .show = HOST_SHOW_UNLESS_DEFAULT,
     .on = "to the log",
     .off = "silent"},
    {.name = "--verbose",
     .kind = HOST_VALUE_SWITCH,
     .field = Field<&HostOptions::verbose>(),
     .help = "the log also shows the game's debug lines (descriptor types, files queued,\n"
             "the game's states); by default it says where frames and saves go, what goes wrong,\n"
             "and power and reset",
     .label = "debug lines",
     .show = HOST_SHOW_UNLESS_DEFAULT,
     .on = "in the log",
     .off = "left out"},
    {.name = "--help",
     .alias = "-h",
     .kind = HOST_VALUE_HELP,
     .field = {&SetNothing, &GetNothing},
     .help = "show this text",
     .show = HOST_SHOW_NEVER},
};

// Takes a whole decimal number or nothing: "12x" stops short of the end, "+5" and " 5" do not
// start a number for from_chars, and one too big for 64 bits comes back as an error. A row without
// a list allows its whole range.
bool ReadNumber(const HostOptionRow& row, const char* s, int64_t* out) {
  int64_t v = 0;
  const char* end = s + std::strlen(s);
  auto [p, ec] = std::from_chars(s, end, v);
  if (ec != std::errc() || p != end || v < row.lo || v > row.hi) return false;
  bool allowed = row.only == nullptr;
  for (size_t i = 0; i < row.onlyCount; ++i) allowed |= row.only[i] == v;
  *out = v;
  return allowed;
}

// The month must be 1 to 12, as it indexes the table. By the leap rule 1900 has 28 days in
// February and 2000 has 29.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ReadDate(const HostOptionRow& row, const char* s) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // Exactly three items must be read: a fourth means text after the day, as in 2009-01-01x. The
  // month is tested before DaysInMonth is called with it. For 2009-02-29 the month has 28 days, so
  // the date is refused; 2008-02-29 passes.
  return std::sscanf(s, "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && y >= row.lo && y <= row.hi && m >= 1 && m <= 12 &&
         d >= 1 && d <= DaysInMonth(y, m);
}

// Names match whole, so --frames=10 is not found: a value is an argument of its own. The row
// returned belongs to the table and lasts as long as the program; null means no such option.
const HostOptionRow* FindRow(const std::string& arg) {
  for (const HostOptionRow& row : kRows) {
    if (arg == row.name || (row.alias && arg == row.alias)) return &row;
  }
  return nullptr;
}

// Checks a value by its row's kind, then sets the row's field.
bool SetRow(const HostOptionRow& row, HostOptions* opts, const char* value, std::string* error) {
  int64_t number = 0;
  // Text is taken as it is, with no check that a folder or file exists. `number` stays 0 for kinds
  // other than numbers, whose setters do not use it.
  bool good = row.kind == HOST_VALUE_NUMBER ? ReadNumber(row, value, &number)
              : row.kind == HOST_VALUE_DATE ? ReadDate(row, value)
                                            : true;
  if (!good) {
    *error = std::string("option ") + row.name + " needs " + row.needs + ", not '" + OS_Escaped(value) + "'";
    return false;
  }
  // Reached only with a good value, so a refused one leaves the field as it was.
  row.field.set(opts, value, number);
  return true;
}

// An option and its value, as the help's first column shows them.
std::string UsageLeft(const HostOptionRow& row) {
  std::string left = row.name;
  if (row.value) left += std::string(" ") + row.value;
  return left;
}

// The default of an option that takes a value, where its help does not give
// it already and there is one (no capture, no recording: nothing to show).
std::string UsageDefault(const HostOptionRow& row) {
  // The plain word "default" anywhere in a row's help suppresses the addition, so a help text that
  // uses the word has to give the default itself.
  if (row.kind == HOST_VALUE_SWITCH || row.kind == HOST_VALUE_HELP || std::strstr(row.help, "default")) return "";
  // For --frames this gives " (default: unlimited)" rather than the number stored.
  const std::string value = row.on ? row.on : row.field.get(kDefaults);
  return value.empty() ? "" : " (default: " + value + ")";
}

}  // namespace

const HostOptionRow* Host_OptionTable(size_t* count) {
  *count = std::size(kRows);
  return kRows;
}

// Starts from the defaults whatever `opts` held, then goes from left to right, so an option given
// twice keeps its last value. After an error or a call for help, `opts` may be partly filled and
// has not been through the checks at the end.
HostParseResult Host_ParseOptions(int argc, const char* const* argv, HostOptions* opts, std::string* error) {
  *opts = Defaults();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const HostOptionRow* row = FindRow(arg);
    if (!row) {
      *error = "unknown option '" + OS_Escaped(arg) + "'";
      return HOST_PARSE_ERROR;
    }
    // Ends the parse at once: what follows is not looked at, while a mistake before it has already
    // been returned as an error.
    if (row->kind == HOST_VALUE_HELP) return HOST_PARSE_HELP;
    const char* value = "";
    if (row->kind != HOST_VALUE_SWITCH) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return HOST_PARSE_ERROR;
      }
      // The next argument is the value whatever it begins with, which is what lets --drive-status
      // take -1.
      value = argv[++i];
    }
    if (!SetRow(*row, opts, value, error)) return HOST_PARSE_ERROR;
  }
  // The pairs are tested once the whole line is read, so the order in which they were given makes
  // no difference.
  if (opts->headless && opts->window) {
    *error = "options --headless and --window exclude each other";
    return HOST_PARSE_ERROR;
  }
  if (!opts->record.empty() && !opts->replay.empty()) {
    *error = "options --record and --replay exclude each other";
    return HOST_PARSE_ERROR;
  }
  // A timeline and a replay would both supply remote 1's input. A timeline with --record is
  // allowed.
  if (!opts->inputTimeline.empty() && !opts->replay.empty()) {
    *error = "options --input-timeline and --replay exclude each other";
    return HOST_PARSE_ERROR;
  }
  // Recordings only replay in deterministic time.
  if (!opts->record.empty() || !opts->replay.empty()) opts->fixedStep = true;
  return HOST_PARSE_OK;
}

// Sets one console setting read from a recording, by its option name. The caller's other options
// stay as they are, and a known option such as --capture is refused because its row is not marked
// as recorded.
bool Host_SetRecordedOption(HostOptions* opts, const std::string& name, const std::string& value, std::string* error) {
  const HostOptionRow* row = FindRow(name);
  if (!row || !row->recorded) {
    *error = "option '" + OS_Escaped(name) + "' is not one a recording keeps";
    return false;
  }
  if (row->kind == HOST_VALUE_SWITCH) {
    // Stricter than the setter, which takes any text but "0" as on: without this test "no" would
    // turn the switch on.
    if (value != "0" && value != "1") {
      *error = "option " + name + " needs 0 or 1, not '" + OS_Escaped(value) + "'";
      return false;
    }
    row->field.set(opts, value.c_str(), 0);
    return true;
  }
  // The same limits and messages as on the command line: a --language of 12 is refused here too.
  return SetRow(*row, opts, value.c_str(), error);
}

std::string Host_Usage(const char* program) {
  size_t width = 0;
  for (const HostOptionRow& row : kRows) width = std::max(width, UsageLeft(row).size());
  // Two spaces before the option, the widest first column, and two spaces after it. With
  // "--input-timeline FILE" the widest at 21 characters, the help texts start after 25.
  const std::string indent(2 + width + 2, ' ');
  std::string s = "usage: ";
  s += program;
  s += " [options]\n";
  for (const HostOptionRow& row : kRows) {
    std::string left = UsageLeft(row);
    left.resize(width, ' ');
    s += "  " + left + "  ";
    // A line break inside a help text is followed by the indent, so its further lines stay in the
    // second column.
    for (const char* c = row.help; *c; ++c) s += *c == '\n' ? "\n" + indent : std::string(1, *c);
    s += UsageDefault(row) + "\n";
  }
  return s + "\ninput bindings:\n" + HostInput_Bindings();
}

std::string Host_UsageError(const char* program, const std::string& error) {
  return std::string("brashwing: ") + error + " ('" + program + " --help' lists the options)\n";
}

std::string Host_Describe(const HostOptions& o) {
  std::string s;
  for (const HostOptionRow& row : kRows) {
    std::string value = row.field.get(o);
    // Compared as text, so an option given its default value by hand counts as not given:
    // --capture-every 1 adds no line.
    bool isDefault = value == row.field.get(kDefaults);
    if (row.show == HOST_SHOW_NEVER || (row.show == HOST_SHOW_UNLESS_DEFAULT && isDefault) ||
        (row.show == HOST_SHOW_IN_FIXED_STEP && !o.fixedStep))
      continue;
    if (row.kind == HOST_VALUE_SWITCH) {
      // The words come straight from the row, where a null would break the string; --window has
      // neither word and is passed over above.
      value = value == "1" ? row.on : row.off;
    } else if (row.on && isDefault) {
      // So the line reads "frames: unlimited" by default and "frames: 600" after --frames 600.
      value = row.on;
    }
    s += std::string(row.label) + ": " + value + "\n";
  }
  return s;
}

// The reference stays good across Host_SetOptions, which assigns to the same object, but a pointer
// into one of its strings may not. Neither function takes a lock, so the options have to be set
// before other threads read them.
const HostOptions& Host_Options() { return gOptions; }
void Host_SetOptions(const HostOptions& opts) { gOptions = opts; }
