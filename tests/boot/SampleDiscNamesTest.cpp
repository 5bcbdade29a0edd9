// The names on the sample disc that were chosen for their identifier: the game
// knows these things only by the CRC-32 of a name (a script function it calls,
// a record or group it looks for), so the disc names them with `crcname`.
// Each must hash to its identifier and stand in its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "tests/fixtures/SourceTree.h"

namespace sample_disc_names_test {

namespace {

struct ForgedName {
  const char* file;  // on the sample disc
  std::string name;
  u32 id;
};

const std::vector<ForgedName> kForged = {
    {"global/scripts/sgiistat.ds", "savegame_message_eamemkcmegaeaaaa", 0x46D63F85},  // shows a message
    {"global/scripts/sgiistat.ds", "savegame_tick_ackigagmiaeeaaaa", 0xAF02A877},     // each frame of the dialogues
    {"global/scripts/wii.ddf", "textfont_kbkgbqja", 0xBA54D88D},                      // the text manager's settings
    {"global/scripts/sndbnk.ddf", "ambient_baandooc", 0x5AD9A87A},  // the volume group a pause keeps playing
    {"global/scripts/utiistat.ds", "status_enter_ocaakkemkeaeaaaa", 0x04F82ECA},  // a system condition begins
    {"global/scripts/utiistat.ds", "status_leave_aokmcoagioaeaaaa", 0xA1153CFE},  // and ends
    // Texts and sounds the screen layer asks for by identifier.
    {"global/scripts/wiistrus.txt", "txt_continue_hint_kekccaciemaaaaaa", 0x8F135A73},   // under the continue prompt
    {"global/scripts/wiistrus.txt", "txt_skip_prompt_eagcammmioeaaaaa", 0x80BC5238},     // a cutscene's skip prompt
    {"global/scripts/wiistrus.txt", "txt_centre_message_igokamigeeaeaaaa", 0xA1ED0144},  // a cutscene's message
    {"global/scripts/wiistrfr.txt", "txt_continue_hint_kekccaciemaaaaaa", 0x8F135A73},
    {"global/scripts/wiistrfr.txt", "txt_skip_prompt_eagcammmioeaaaaa", 0x80BC5238},
    {"global/scripts/wiistrfr.txt", "txt_centre_message_igokamigeeaeaaaa", 0xA1ED0144},
    {"global/scripts/sounds.ddf", "score_tick_gegagmkoeeeaaaaa", 0x84674A4C},  // the rolling score's tick
    // The front end's entry points, and the cutscene key of the title camera.
    {"global/scripts/frontend.ds", "frontend_language_macacoiceeaeaaaa", 0x4E0B155F},   // the boot's language step
    {"global/scripts/frontend.ds", "frontend_titlemenu_eagkogeaogeeaaaa", 0x45F6E5B6},  // the title menu
    {"global/scripts/frontend.ds", "frontend_loading_kggcecggaaaeaaaa", 0x04546BB6},    // the loading screen
    {"global/scripts/archetyp.at", "cutscene_elements_amamkcmieoaeaaaa", 0x108556E2},   // elements on in a cutscene

    // The range mission's.
    {"global/scripts/globals.ds", "mission_start_iiockigaimaaaaaa", 0x95B12E77},    // a mission is about to run
    {"global/scripts/globals.ds", "pause_menu_iaeomgkiaeeeaaaa", 0xDE879A82},       // the pause menu
    {"global/scripts/globals.ds", "minus_menu_aekcccmmkaaeaaaa", 0x5AABF344},       // the minus button's menu
    {"global/scripts/globals.ds", "post_mission_meoakcgaagaeaaaa", 0xD8808029},     // a mission has ended
    {"global/scripts/globals.ds", "hud_on_kkiaggmaooeeaaaa", 0xE21088A0},           // the HUD comes on
    {"global/scripts/globals.ds", "hud_off_kgiemkicicaeaaaa", 0x74879A8A},          // and goes
    {"global/scripts/archetyp.at", "objectinstance_gokgcmoackeaaaaa", 0x557C4B4D},  // the launcher's projectile
    {"global/scripts/archetyp.at", "shapetavjxmm", 0xD4AFFB7A},                     // what sets an impulse off
};

// A UTF-16 text (the string files, with their byte-order mark) is read as its
// low bytes, which hold the names.
std::string DiscFile(const char* relative) {
  const std::string bytes = ReadSourceFile(std::string("disc/") + relative);
  if (bytes.rfind("\xFF\xFE", 0) != 0) return bytes;
  std::string narrow;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) narrow += bytes[i + 1] ? '?' : bytes[i];
  return narrow;
}

// Empty when the name hashes to its identifier and stands in its file.
std::string Wrong(const ForgedName& f) {
  char id[16];
  std::snprintf(id, sizeof id, "%08X", Ostvale::Crc32(f.name.c_str()).GetValue());
  if (Ostvale::Crc32(f.name.c_str()).GetValue() != f.id) return f.name + " hashes to " + id;
  if (DiscFile(f.file).find(f.name) == std::string::npos) return f.name + " is not in " + f.file;
  return "";
}

TEST(SampleDiscNames, EachForgedNameHashesToItsIdentifierAndStandsInItsFile) {
  for (const ForgedName& f : kForged) EXPECT_EQ(Wrong(f), "") << f.file;
}

TEST(SampleDiscNames, ANameChangedByOneLetterIsCaught) {
  for (ForgedName f : kForged) {
    f.name.back() = f.name.back() == 'a' ? 'b' : 'a';
    EXPECT_NE(Wrong(f), "") << f.name;
  }
}

}  // namespace

}  // namespace sample_disc_names_test
