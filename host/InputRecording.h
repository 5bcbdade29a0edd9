// Input recordings: what the remotes sent in each frame of a fixed-step run,
// with the console settings the run started from, so a replay of the same
// build gives the same run. The file is read as outside input: every size and
// count is checked against its bytes before anything is used.
//
// Layout (big-endian):
//   "BWIR", u16 version 1, u16 setting count, then per setting: u8 name
//   length, name, u8 value length, value (option rows and their values);
//   u32 seed of the game's random generator.
//   Frames to the end of the file, each: u32 time base at the frame, u8 x 4
//   what the game did with each remote (WPAD_SEEN_* bits), u8 events (reset,
//   power, HOME), s32 forced drive status, then per channel u8 connected, s8
//   probe result, u8 sample count (at most 16) and the samples (72 bytes
//   each), and last a u32 CRC-32 of the frame's bytes before it.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sdk/wpad/KPAD.h"
#include "sdk/wpad/WPAD.h"

enum : u8 { RECORDING_RESET = 0x01, RECORDING_POWER = 0x02, RECORDING_HOME = 0x04 };

struct RecordedChannel {
  u8 connected = 0;
  s8 probe = WPAD_ERR_NO_REMOTE;
  std::vector<KPADStatus> samples;  // newest first
};

struct RecordedFrame {
  u32 tick = 0;
  WPADHostSeen seen = {};
  u8 events = 0;
  s32 driveStatus = 0;
  RecordedChannel channel[WPAD_MAX_CHANNELS];
  u32 checksum = 0;  // as read; the writer computes its own
};

struct RecordingHeader {
  std::vector<std::pair<std::string, std::string>> settings;  // option name, value
  u32 seed = 0;
};

std::string Recording_EncodeHeader(const RecordingHeader& header);
// The frame's bytes with their checksum at the end.
std::string Recording_EncodeFrame(const RecordedFrame& frame);
// The CRC-32 of the frame's bytes as the file holds them.
u32 Recording_Checksum(const RecordedFrame& frame);

// Reads a whole recording. False with a message naming what does not fit
// (and where: a frame whose checksum does not match included) when the bytes
// are not a recording; nothing is kept then.
bool Recording_Parse(const u8* data, size_t size, RecordingHeader* header, std::vector<RecordedFrame>* frames,
                     std::string* error);
