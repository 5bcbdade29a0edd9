// A note's script function the scripts lack is said with the animation that
// holds the note and the file the animation was read from: the baked note
// keeps only the function's identifier.
#include <cstdio>
#include <string>

#include "anim/Notetrack.h"
#include "anim/SkelAnim.h"
#include "core/NamesGiven.h"
#include "tests/anim/BakedAnimRig.h"

namespace note_place_test {

namespace {

class NotePlace : public BakedAnimRig {
 protected:
  NotePlace() { walkNotes_ = R"(<notes><note time="80" flags="512" script="onstpe"/></notes>)"; }

  // What playing the note through says.
  std::string Played() {
    const SkelAnim* walk = DB_GetSkelAnim(AnimId("walk"));
    const AnimTrack* notes = walk ? SkelAnim_Notetrack(walk) : nullptr;
    if (!notes) return "no note track";
    const float start = SkelAnim_StartTime(walk), length = SkelAnim_Duration(walk);
    OutputCapture out;
    int flags = 0;
    Notetrack_Interp(notes, start + length / 2, start, length, &flags, nullptr, nullptr, 0);
    return (flags & 0x200) ? out.Take() : "no script note fired";
  }
  static std::string Line(const std::string& place) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s calls the script function 0x%08X (named by the game's data), which no script of the disc "
                  "defines; the call does nothing\n",
                  place.c_str(), AnimId("onstpe"));
    return text;
  }
};

TEST_F(NotePlace, AFunctionANoteCallsThatTheScriptsLackIsSaidWithItsAnimationAndFile) {
  char place[96];
  std::snprintf(place, sizeof place, "an animation's note of 0x%08X in \"global/anims.wii\"", AnimId("walk"));
  const std::string said = Played();
  EXPECT_NE(said.find(Line(place)), std::string::npos) << said;
}

TEST_F(NotePlace, TheAnimationIsNamedAsADescriptorWroteIt) {
  NamesGiven_Keep(AnimId("walk"), "Walk", "global/scripts/char.ddf", 25);
  const std::string said = Played();
  EXPECT_NE(said.find(Line("an animation's note of \"Walk\" in \"global/anims.wii\"")), std::string::npos) << said;
}

}  // namespace

}  // namespace note_place_test
