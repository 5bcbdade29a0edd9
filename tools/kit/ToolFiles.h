// What every tool does with its files and its failures: an input is read
// whole, up to the most its kind may hold; an output that is a file, or
// nothing yet, is written to a temporary beside it and put in place only once
// every output is written, so that a failed run leaves what stood there
// before; an output that is a FIFO or a character device is written into as a
// stream. A failure is one line on stderr and exit status 2.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sdk/Types.h"

enum : int { TOOL_FAILED = 2 };

// The most a baker reads of one source: a text source (XML, OBJ, MTL, a city,
// a manifest), and any other (a PNG, a WAV, a baked record, a label font),
// which must fit the console's larger memory.
constexpr u64 TOOL_TEXT_MOST = u64(16) << 20;
constexpr u64 TOOL_FILE_MOST = u64(64) << 20;

// False with a message naming the file when it cannot be read, or when it
// holds more than `most` bytes (with its size and the limit; a file that
// never ends, a device, is read no further). A FIFO nobody writes yet is said
// once and waited for. Every file read is remembered as a source of the bake,
// which no output may overwrite.
bool Tool_Read(const std::string& path, std::string* bytes, std::string* error, u64 most = TOOL_FILE_MOST);
// A baker's source: as Tool_Read of a text, and false too when it holds
// nothing but blanks ("PATH is empty").
bool Tool_ReadSource(const std::string& path, std::string* text, std::string* error);
// A baker's source read as Tool_ReadSource reads it and handed to
// parse(text), which sets *error where it fails: its failure is said after
// the file's path.
template <typename Parse>
bool Tool_LoadSource(const std::string& path, std::string* error, Parse parse) {
  std::string text;
  if (!Tool_ReadSource(path, &text, error)) return false;
  if (parse(text)) return true;
  *error = path + ": " + *error;
  return false;
}
// The file `name` (a disc path, '/' between folders) names under `folder`, as
// the game finds it: a folder or file whose name differs from the one written
// only in the case of the letters A to Z is taken. folder + "/" + name where
// nothing matches, so that reading it says what is missing.
std::string Tool_DiscFile(const std::string& folder, const std::string& name);
// A PNG as RGBA rows (4 bytes a texel), at most `limit` texels on a side. A
// 16-bit one is cut to 8 bits keeping its values, as an 8-bit one is read,
// unless it names its colour space, which is converted to sRGB.
bool Tool_ReadPng(const std::string& path, u32 limit, std::vector<u8>* rgba, u32* width, u32* height,
                  std::string* error);

struct ToolOutput {
  std::string path;
  std::string bytes;
};
// Writes every output, or none of them: false with a message when one cannot
// be written, and every output as it was. An output that is a source read by
// Tool_Read, or that is another output (by the file it names: links and hard
// links count), is refused naming both paths before anything is written. A
// link is followed to what it leads to (a file is made where a link to
// nothing leads; a link to a pipe, as /proc/self/fd/1 is, leads to the pipe).
// A file there, or nothing, is replaced whole, each file swapped into place
// and all swapped back when one cannot be; a FIFO or a character device takes
// the bytes as a stream, once every file is written and before any is put in
// place (a FIFO's open waits for its reader, which a line says); a folder, a
// socket or a block device (a disk) is refused. A stream's reader that
// leaves, or a device that takes no more (a full one), fails the write, with
// the host's reason, as does a file past the size limit (ulimit -f): no
// SIGXFSZ ends the program. SIGINT, SIGTERM or SIGHUP meanwhile remove the
// temporaries before the signal ends the program.
bool Tool_WriteAll(const std::vector<ToolOutput>& outputs, std::string* error);
std::string Tool_Bytes(const std::vector<u8>& bytes);

// Prints "tool: message" on stderr; returns TOOL_FAILED.
int Tool_Fail(const char* tool, const std::string& message);
// True when an argument asks for --help (or -h); the tool prints its usage
// on stdout and exits 0.
bool Tool_AsksHelp(int argc, char** argv);
int Tool_Help(const char* usage);
// The usage on stderr as the failure of a bad command line.
int Tool_Usage(const char* usage);
// The first argument from argv[from] on that reads as an option ("-x",
// "--frobnicate"): a baker takes its options first, and a word past them
// that begins with '-' is a slip, never a file to write (a file so named is
// written ./-x). Null when there is none.
const char* Tool_StrayOption(int argc, char** argv, int from);
// Refuses such an argument with one line on stderr; returns TOOL_FAILED.
int Tool_RefuseOption(const char* tool, const char* argument);
