/*
 * Runs lines of script against the `overlay` object and checks what they answer and what they make
 * the game do. The fixture installs a table of services and a table of game state callbacks, both
 * backed by one global record that holds settings and an ordered log of store calls. A test
 * evaluates a script expression through the global `r`, turns the result into text that also tells
 * its type, and compares that text, the log or the overlay's own fields. The record is reset
 * around each test, but within a test it carries over from one script line to the next, so the
 * order of cases matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "overlay/OverlayScript.h"
#include "overlay/OverlayServices.h"
#include "tests/overlay/OverlayRig.h"

namespace overlay_options_test {

using namespace overlay_rig;
using scriptcalls::Num;

// A game state that keeps what it is told and notes each store call.
struct RecordingGame {
  // Calls in the order they came, with their arguments in the text, so comparing the whole vector
  // catches a missing, extra or reordered call as well as a wrong slot.
  std::vector<std::string> calls;
  int slots = 2;
  // Indexed from 0, while scripts count slots from 1: script slot 1 is the used one here and
  // script slot 2 is free.
  bool used[2] = {true, false};
  // An empty name makes `getSaveGameName` answer 0, which is how script slot 2 comes to have no
  // name to read.
  std::u16string names[2] = {u"Ann", u""};
  int descIds[2] = {0x1234, 0};
  std::u16string defaultName = u"Player";
  std::u16string profile;
  // Music, effects and voice, in that order; the volume callbacks index it directly.
  float volumes[3] = {};
  int audio = 1;
  int language = 0;
  // Kept as raw numbers rather than bools, so a test can see the exact value that was stored and
  // not just whether it is on.
  unsigned vibration = 0, pitch = 0, yaw = 0;
  int subtitles = 0;
  // The answer of `isSaveStatusOK`. It is separate from `refused`: with this false the store calls
  // are still accepted and logged.
  bool ok = true;
  bool refused = false;  // a save or delete answers that the game state did not take it (another waits)
};
// The callbacks below capture nothing, so this global is the only way they can reach the state of
// the running test.
RecordingGame gGame;

void Note(const std::string& call) { gGame.calls.push_back(call); }

OverlayServices Services() {
  OverlayServices s = {};
  s.isSaveStatusOK = [] { return gGame.ok ? 1 : 0; };
  s.setDefaultSaveString = [](const unsigned short* name) {
    // Assigning to the string copies the text up to its terminator, so the caller's buffer need
    // only last for the call.
    gGame.defaultName = reinterpret_cast<const char16_t*>(name);
    Note("SetDefaultSaveString");
  };
  return s;
}

// Slots reach these callbacks counted from 0. The two that test a slot check its range first, but
// the name and description getters index straight into two-element arrays, so a caller must have
// checked the slot before it asks for them.
const OverlayGameState kGame = {
    .numSaveHeaders = [] { return gGame.slots; },
    .isSaveUsed = [](unsigned slot) { return slot < 2 && gGame.used[slot] ? 1 : 0; },
    .getSaveGameName = [](unsigned slot) { return slot < 2 && !gGame.names[slot].empty() ? 1 : 0; },
    .getSaveNameString = [](int slot) { return reinterpret_cast<unsigned short*>(gGame.names[slot].data()); },
    .getSaveDescID = [](int slot) { return gGame.descIds[slot]; },
    .getDefaultSaveString = [] { return reinterpret_cast<unsigned short*>(gGame.defaultName.data()); },
    .setDefaultSaveDescription = [](int id) { Note("SetDefaultSaveDescription(" + std::to_string(id) + ")"); },
    .setCurrentSaveIndex = [](int slot) { Note("SetCurrentSaveIndex(" + std::to_string(slot) + ")"); },
    .flushGame = [] { Note("FlushGame"); },
    .flushMission = [] { Note("FlushMission"); },
    .flushOptions = [] { Note("FlushOptions"); },
    .flushHeader = [](unsigned slot) { Note("FlushHeader(" + std::to_string(slot) + ")"); },
    .setProfile =
        [](const unsigned short* name, int slot) {
          // The name goes into its own field and only the slot into the log, so tests check the
          // text apart from the call order.
          gGame.profile = reinterpret_cast<const char16_t*>(name);
          Note("SetProfile(" + std::to_string(slot) + ")");
        },
    .commitGame =
        [](int second) {
          Note("CommitGame(" + std::to_string(second) + ")");
          return 1;
        },
    .commitOptions = [] { Note("CommitOptions"); },
    .mcSave =
        [](unsigned slot, int flag) {
          // Logged before the answer is given, so a refused request still shows up in `calls`. The
          // two delete callbacks do the same.
          Note("McSave(" + std::to_string(slot) + ", " + std::to_string(flag) + ")");
          return gGame.refused ? 0 : 1;
        },
    .deleteProfile =
        [](int slot) {
          Note("DeleteProfile(" + std::to_string(slot) + ")");
          return gGame.refused ? 0 : 1;
        },
    .mcDeleteTable =
        [] {
          Note("McDeleteTable");
          return gGame.refused ? 0 : 1;
        },
    .isVibrationOn = [] { return gGame.vibration; },
    .vibrationSet = [](int on, int now) { gGame.vibration = unsigned(on) * (now == 1 ? 1u : 100u); },
    .volumeBgm = [] { return gGame.volumes[0]; },
    .volumeBgmSet = [](float v) { gGame.volumes[0] = v; },
    .volumeSfx = [] { return gGame.volumes[1]; },
    .volumeSfxSet = [](float v) { gGame.volumes[1] = v; },
    .volumeVo = [] { return gGame.volumes[2]; },
    .volumeVoSet = [](float v) { gGame.volumes[2] = v; },
    .audioOutput = [] { return gGame.audio; },
    .audioOutputSet = [](int output) { gGame.audio = output; },
    .isSubtitlesDisplayed = [] { return gGame.subtitles; },
    .displaySubtitlesSet = [](int on) { gGame.subtitles = on; },
    .controllerDefaultsRestore = [] { Note("ControllerDefaultsRestore"); },
    .audioDefaultsRestore = [] { Note("AudioDefaultsRestore"); },
    .isPitchInverted = [] { return gGame.pitch; },
    .pitchInvertedSet = [](int on) { gGame.pitch = unsigned(on); },
    .isYawInverted = [] { return gGame.yaw; },
    .yawInvertedSet = [](int on) { gGame.yaw = unsigned(on); },
    .language = [] { return gGame.language; },
    .languageSet = [](int language) { gGame.language = language; },
    .setStringLoadedCB = [](VM::VMObject* function) { Note(function ? "StringLoadedCB" : "StringLoadedCB(none)"); },
};

class OptionsRig : public OverlayRig {
 protected:
  // The base rig comes up first, then the record gets its defaults back, and only then are the
  // callbacks that use it installed.
  void SetUp() override {
    OverlayRig::SetUp();
    gGame = {};
    const OverlayServices services = Services();
    OverlayServices_Set(&services);
    OverlayServices_SetGameState(&kGame);
  }
  // Undoes `SetUp` in reverse: both tables are taken out before the record is reset and before the
  // base rig goes down.
  void TearDown() override {
    OverlayServices_Set(nullptr);
    OverlayServices_SetGameState(nullptr);
    gGame = {};
    OverlayRig::TearDown();
  }
  // What the script line leaves in the global "r".
  static VM::VarType Eval(const std::string& expression) {
    // Each call overwrites `r`, so the argument must be a single expression, and a test that needs
    // two results has to use the first before it asks for the second.
    RunScript("r = " + expression);
    return Global("r");
  }
  // Gives each kind of value a distinct look, so that one string comparison checks type and value
  // together: the number 2 shows as `2`, but userdata holding 2 shows as `ud 2`.
  static std::string Shown(const VM::VarType& v) {
    switch (v.type) {
      case VM::TYPE_NIL:
        return "nil";
      case VM::TYPE_BOOL:
        return v.payload ? "true" : "false";
      case VM::TYPE_NUMBER: {
        // `std::to_string` writes six decimals. 0.25 gives `0.250000` and is trimmed to `0.25`; 2
        // gives `2.000000`, is trimmed to `2.` and then loses its point. The point stops the
        // trimming, so the zero of a 10 survives.
        std::string s = std::to_string(VM::GetNumber(&v));
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
      }
      case VM::TYPE_UCSTRING: {
        std::string out;
        // Cuts each 16-bit unit down to a char, which is enough for the plain ASCII names used
        // here but would garble others.
        for (const u16* w = VM::ValueObject(&v)->wtext; *w; ++w) out += char(*w);
        return "w\"" + out + "\"";
      }
      case VM::TYPE_USERDATA:
        return "ud " + std::to_string(v.payload);
      default:
        return "type " + std::to_string(v.type);
    }
  }
};

// Every method, with the argument count the class gives it (the object
// included, -1 any); three long names do not follow the short one.
struct Row {
  const char* name;
  int nargs;
};
// Looked up by name, so the order of rows is free. A method added to the class needs a row here
// and a change to both counts of 125 in the test below.
const Row kRows[] = {
    {"addtexture", -1},
    {"addtexturestr", -1},
    {"addcounter", 16},
    {"addcounternew", 17},
    {"addcountersimple", 11},
    {"addtextnew", -1},
    {"addtexthd", -1},
    {"addusertext", -1},
    {"addbar", -1},
    {"addrollerscore", -1},
    {"addmusicbar", -1},
    {"addcheckbox", 11},
    {"addslider", 12},
    {"addcircularelement", 13},
    {"addcompcontainer", 11},
    {"addkeyboard", -1},
    {"addbutton", -1},
    {"addsystembutton", -1},
    {"entergamelock", 6},
    {"useextendedmem", 2},
    {"isgamelock", 1},
    {"isstreamedloading", 1},
    {"enablesaving", 2},
    {"enable", 1},
    {"enabletitlebackground", 2},
    {"enabletitlecenter", 2},
    {"disable", 1},
    {"playmovie", -1},
    {"ismovieplaying", -1},
    {"setmonoeffectcolor", 4},
    {"setgeleffectcolor", 7},
    {"setmonoeffect", 3},
    {"setblureffect", 3},
    {"setcontrasteffect", 3},
    {"setdepthblureffect", 3},
    {"setgeleffect", 3},
    {"setbloomeffect", 3},
    {"setstrobeeffect", 3},
    {"setmotionblureffect", 2},
    {"enabledarkenframe", -1},
    {"enablepause", 2},
    {"ispaused", -1},
    {"iswidescreen", 1},
    {"resetsubtitles", 1},
    {"setsubtitlepositioning", 5},
    {"registertexturestrreadycb", 2},
    {"setinteracttextyoffset", 2},
    {"pushfunction", 2},
    {"popfunction", 1},
    {"clearfunctions", 1},
    {"runuser", -1},
    {"exitrunuser", -1},
    {"fadein", -1},
    {"fadeout", -1},
    {"loadfadingtexture", 3},
    {"freefadingtexture", 1},
    {"numsavegames", 1},
    {"getsavename", 2},
    {"getsavedescstring", 2},
    {"getsavedescid", 2},
    {"reloadprofiles", -1},
    {"issaveused", 2},
    {"isgamesaved", 2},
    {"isdefaultname", 2},
    {"setnewsave", 3},
    {"setdefaultsavename", 2},
    {"setdefaultsavedesc", 2},
    {"setdefaultsaveindex", 2},
    {"savetable", -1},
    {"loadtable", -1},
    {"reloadtables", -1},
    {"gettableprofilename", 2},
    {"iscurrentplayerinput", 2},
    {"dobootcheck", -1},
    {"numsgstatusindices", 1},
    {"setsgstatusindex", 2},
    {"deletesave", 2},
    {"isvibration", 1},
    {"setvibration", 2},
    {"setvolumebg", 2},
    {"setvolumesfx", 2},
    {"setvolumevoice", 2},
    {"getvolumebg", 1},
    {"getvolumesfx", 1},
    {"getvolumevoice", 1},
    {"getaudiotype", 1},
    {"setaudiotype", 2},
    {"issubtitles", 1},
    {"setsubtitles", 2},
    {"restorecontrollerdefaults", 1},
    {"restoreaudiodefaults", 1},
    {"setpitchinversion", 2},
    {"getpitchinversion", 1},
    {"setyawinversion", 2},
    {"getyawinversion", 1},
    {"setloadingiconenable", 2},
    {"setstartmissionprompticonenable", 2},
    {"setsystemcondition", 2},
    {"setsavestate", 2},
    {"requestcontinue", 2},
    {"removeallelement", 1},
    {"getlanguage", 1},
    {"setlanguage", 2},
    {"setstringloadedcb", -1},
    {"getstring", 2},
    {"setcursorenable", -1},
    {"setcursorcolor", 5},
    {"set3dcursorenable", -1},
    {"set3dcursormesh", 2},
    {"getcursorpos", 2},
    {"setcursoroffscreencb", 2},
    {"movecursorpos", -1},
    {"enableuserbit", -1},
    {"isuserbitset", 2},
    {"set3deffectenabled", 2},
    {"set3dcolorscheme", 2},
    {"set3dcameradistance", 2},
    {"set3dhalftoningenabled", 2},
    {"get3deffectenabled", 1},
    {"set3dskewvalue", 2},
    {"numcontrollersconnected", 1},
    {"irisopen", -1},
    {"irisclose", -1},
    {"underwatereffect", 2},
    {"enable_atd", 1},
};

TEST_F(OptionsRig, TheClassHoldsEveryMethodWithItsCountAndLongName) {
  ASSERT_EQ(std::size(kRows), 125u);
  ASSERT_NE(Overlay_pClassTable, nullptr);
  int functions = 0;
  // Walks the chain of every hash bucket and counts only function values. Together with the
  // lookups below this catches a method in the class that has no row, which the lookups alone
  // would miss.
  for (VM::TableEntry* bucket : Overlay_pClassTable->page->buckets)
    for (VM::TableEntry* e = bucket; e; e = e->next) functions += e->value.type == VM::TYPE_FUNCTION;
  EXPECT_EQ(functions, 125);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const VM::VarType* v = VM::GetTableVar(Overlay_pClassTable, Id(row.name));
    // Stops the test on a missing name, because the next line dereferences the entry.
    ASSERT_TRUE(v && VM::IsFunction(v));
    const VM::FunctionRecord* f = VM::GetFunction(v)->func;
    EXPECT_EQ(f->nparams, row.nargs);
    const std::string name = row.name;
    // The function record carries the id of its long name rather than text, so the expected name
    // is built here, as in `fadein` to `overlay_fadein`, and hashed with `Id` for the comparison.
    const std::string longName = name == "iswidescreen"    ? "overlay_ispwidescreen"
                                 : name == "addtexturestr" ? "overlay_addtexture"
                                 : name == "enable_atd"    ? "overlay_enableatd"
                                                           : "overlay_" + name;
    EXPECT_EQ(f->name, Id(longName.c_str()));
  }
}

TEST_F(OptionsRig, MethodsReadAndSetTheGameStateAndTheOverlay) {
  struct Case {
    const char* line;  // run first; may be empty
    const char* expression;
    const char* shown;
  };
  // Run in order against one state, so later cases see what earlier ones set: `Player` must be
  // tested as the default name before `Zed` replaces it. Slots show the shift from 1 to 0:
  // `getsavename(1)` reads slot 0, slot 2 has an empty name, and 0 and 3 lie outside the two
  // slots, so these last three give nil.
  const Case cases[] = {
      {"overlay:enableuserbit(3)", "overlay:isuserbitset(3)", "true"},
      {"", "overlay:isuserbitset(4)", "false"},
      {"overlay:enableuserbit(3, false)", "overlay:isuserbitset(3)", "false"},
      {"overlay:enableuserbit(31)", "overlay:isuserbitset(31)", "true"},
      {"overlay:enableuserbit(32)", "overlay:isuserbitset(32)", "false"},
      {"", "overlay:numsavegames()", "2"},
      {"", "overlay:getsavename(1)", "w\"Ann\""},
      {"", "overlay:getsavename(2)", "nil"},
      {"", "overlay:getsavename(0)", "nil"},
      {"", "overlay:getsavename(3)", "nil"},
      {"", "overlay:issaveused(1)", "true"},
      {"", "overlay:issaveused(3)", "false"},
      {"", "overlay:isgamesaved(1)", "true"},
      {"", "overlay:isgamesaved(2)", "false"},
      {"", "overlay:getsavedescid(1)", "ud 4660"},
      {"", "overlay:getsavedescid(5)", "nil"},
      {"", "overlay:isdefaultname(\"Player\")", "true"},
      {"", "overlay:isdefaultname(\"Play\")", "false"},
      {"overlay:setdefaultsavename(\"Zed\")", "overlay:isdefaultname(\"Zed\")", "true"},
      {"overlay:setvolumebg(0.25)", "overlay:getvolumebg()", "0.25"},
      {"overlay:setvolumesfx(0.5)", "overlay:getvolumesfx()", "0.5"},
      {"overlay:setvolumevoice(0.75)", "overlay:getvolumevoice()", "0.75"},
      {"overlay:setaudiotype(2)", "overlay:getaudiotype()", "2"},
      {"overlay:setsubtitles(true)", "overlay:issubtitles()", "true"},
      {"overlay:setpitchinversion(true)", "overlay:getpitchinversion()", "true"},
      {"", "overlay:getyawinversion()", "false"},
      {"overlay:setyawinversion(true)", "overlay:getyawinversion()", "true"},
      {"overlay:setvibration(true)", "overlay:isvibration()", "true"},
      {"overlay:setlanguage(3)", "overlay:getlanguage()", "4"},
      {"", "overlay:iscurrentplayerinput(1)", "true"},
      {"", "overlay:iscurrentplayerinput(2)", "false"},
      {"", "overlay:numcontrollersconnected()", "0"},
      {"", "overlay:iswidescreen()", "false"},
      {"overlay:setinteracttextyoffset(0.5)", "overlay:enablesaving(true)", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " / " + c.expression);
    if (*c.line) RunScript(c.line);
    EXPECT_EQ(Shown(Eval(c.expression)), c.shown);
  }
  // The setter passes 3 on unchanged while the getter answered 4 in the table above, so the two
  // are not mirror images: reading adds one and writing does not take it off.
  EXPECT_EQ(gGame.language, 3) << "stored as given";
  // The callback stores 100 instead of 1 when its second argument is not 1. `isvibration` would
  // still answer true then, so only this line notices the difference.
  EXPECT_EQ(gGame.vibration, 1u) << "set with the rumble at once";
  // Bit 3 was set and cleared again and bit 31 was set, which leaves 0x80000000. An index of 32
  // must leave no trace; a shift that wrapped round would have set bit 0.
  EXPECT_EQ(overlay->mnUserBits, 0x80000000u);
  // The script's 0.5 is kept scaled by 480, giving 240.
  EXPECT_FLOAT_EQ(overlay->mfInteractTextYOffset, 240);

  // The table ran with the rig's starting values, where player 1 was the current input and the
  // screen was not wide. Both are changed here to show that the answers follow the state.
  overlay->miActivePlayer = 2;
  SetScreen(true);
  EXPECT_EQ(Shown(Eval("overlay:iscurrentplayerinput(2)")), "true");
  EXPECT_EQ(Shown(Eval("overlay:iswidescreen()")), "true");
}

TEST_F(OptionsRig, ANewSaveEmptiesTheStoresAndWritesTheProfileAtOnce) {
  // Builds the global `missionmgr.save` with two entries: one that a new save must remove and one
  // that it must leave alone.
  VM::VMObject* mgr = VM::NewTable(nullptr);
  VM::VMObject* save = VM::NewTable(nullptr);
  const VM::VarType yes = scriptcalls::Bool(true), one = Num(1);
  VM::SetTableVar(save, Id("is_started"), &yes);
  VM::SetTableVar(save, Id("kept"), &one);
  const VM::VarType saveValue = scriptcalls::Object(VM::TYPE_TABLE, save);
  VM::SetTableVar(mgr, Id("save"), &saveValue);
  VM::SetVarTable(Id("missionmgr"), mgr);
  // Proves that scripts can reach the entry, since otherwise the nil expected after the save would
  // prove nothing.
  ASSERT_EQ(Shown(Eval("missionmgr.save.is_started")), "true");
  for (const char* outside : {"overlay:setnewsave(0, \"abc\")", "overlay:setnewsave(3, \"abc\")"})
    EXPECT_EQ(Shown(Eval(outside)), "false") << outside;
  EXPECT_TRUE(gGame.calls.empty()) << "a slot outside the slots touches nothing";
  // With a bad save status the script hears false, yet the whole sequence of calls below is still
  // made.
  gGame.ok = false;
  EXPECT_EQ(Shown(Eval("overlay:setnewsave(1, \"abc\")")), "false");
  // The save is asked for first: the game state starts it at its next
  // update, from the stores as they are then.
  const std::vector<std::string> order = {"McSave(0, 1)",         "FlushGame",      "FlushMission",
                                          "FlushOptions",         "FlushHeader(0)", "SetProfile(0)",
                                          "SetDefaultSaveString", "CommitGame(0)",  "CommitOptions"};
  // Script slot 1 appears as 0 in `McSave`, `FlushHeader` and `SetProfile`. The flushes come
  // before the new name is set and the commits come last, so what is committed is the emptied
  // stores with the new profile in them.
  EXPECT_EQ(gGame.calls, order);
  EXPECT_EQ(gGame.profile, u"abc");
  // The one name given by the script serves both as the profile's name and as the default save
  // name.
  EXPECT_EQ(gGame.defaultName, u"abc");
  EXPECT_EQ(Shown(Eval("missionmgr.save.is_started")), "nil");
  EXPECT_EQ(Shown(Eval("missionmgr.save.kept")), "1");

  gGame.ok = true;
  EXPECT_EQ(Shown(Eval("overlay:setnewsave(2, \"a name much too long for a profile\")")), "true");
  // Cut to 15 characters, which leaves room for the terminator in a buffer of
  // `OVERLAY_PROFILE_NAME` units.
  EXPECT_EQ(gGame.profile, u"a name much too");
  EXPECT_EQ(gGame.profile.size(), size_t(OVERLAY_PROFILE_NAME - 1));
  gGame.refused = true;
  // Drops the calls logged by the two saves above, so that the comparison sees only the refused
  // one.
  gGame.calls.clear();
  EXPECT_EQ(Shown(Eval("overlay:setnewsave(2, \"abc\")")), "false") << "a save the game state refused is not made";
  EXPECT_EQ(gGame.calls, std::vector<std::string>{"McSave(1, 1)"}) << "nor anything of the new profile";
  // Still the name from the save before, so the refusal came back before the profile was touched.
  EXPECT_EQ(gGame.profile, u"a name much too");
}

// A script's name into a caller's buffer: a string cut to fit and
// terminated, and anything else an empty name, never the bytes the buffer
// held before.
TEST_F(OptionsRig, ANameReadFromAnyValueIsWholeAndTerminated) {
  const VM::VarType wide =
      scriptcalls::Object(VM::TYPE_UCSTRING, VM::NewUCString(reinterpret_cast<const unsigned short*>(u"Ann")));
  VM::SetVar(Id("wide"), &wide);
  const struct {
    const char* value;  // a script expression
    // The expected return value. It is what tells an empty string, read with success, from a value
    // that is no string, since both leave an empty name.
    bool read;
    std::u16string name;
  } cases[] = {
      {"\"Zed\"", true, u"Zed"}, {"\"a name too long\"", true, u"a n"},
      {"\"\"", true, u""},       {"wide", true, u"Ann"},
      {"3", false, u""},         {"true", false, u""},
      {"nil", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const VM::VarType value = Eval(c.value);
    // Room for three characters and a terminator, so `Zed` just fits and `a name too long` becomes
    // `a n`.
    unsigned short out[4];
    // Filled with a nonzero value, so that a terminator found later must have been written by the
    // call.
    std::fill(std::begin(out), std::end(out), 0x7878);
    // The size is passed as a count of elements, not bytes.
    EXPECT_EQ(OverlayScript_Wide(&value, out, int(std::size(out))), c.read);
    // Up to the terminator, or the whole buffer where there is none.
    const auto* text = reinterpret_cast<const char16_t*>(out);
    // The search is bounded by the buffer, so a missing terminator yields a four-character name
    // that fails the comparison instead of a read past the end.
    EXPECT_EQ(std::u16string(text, size_t(std::find(out, std::end(out), 0) - out)), c.name);
  }
}

// A delete the game state does not take (another request waits) is not
// made: the script hears false and asks again; a slot holding no save has
// nothing to delete.
TEST_F(OptionsRig, DeletingASaveGoesByItsSlotOnlyWhenTheSlotIsUsedAndARefusalIsHeard) {
  // Slots 2 and 7 hear true with no call logged, even when refusal is switched on, because the
  // game state is never asked. A string argument goes to the table delete instead of a slot. The
  // delete callback leaves `used` as it was, so slot 1 can be deleted again in the refused case.
  const struct {
    const char* call;
    bool refused;
    const char* heard;
    std::vector<std::string> calls;
  } cases[] = {
      {"overlay:deletesave(2)", false, "true", {}},
      {"overlay:deletesave(7)", true, "true", {}},
      {"overlay:deletesave(1)", false, "true", {"DeleteProfile(0)"}},
      {"overlay:deletesave(1)", true, "false", {"DeleteProfile(0)"}},
      {"overlay:deletesave(\"table1\")", false, "true", {"McDeleteTable"}},
      {"overlay:deletesave(\"table1\")", true, "false", {"McDeleteTable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.refused ? ", refused" : ""));
    // The log grows over the whole test, so it is emptied for each case to hold that case's calls
    // alone.
    gGame.calls.clear();
    gGame.refused = c.refused;
    EXPECT_EQ(Shown(Eval(c.call)), c.heard);
    EXPECT_EQ(gGame.calls, c.calls);
  }
}

TEST_F(OptionsRig, StickToDirectionsIsSetOnChannelsWithADevice) {
  {
    // The inner block ends the capture's lifetime as soon as the controller manager has been
    // created.
    OutputCapture quiet;
    ControllerMgr::CreateInstance();
  }
  ControllerMgr* c = ControllerMgr::mpInstance;
  for (int i = 0; i < OVERLAY_CHANNELS; ++i) {
    // Cleared first, so that a direction bit found afterwards can only come from the script call.
    c->channelInput[i]->flags = 0;
    // Channel 1 is the one with no device (type 0). Its flags must stay 0, while the other
    // channels must gain both the X and the Y bit.
    c->channelInput[i]->deviceType = i == 1 ? 0 : 2;
  }
  RunScript("overlay:enable_atd()");
  for (int i = 0; i < OVERLAY_CHANNELS; ++i)
    EXPECT_EQ(c->channelInput[i]->flags & (INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS),
              i == 1 ? 0 : INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS)
        << i;
}

}  // namespace overlay_options_test
