// Runs the tool programs as a person would, and writes the small source files
// their tests feed them.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/Types.h"
#include "tests/fixtures/GameProgram.h"

struct ToolResult {
  int code = -1;
  std::string text;  // stdout and stderr
};

inline ToolResult RunTool(const std::string& name, const std::vector<std::string>& args) {
  Program run = StartProgram(ToolProgram(name), args);
  const int code = Wait(run, std::chrono::seconds(120));
  return {code, run.text};
}

// The names in a folder, sorted: an output or a temporary left behind shows.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A command a tool refuses, and what its one line says.
struct RefusedCommand {
  const char* tool;
  std::vector<std::string> args;
  std::string says;
};

// Runs each command: each is refused as every tool refuses (status 2, one
// line that starts with the tool's name and holds what it says) and leaves
// the folder as `before` lists it.
inline void ExpectRefused(const std::vector<RefusedCommand>& commands, const std::string& folder,
                          const std::vector<std::string>& before) {
  for (const RefusedCommand& c : commands) {
    const ToolResult r = RunTool(c.tool, c.args);
    SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + ": " + r.text);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text.rfind(std::string(c.tool) + ": ", 0), 0u);
    EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1);
    EXPECT_NE(r.text.find(c.says), std::string::npos);
    EXPECT_EQ(Listing(folder), before) << "an output or a temporary was left behind";
  }
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An RGBA PNG (4 bytes a texel, rows top to bottom).
inline bool WriteRgbaPng(const std::string& path, const std::vector<u8>& rgba, u32 width, u32 height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), png_int_32(width * 4), nullptr) != 0;
}

// A 16-bit PCM WAV of two samples, as a voice-over line names.
inline std::string SmallWav() {
  std::string w = "RIFF";
  auto u32le = [&](u32 v) {
    for (int i = 0; i < 4; ++i) w += char(v >> (8 * i));
  };
  auto u16le = [&](u32 v) { w += char(v), w += char(v >> 8); };
  u32le(40);
  w += "WAVEfmt ";
  u32le(16);
  u16le(1), u16le(1), u32le(16000), u32le(32000), u16le(2), u16le(16);
  w += "data";
  u32le(4);
  u32le(0x7FFF0100);
  return w;
}

// The label font the tests use.
inline const char kLabelFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// That font with its outlines (its table "glyf") overwritten with 0xFF: it
// opens and maps every character it has, and gives none of their glyphs.
inline std::string DamagedGlyphsFont() {
  std::string font = ReadFileBytes(kLabelFont);
  const auto be = [&](size_t at, int bytes) {
    u32 v = 0;
    for (int i = 0; i < bytes && at + size_t(i) < font.size(); ++i) v = v << 8 | u8(font[at + size_t(i)]);
    return v;
  };
  const u32 tables = be(4, 2);
  for (u32 i = 0; i < tables; ++i) {
    const size_t entry = 12 + 16 * size_t(i);
    if (font.compare(entry, 4, "glyf") != 0) continue;
    const size_t at = be(entry + 8, 4), length = be(entry + 12, 4);
    if (at + length <= font.size()) font.replace(at, length, length, char(0xFF));
    return font;
  }
  ADD_FAILURE() << kLabelFont << " has no table glyf";
  return font;
}
