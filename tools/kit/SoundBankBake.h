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
// Defaults as shown, ranges: an event's id 0 to 65535 (required), category 0
// to 2, maxinstances 1 to 65535, volumes, fadeout and distances not negative,
// maxdistance not below mindistance, pitch -4 to 4 octaves; numbers read whole
// (tools/kit/ToolNumbers.h); an event has samples (65,535 at the most) or a
// stream, not both; an event's id and a category's index are given once (the
// game plays the first event of an id).
// Voice-over (line index = position; files relative to the XML's folder, 4096
// lines at the most):
//   <voiceover> <line file="lines/hello.wav"/> ... </voiceover>
#pragma once
#include <string>
#include <vector>

#include "sdk/Types.h"

namespace soundbank {

// The bank file of a bank's XML; false, with the line and the reason in
// error, when it cannot be made: no <bank>, an element out of place, a value
// that is no such number or out of its range, an event with no sample and no
// stream.
bool BuildBank(const char* text, size_t length, std::vector<u8>* out, std::string* error);
// The voice-over file of a voice-over XML whose files lie under folder; false,
// with the line and the reason in error, when a line's file cannot be read or
// is not 16-bit PCM (with the reason), or there are too many lines.
bool BuildVoiceOver(const char* text, size_t length, const std::string& folder, std::vector<u8>* out,
                    std::string* error);
// The same from the XML file at path; false, with the file and the line, for
// one that cannot be read, is empty or is refused. A voice-over's files lie
// beside it. A bank's samples and streams are read where the game finds them:
// in the media folder (global/snd_wii/) of the disc the bank is baked onto
// (`bank`), else of the XML's disc, else beside the XML; a bank naming one
// that cannot be read or is no 16-bit PCM WAV (a
// stream may also be a voice-over file) is refused at its line. Names are
// found as the game finds them, whatever the case of their letters A to Z.
bool LoadBank(const std::string& path, std::vector<u8>* out, std::string* error, const std::string& bank = "");
bool LoadVoiceOver(const std::string& path, std::vector<u8>* out, std::string* error);

}  // namespace soundbank
