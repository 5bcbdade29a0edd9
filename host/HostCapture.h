// Presented frames written as PNG files.
#pragma once
#include <string>

#include "sdk/Types.h"

// DIR/frame_000042.png: numbered by the game's frame, from 1.
std::string Capture_FrameName(const std::string& dir, u64 frame);
// Writes an RGB image (3 bytes a pixel, rows top to bottom). The file appears
// whole or not at all, so a run that ends mid-write leaves no broken frame.
bool Capture_WritePng(const std::string& path, const u8* rgb, u32 width, u32 height, std::string* error);
