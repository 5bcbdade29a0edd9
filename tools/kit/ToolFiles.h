// What every tool does with its files and its failures: an input is read
// whole, outputs go to temporaries beside their places and are renamed into
// place only once all of them are written, so that a failed run leaves no
// partial file behind; a failure is one line on stderr and exit status 2.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sdk/Types.h"

enum : int { TOOL_FAILED = 2 };

// False with a message naming the file when it cannot be read.
bool Tool_Read(const std::string& path, std::string* bytes, std::string* error);
// A PNG as RGBA rows (4 bytes a texel), at most `limit` texels on a side.
bool Tool_ReadPng(const std::string& path, u32 limit, std::vector<u8>* rgba, u32* width, u32* height,
                  std::string* error);

struct ToolOutput {
  std::string path;
  std::string bytes;
};
// Writes every output, or none of them: false with a message, and nothing
// left behind, when one cannot be written.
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
