// Writes the audio kit's event bank and voice-over files from their readable
// XML forms (shared by tools/soundbank.cpp and the tests that need a bank).
//
// Bank:
//   <bank>
//     <category index="0" name="music" volume="1.0"/>        (0-2; absent ones have volume 1)
//     <group name="static">                                  (index = position)
//       <event name="beep" id="1" category="1" mode="2d|3d" loop="0|1" order="inorder|random"
//              volume="1" pitch="0" fadeout="0" mindistance="1" maxdistance="100" maxinstances="1"
//              stream="music/theme.wav">                     (stream: played from the disc, no samples)
//         <sample file="beep.wav"/>                          (WAVs under the media path)
//       </event>
//     </group>
//   </bank>
// Voice-over (line index = position; files relative to the XML's folder):
//   <voiceover> <line file="lines/hello.wav"/> ... </voiceover>
#pragma once
#include <string>
#include <vector>

#include "sdk/Types.h"

namespace soundbank {

// The bank file of a bank's XML; false, with the reason in error (and the
// line, for an element out of place or out of range), when it cannot be made.
bool BuildBank(const char* text, size_t length, std::vector<u8>* out, std::string* error);
// A whole file's bytes; false when it cannot be read.
bool ReadFile(const std::string& path, std::vector<u8>* bytes);
// The voice-over file of a voice-over XML whose files lie under folder; false,
// with the line and the reason in error, when a line's file cannot be read or
// is not 16-bit PCM, or there are too many lines.
bool BuildVoiceOver(const char* text, size_t length, const std::string& folder, std::vector<u8>* out,
                    std::string* error);

}  // namespace soundbank
