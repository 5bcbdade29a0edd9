// The player input and the input manager: what the channels' script tables
// hold, when they refresh, the scripts' input callbacks, shaking and twisting,
// and the "inputmgr" methods.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "game/BootServices.h"
#include "game/InputMgr.h"
#include "game/PlayerInputDesc.h"
#include "game/PlayerInputMgr.h"
#include "overlay/Overlay.h"
#include "platform/ControllerMgr.h"
#include "save/GameOptions.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/FakeRemotes.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/Stage.h"

namespace player_input_test {

using namespace scriptcalls;

// The callbacks' dt is compared with this exact float, so the expectations hold only if the frame
// hands it to the scripts unchanged.
constexpr f32 kDt = 1.0f / 60;
constexpr f32 kDegree = std::numbers::pi_v<f32> / 180;

// Script globals, methods and table keys are looked up by the CRC-32 of their name, so the tests
// can spell a key as text wherever that text is known.
u32 Id(const std::string& name) { return Ostvale::Crc32(name.c_str()).GetValue(); }

// Each function reports its own number, which tells the recorder who was called. cb_clear reports
// first and then empties the slots of script channel 1, which is channel 0 on the C++ side, while
// the manager is still going through them.
const char kScript[] = R"(
function cb_a(t, dt) input_rec(1, t, dt) end
function cb_b(t, dt) input_rec(2, t, dt) end
function cb_c(t, dt) input_rec(3, t, dt) end
function cb_d(t, dt) input_rec(4, t, dt) end
function cb_clear(t, dt) input_rec(5, t, dt) inputmgr:setinputcb(1, nil) end
)";

// A callback's call: which callback, the channel whose table it got (-1 for
// none of them) and dt.
struct Heard {
  // The channel here counts from 0, as in C++; the setinputcb calls in the scripts count from 1.
  int which, channel;
  f32 dt;
  bool operator==(const Heard& o) const { return which == o.which && channel == o.channel && dt == o.dt; }
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison of call lists prints
// readable entries instead of raw bytes.
void PrintTo(const Heard& h, std::ostream* os) { *os << "{" << h.which << ", " << h.channel << ", " << h.dt << "}"; }

// It is a global because Record is registered as a plain function and has no fixture to reach. It
// outlives each test, so both SetUp and TearDown empty it.
std::vector<Heard> gHeard;

// The native side of input_rec: argument slot 0 holds the callback's number, slot 1 the table and
// slot 2 dt. The table is recognised by the identity of its object and not by its contents, so a
// copy of a channel's table would be recorded as -1.
void Record(int, int retSlot) {
  int channel = -1;
  for (int c = 0; c < InputMgr::CHANNELS; ++c)
    if (VM::IsTable(1) && VM::GetTable(1) == InputMgr::mpInstance->channelTables[c]) channel = c;
  gHeard.push_back({int(VM::GetNumber(0)), channel, VM::GetNumber(2)});
  VM::ReturnNil(retSlot);
}

int gHomeMenuUp = 0;
// Only the home menu query is filled in. The lambda reads gHomeMenuUp at each call, so a test can
// open the menu by changing the variable after the services are set.
const BootServices kBoot = {nullptr, nullptr, nullptr, [] { return gHomeMenuUp; }, nullptr};

class PlayerInputTest : public testing::Test {
 protected:
  // Builds the script stage first, then the controllers, then the player input on top of them, and
  // leaves one resting remote on channel 0. Tests change that remote's sample or the Input record
  // from there.
  void SetUp() override {
    OutputCapture quiet;
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.heaps = true, .scripts = {512, 64, 1024}}));
    DScriptMgr::AddFunction("input_rec", -1, Record, nullptr);
    ControllerMgr::CreateInstance();
    ControllerMgr::mpInstance->CreateInternal(nullptr);
    remotes.channel[0].connected = true;
    remotes.channel[0].sample = FakeRemotes::Resting();
    for (int c = 1; c < InputMgr::CHANNELS; ++c) Channel(c)->state = 0;  // never had a remote
    PlayerInputMgr::Create();
    // The size leaves out the literal's terminating zero, so the script compiler gets the text
    // alone.
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "input.ds"), 1);
    BootServices_Set(&kBoot);
    gHomeMenuUp = 0;
    gHeard.clear();
  }
  // The checks come first, while the objects they look at still exist. After them things go down
  // roughly in reverse: the players, which point at the controllers' Input records, go before the
  // controller manager, and the script stage goes after everything that keeps objects in it.
  void TearDown() override {
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    EXPECT_TRUE(SaveGame_Check(SaveGame::mpInstance)) << "the save machine";
    OutputCapture quiet;
    PlayerInputMgr::Destroy();
    Overlay::Destroy();
    BootServices_Set(nullptr);
    // A game state exists only if the test made one, so its teardown is conditional.
    if (GameState::mpInstance) {
      GameState::Destroy();
      McMgr_Wii::Destroy();
    }
    // The game state's audio defaults make the sound manager, whose script
    // class lives in the store destroyed below: it goes first, or a later
    // test's rig would free its table into another store.
    if (Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::DestroySingleton();
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
    Stage_Down();
    DescMgr::Destroy();
    gHeard.clear();
  }

  static Input* Channel(int c) { return ControllerMgr::mpInstance->channelInput[c]; }
  static PlayerInput& Player(int c) { return PlayerInputMgr::mpInstance->players[c]; }
  static VM::VMObject* Table(int c) { return InputMgr::mpInstance->channelTables[c]; }
  // Null means the key was never put in the table, which is not the same as a key holding false.
  static const VM::VarType* Key(int c, u32 key) { return VM::GetTableVar(Table(c), key); }
  // False for a missing key as well as for a stored false, so a test that needs to know a key is
  // absent asks Key for null instead.
  static bool IsTrue(int c, u32 key) {
    const VM::VarType* v = Key(c, key);
    return v && v->type == VM::TYPE_BOOL && v->payload != 0;
  }
  // The VM walks the table and calls the lambda for each entry. The lambda captures nothing, as it
  // must convert to a plain function pointer, and so the counter travels through the void pointer.
  static int Entries(int c) {
    int n = 0;
    VM::TableCall(
        Table(c), [](int, VM::VarType*, void* count) { ++*static_cast<int*>(count); }, &n);
    return n;
  }
  // Counts the filled slots wherever they are, so a gap left by a removed callback does not
  // matter.
  static int HeldCallbacks(int c) {
    int n = 0;
    for (VM::VMObject* f : InputMgr::mpInstance->inputCallbacks[c]) n += f != nullptr;
    return n;
  }
  static VM::VarType Fn(const char* name) { return *VM::GetVar(Id(name)); }
  static VM::VMObject* FnObject(const char* name) { return VM::GetFunction(VM::GetVar(Id(name))); }

  // An "inputmgr" method called as a script calls it; its result.
  static VM::VarType Call(const char* method, const std::vector<VM::VarType>& args) {
    VM::VMObject* global = VM::GetTable(VM::GetVar(InputMgr::GLOBAL_ID));
    const VM::VarType* fn = Method(global, Id(method));
    EXPECT_NE(fn, nullptr) << method;
    // ASSERT macros cannot be used in a function that returns a value, so a missing method is
    // reported above and an empty result returned here instead of calling through null.
    if (!fn) return {};
    const int kResult = 100;
    // Slot 0 holds the table itself, as the colon call in a script would pass it, and the
    // arguments follow from slot 1. The count handed to the VM includes that first slot: one
    // argument makes 2. Arguments have to stay below the result slot, 100.
    VM::SetTable(&VM::maFullStack[0], global);
    int i = 1;
    for (const VM::VarType& a : args) VM::maFullStack[i++] = a;
    // The result starts as nil so that a method returning nothing does not seem to return what an
    // earlier call left in this slot.
    VM::SetNil(&VM::maFullStack[kResult]);
    DScriptMgr::Call(VM::GetFunction(fn), i, kResult);
    return VM::maFullStack[kResult];
  }
  static std::string CallPrinting(const char* method, const std::vector<VM::VarType>& args) {
    OutputCapture out;
    Call(method, args);
    return out.Take();
  }

  // One whole game frame for all channels. Tests that set Input or player fields by hand call the
  // narrower updates instead, so that no remote sample is read over their values.
  static void Frame() { PlayerInputMgr::Update(kDt); }

  FakeRemotes remotes;
};

// ---- The tables ------------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  u32 bit;
  // Each column is a list because some buttons are written under two keys, and both have to change
  // together.
  std::vector<u32> pressed, held, repeat;
};

// A button's keys hash its name, its name and "_cur" when held, and "_rep"
// when repeating; A and B have a second key in each column, and "btn_two"'s
// held key is the one its repeat key would be by that rule.
std::vector<ButtonCase> Buttons() {
  std::vector<ButtonCase> cases;
  const std::pair<const char*, u32> plain[] = {
      {"dir_up", INPUT_DIR_UP},     {"dir_right", INPUT_DIR_RIGHT}, {"dir_down", INPUT_DIR_DOWN},
      {"dir_left", INPUT_DIR_LEFT}, {"btn_c", INPUT_BTN_C},         {"btn_z", INPUT_BTN_Z},
      {"btn_plus", INPUT_BTN_PLUS}, {"btn_minus", INPUT_BTN_MINUS}, {"btn_one", INPUT_BTN_ONE},
  };
  for (const auto& [name, bit] : plain) {
    const std::string n = name;
    cases.push_back({name, bit, {Id(n)}, {Id(n + "_cur")}, {Id(n + "_rep")}});
  }
  cases.push_back(
      {"btn_a", INPUT_BTN_A, {0xE585980F, Id("btn_a")}, {0x290FABD5, Id("btn_a_cur")}, {0x902711EF, Id("btn_a_rep")}});
  cases.push_back(
      {"btn_b", INPUT_BTN_B, {0x6CFF61E4, Id("btn_b")}, {0xD3D08F4B, Id("btn_b_cur")}, {0x6AF83571, Id("btn_b_rep")}});
  cases.push_back({"btn_two", INPUT_BTN_TWO, {Id("btn_two")}, {0x1DCC6462}, {0x42C30071}});
  return cases;
}

// Three summary keys over all buttons. The test below shows the difference: with HOME alone, the
// first stays false while the other two are true.
enum : u32 { PRESSED_BUT_HOME = 0x020267AF, PRESSED_WITH_HELD = 0x9050FF6A, PRESSED_WITH_REPEAT = 0x29784550 };

// Goes through twelve buttons in three phases and, for each one, looks at the keys of all twelve,
// so a key wired to the wrong button fails both where it is set and where it is missing.
TEST_F(PlayerInputTest, APressSetsOnlyItsButtonsKeysAndEachColumnAppearsOnlyWhenAskedFor) {
  const std::vector<ButtonCase> buttons = Buttons();
  Input* in = Channel(0);
  // Off, then the held column, then both.
  for (int phase = 0; phase < 3; ++phase) {
    // The phases only turn columns on: none, then held, then held and repeat. A null key therefore
    // shows that a column was never written, with no doubt about what happens to old keys when a
    // column is switched off.
    InputMgr::mpInstance->useCurrentButtons = phase >= 1;
    InputMgr::mpInstance->useRepeatButtons = phase >= 2;
    for (const ButtonCase& b : buttons) {
      // The same bit goes into all three words, so which columns appear depends on the two
      // switches alone.
      in->pressed = in->held = in->repeat = b.bit;
      InputMgr::UpdateScriptInput(0);
      for (const ButtonCase& o : buttons) {
        // Comparing addresses works because both loops run over the same vector by reference.
        const bool mine = &o == &b;
        for (u32 key : o.pressed) EXPECT_EQ(IsTrue(0, key), mine) << b.name << " pressed, key of " << o.name;
        for (u32 key : o.held) {
          if (phase >= 1)
            EXPECT_EQ(IsTrue(0, key), mine) << b.name << " held, key of " << o.name;
          else
            EXPECT_EQ(Key(0, key), nullptr) << o.name;
        }
        for (u32 key : o.repeat) {
          if (phase >= 2)
            EXPECT_EQ(IsTrue(0, key), mine) << b.name << " repeating, key of " << o.name;
          else
            EXPECT_EQ(Key(0, key), nullptr) << o.name;
        }
      }
      EXPECT_TRUE(IsTrue(0, PRESSED_BUT_HOME)) << b.name;
    }
  }
  // Both columns are still on from the last phase, which the two keys that take in held and
  // repeating buttons rely on here.
  in->pressed = in->held = in->repeat = INPUT_HOME;
  InputMgr::UpdateScriptInput(0);
  EXPECT_FALSE(IsTrue(0, PRESSED_BUT_HOME));
  EXPECT_TRUE(IsTrue(0, PRESSED_WITH_HELD));
  EXPECT_TRUE(IsTrue(0, PRESSED_WITH_REPEAT));
  // Data names the buttons as the tables do.
  for (const ButtonCase& b : buttons) EXPECT_STREQ(InputMgr::mInputButtonStrings[std::countr_zero(b.bit)], b.name);
  // Every key the two managers write is a key of its own.
  PlayerInputMgr::UpdateScriptInput(0);
  // The count only comes out if no two keys collide: 14 keys in each of three button columns make
  // 42, then 3 summary keys, 23 numbers and 4 shaking keys, 72 in all. A new key in either manager
  // changes this number.
  EXPECT_EQ(Entries(0), 72);
}

// Each field gets a different number from 1 to 23, so two swapped keys show up as two wrong
// values. Neither the controllers nor the player are updated in between, so the hand-set values
// reach the tables as they are; 22 and 23 come from the player and the rest from the Input record.
TEST_F(PlayerInputTest, TheNumbersCarryTheInputRecordsValues) {
  Input* in = Channel(0);
  in->accelDelta = {1, 2, 3};
  in->nunchukAccelDelta = {4, 5, 6};
  in->accel[0] = {7, 8, 9};
  in->axes[0].current = 10;
  in->axes[1].current = 11;
  in->analog[2] = 12;
  in->pointerDistance = 13;
  in->gesture = {14, 15, 16};
  in->nunchukGesture = {17, 18, 19};
  in->meanAccelX = 20;
  in->meanAccelY = 21;
  Player(0).twistSpeed[0] = 22;
  Player(0).twistSpeed[1] = 23;
  InputMgr::UpdateScriptInput(0);
  PlayerInputMgr::UpdateScriptInput(0);
  const std::pair<u32, f32> expected[] = {
      {0x5D5456D9, 1},  {0x2A53664F, 2},  {0xB35A37F5, 3},  {0x638126B0, 4},  {0x14861626, 5},  {0x8D8F479C, 6},
      {0x59B38E39, 7},  {0x2EB4BEAF, 8},  {0xB7BDEF15, 9},  {0x90385164, 10}, {0xE73F61F2, 11}, {0x08A2BDE4, 12},
      {0x36E5DFBE, 13}, {0x831E7628, 14}, {0x555121D3, 15}, {0xBA934AED, 16}, {0xAC5FCC35, 17}, {0x7A109BCE, 18},
      {0x95D2F0F0, 19}, {0x5895C2CA, 20}, {0x2F92F25C, 21}, {0x693AED42, 22}, {0xF033BCF8, 23},
  };
  for (const auto& [key, value] : expected) {
    const VM::VarType* v = Key(0, key);
    // This has to be an ASSERT, since the next line reads through the pointer.
    ASSERT_TRUE(v && VM::IsNumber(v)) << std::hex << key;
    EXPECT_EQ(VM::GetNumber(v), value) << std::hex << key;
  }
  // The lookup goes from an Input record back to its channel's table. A record that belongs to
  // none of the channels, or no record, gives null.
  EXPECT_EQ(InputMgr::GetScriptInput(in), Table(0));
  EXPECT_EQ(InputMgr::GetScriptInput(Channel(3)), Table(3));
  EXPECT_EQ(InputMgr::GetScriptInput(ControllerMgr::mpInstance->extraInput), nullptr);
  EXPECT_EQ(InputMgr::GetScriptInput(nullptr), nullptr);
}

// ---- The frame ---------------------------------------------------------------------------

TEST_F(PlayerInputTest, AChannelWithoutARemoteKeepsLastFramesTableAndGetsNoCallbacks) {
  Call("setinputcb", {Num(1), Fn("cb_a")});
  Call("setinputcb", {Num(2), Fn("cb_b")});
  // A key planted by hand stands in for last frame's contents. An update would set it to false, as
  // no button is down on that channel, and would add many more keys.
  InputMgr::SetBoolKey(Table(1), Id("dir_up"), true);
  remotes.channel[0].sample.held = KPAD_BUTTON_A;
  Frame();
  EXPECT_TRUE(IsTrue(0, Id("btn_a")));
  EXPECT_TRUE(IsTrue(1, Id("dir_up")));
  EXPECT_EQ(Entries(1), 1);
  // Script channel 2 has a callback too, but its remote is missing, so the only call is channel
  // 0's.
  EXPECT_EQ(gHeard, (std::vector<Heard>{{1, 0, kDt}}));
}

// The remote's words carry every button; the game takes a press with HOME
// in it as HOME alone: its other buttons, and one held from before, reach no
// table and no callback until let go and pressed again.
TEST_F(PlayerInputTest, APressWithHomeReachesTheGameAsHomeAlone) {
  Call("setinputcb", {Num(1), Fn("cb_a")});
  // Without the held column the "_cur" keys would be absent, and the checks that they are false
  // would pass without proving anything.
  InputMgr::mpInstance->useCurrentButtons = 1;
  remotes.channel[0].sample.held = KPAD_BUTTON_B;
  Frame();
  EXPECT_TRUE(IsTrue(0, Id("btn_b_cur")));
  remotes.channel[0].sample.held = KPAD_BUTTON_A | KPAD_BUTTON_B | KPAD_BUTTON_HOME;
  Frame();
  EXPECT_EQ(Channel(0)->pressed, u32(INPUT_HOME));
  EXPECT_FALSE(IsTrue(0, Id("btn_a")));
  EXPECT_FALSE(IsTrue(0, Id("btn_a_cur")));
  EXPECT_FALSE(IsTrue(0, Id("btn_b_cur")));
  EXPECT_FALSE(IsTrue(0, PRESSED_BUT_HOME));
  // Only HOME is let go. A and B have been down since the HOME press, so they still count for
  // nothing.
  remotes.channel[0].sample.held = KPAD_BUTTON_A | KPAD_BUTTON_B;
  Frame();
  EXPECT_FALSE(IsTrue(0, Id("btn_a_cur")));
  // A is released for one frame while B stays down, which makes the next A a new press but leaves
  // B hidden.
  remotes.channel[0].sample.held = KPAD_BUTTON_B;
  Frame();
  remotes.channel[0].sample.held = KPAD_BUTTON_A | KPAD_BUTTON_B;
  Frame();
  EXPECT_TRUE(IsTrue(0, Id("btn_a"))) << "pressed again, A is the game's";
  EXPECT_FALSE(IsTrue(0, Id("btn_b_cur")));
  // Five frames, five calls: the callback runs on the HOME frame too, and only what it can read in
  // the table is masked.
  EXPECT_EQ(gHeard.size(), 5u);
}

TEST_F(PlayerInputTest, WhileASystemMessageIsUpTheTablesRefreshButNothingElseRuns) {
  Call("setinputcb", {Num(1), Fn("cb_a")});
  {
    OutputCapture quiet;
    Overlay::Create(nullptr);
    Overlay::mpOverlay->SetSystemCondition(1);
  }
  remotes.channel[0].sample.held = KPAD_BUTTON_A;
  remotes.channel[0].sample.acc = {0, -3, 0};  // a hard shake
  Frame();
  EXPECT_TRUE(IsTrue(0, Id("btn_a")));
  // The shake is strong enough to register, so the 0 shows that the player's own update was
  // skipped, not just its table keys.
  EXPECT_EQ(Player(0).remoteShake, 0);
  EXPECT_EQ(Key(0, Id("shaking_2")), nullptr);
  EXPECT_TRUE(gHeard.empty());
  {
    OutputCapture quiet;
    Overlay::mpOverlay->SetSystemCondition(0);
  }
  // The remote's sample is unchanged, so the difference comes from the message going down. The
  // single recorded call belongs to this frame; the one held back before is not made up for.
  Frame();
  EXPECT_EQ(Player(0).remoteShake, PlayerInput::SHAKING);
  EXPECT_TRUE(IsTrue(0, Id("shaking_2")));
  EXPECT_EQ(gHeard, (std::vector<Heard>{{1, 0, kDt}}));
}

// Pins the order within a channel: the player updates, the menu is looked at, and only then come
// the shaking keys and the callbacks. Compare the system message, which stops even the player's
// update.
TEST_F(PlayerInputTest, TheFrameTheHomeMenuOpensEndsTheChannelLoop) {
  Call("setinputcb", {Num(1), Fn("cb_a")});
  remotes.channel[0].sample.acc = {0, -3, 0};
  gHomeMenuUp = 1;
  Frame();
  EXPECT_EQ(Player(0).remoteShake, PlayerInput::SHAKING);  // the channel's own update ran
  EXPECT_EQ(Key(0, Id("shaking_2")), nullptr);
  EXPECT_TRUE(gHeard.empty());
}

// ---- Callbacks -----------------------------------------------------------------------------

TEST_F(PlayerInputTest, SetInputCBKeepsThreeDistinctFunctionsLockedWhileHeld) {
  VM::VMObject* a = FnObject("cb_a");
  // The reference count before the manager holds the function. It must rise by one while a slot
  // keeps it and be back at this value at the end, or the function would leak or be freed too
  // early.
  const u16 refs = a->refs;
  Call("setinputcb", {Num(1), Fn("cb_a")});
  EXPECT_EQ(a->refs, refs + 1);
  // A function already held is refused with a message and takes no second slot.
  EXPECT_NE(CallPrinting("setinputcb", {Num(1), Fn("cb_a")}).find("that's already being used"), std::string::npos);
  EXPECT_EQ(HeldCallbacks(0), 1);
  Call("setinputcb", {Num(1), Fn("cb_b")});
  Call("setinputcb", {Num(1), Fn("cb_c")});
  EXPECT_EQ(CallPrinting("setinputcb", {Num(1), Fn("cb_d")}), "inputmgr:setinputcb - inputcb is full (max = 3).\n");
  EXPECT_EQ(HeldCallbacks(0), 3);
  // A third argument of 0 removes that one function. Here it empties the middle slot, and the
  // frame below still calls the first and third in order.
  Call("setinputcb", {Num(1), Fn("cb_b"), Num(0)});
  EXPECT_EQ(HeldCallbacks(0), 2);
  Call("setinputcb", {Num(1), Fn("cb_d"), Num(0)});  // not held: nothing to remove, nothing added
  EXPECT_EQ(HeldCallbacks(0), 2);
  Call("setinputcb", {Num(1), Num(3)});  // neither a function nor nil
  EXPECT_EQ(HeldCallbacks(0), 2);
  Frame();
  EXPECT_EQ(gHeard, (std::vector<Heard>{{1, 0, kDt}, {3, 0, kDt}}));
  // Nil in place of a function clears the whole channel and releases the references.
  Call("setinputcb", {Num(1), VM::VarType{}});
  EXPECT_EQ(HeldCallbacks(0), 0);
  EXPECT_EQ(a->refs, refs);
}

// The loop reads each slot as it reaches it and not from a copy made beforehand. Once cb_clear has
// emptied the channel, cb_b in the second slot is not called.
TEST_F(PlayerInputTest, ACallbackThatClearsItsChannelEndsTheLoopOnTheSlotsAsTheyNowAre) {
  Call("setinputcb", {Num(1), Fn("cb_clear")});
  Call("setinputcb", {Num(1), Fn("cb_b")});
  Frame();
  EXPECT_EQ(gHeard, (std::vector<Heard>{{5, 0, kDt}}));
  EXPECT_EQ(HeldCallbacks(0), 0);
}

// ---- Methods -------------------------------------------------------------------------------

// What the methods may change, to compare before and after a refused call.
struct ControllerState {
  u32 enabled, assigned;
  s32 playerChannel[4];
  u16 flags[4];
  f32 rumble[4];
  bool operator==(const ControllerState&) const = default;
};
// Copies the values out, so the result stays as it was when the controllers change later.
ControllerState Snapshot() {
  ControllerMgr* m = ControllerMgr::mpInstance;
  ControllerState s = {m->enabledChannels, m->assignedChannels, {}, {}, {}};
  for (int c = 0; c < 4; ++c) {
    s.playerChannel[c] = m->playerChannel[c];
    s.flags[c] = m->channelInput[c]->flags;
    s.rumble[c] = m->channelInput[c]->rumbleTime;
  }
  return s;
}

// The methods count differently, and the cases sit just outside each range: setinputcb and the
// player methods take 1 to 4, so 0 and 5 are out, while the other channel arguments run from 0 to
// 3, so -1 and 4 are out. A boolean in place of a player number is refused too.
TEST_F(PlayerInputTest, ChannelsAndPlayersOutsideTheFourChangeNothingAndAnswerNil) {
  remotes.channel[1].connected = true;
  remotes.channel[1].sample = FakeRemotes::Resting();
  Frame();
  // An id that does have speaker data, as the next test shows, so the call can only be refused for
  // its channel.
  const VM::VarType speaker = Ud(0xA47083A4);
  const struct {
    const char* method;
    std::vector<VM::VarType> args;
  } cases[] = {
      {"setinputcb", {Num(0), Fn("cb_a")}},
      {"setinputcb", {Num(5), Fn("cb_a")}},
      {"enablechannel", {Num(4)}},
      {"disablechannel", {Num(-1)}},
      {"ischannelconnected", {Num(4)}},
      {"assignplayertochannel", {Num(1), Num(4)}},
      {"sendwiispeakerdata", {speaker, Num(-1)}},
      {"getplayerchannel", {Num(0)}},
      {"getplayerchannel", {Num(5)}},
      {"rumble", {Num(5), Num(1), Num(1)}},
      {"setwiiremotelefthand", {Num(0), Bool(true)}},
      {"unassignplayer", {Num(5)}},
      {"unassignplayer", {Bool(true)}},
  };
  // Taken once, before the first case, and compared after each, so a change made by one refused
  // call is caught at that call.
  const ControllerState before = Snapshot();
  for (const auto& c : cases) {
    VM::VarType result;
    {
      OutputCapture quiet;
      result = Call(c.method, c.args);
    }
    EXPECT_EQ(result.type, VM::TYPE_NIL) << c.method;
    EXPECT_TRUE(Snapshot() == before) << c.method;
  }
  for (int c = 0; c < 4; ++c) EXPECT_EQ(HeldCallbacks(c), 0);
  u8 bytes[8];
  // Callbacks and speaker data are not in the snapshot, so they are checked apart: no slot filled,
  // no bytes waiting on any channel.
  for (s32 c = 0; c < 4; ++c) EXPECT_EQ(WPAD_GetSpeakerData(c, bytes, sizeof bytes), 0u);
}

TEST_F(PlayerInputTest, TheMethodsReachTheControllersAndTheSpeakers) {
  remotes.channel[1].connected = true;
  remotes.channel[1].sample = FakeRemotes::Resting();
  Frame();
  // Anything but a number becomes -100, a value none of the checks expects, so a nil result cannot
  // pass for 0 or for the -1 of a player without a channel.
  auto number = [](VM::VarType v) { return VM::IsNumber(&v) ? VM::GetNumber(&v) : -100.0f; };
  EXPECT_EQ(number(Call("getnumconnectedcontrollers", {})), 2.0f);
  EXPECT_EQ(number(Call("ischannelconnected", {Num(1)})), 1.0f);
  EXPECT_EQ(number(Call("ischannelconnected", {Num(2)})), 0.0f);
  EXPECT_EQ(number(Call("getplayerchannel", {Num(1.9f)})), 0.0f);  // truncated to player 1
  EXPECT_EQ(number(Call("getplayerchannel", {Num(2)})), -1.0f);

  // Channel 1 has a remote, but no player is assigned to it. Rumble goes by player, so nothing may
  // start there.
  Call("rumble", {Num(2), Num(1), Num(0.5f)});  // player 2 has no channel
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Channel(c)->rumbleTime, 0.0f);
  Call("rumble", {Num(1), Num(1.5f), Num(0.5f)});
  EXPECT_EQ(Channel(0)->rumbleTime, 1.5f);
  EXPECT_EQ(Channel(0)->rumbleDuty, 0.5f);
  Call("setwiiremotelefthand", {Num(1), Bool(true)});
  EXPECT_TRUE(Channel(0)->flags & INPUT_LEFT_HANDED);
  Call("setwiiremotelefthand", {Num(1), Bool(false)});
  EXPECT_FALSE(Channel(0)->flags & INPUT_LEFT_HANDED);

  // An id with no speaker data sends nothing, which the zero bytes below confirm.
  Call("sendwiispeakerdata", {Ud(0x12345678), Num(1)});
  u8 bytes[8] = {};
  EXPECT_EQ(WPAD_GetSpeakerData(1, bytes, sizeof bytes), 0u);
  Call("sendwiispeakerdata", {Ud(0xA47083A4), Num(1)});
  // The buffer has room for 8 bytes, so 6 is the real length of the data and not where the buffer
  // ran out.
  ASSERT_EQ(WPAD_GetSpeakerData(1, bytes, sizeof bytes), 6u);
  EXPECT_EQ(std::vector<u8>(bytes, bytes + 6), (std::vector<u8>{0x8A, 0x03, 0x81, 0xF0, 0xF0, 0x0F}));
  EXPECT_EQ(WPAD_GetSpeakerData(0, bytes, sizeof bytes), 0u);

  Call("scriptusecurrentbuttons", {Bool(true)});
  Call("scriptuserepeatbuttons", {Bool(true)});
  EXPECT_EQ(InputMgr::mpInstance->useCurrentButtons, 1);
  EXPECT_EQ(InputMgr::mpInstance->useRepeatButtons, 1);

  // Each switch is on unless it is nil, false or 0 (a number by its value).
  const VM::VarType staleNil = {VM::TYPE_NIL, 0, 0x3F800000u};
  // Two values catch a switch that tests raw bits. The nil carries the bits of 1.0f in its
  // payload, and -0 has its sign bit set though it equals 0; both must read as off.
  const struct {
    const char* shown;
    VM::VarType value;
    bool on;
  } values[] = {{"1", Num(1), true},     {"2", Num(2), true},       {"'x'", Ud(0x12345678), true},
                {"0", Num(0), false},    {"-0", Num(-0.0f), false}, {"false", Bool(false), false},
                {"nil", staleNil, false}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.shown);
    // Sets the opposite first, so a call that did nothing would leave the wrong value and fail.
    Call("setwiiremotelefthand", {Num(1), Bool(!v.on)});
    Call("setwiiremotelefthand", {Num(1), v.value});
    EXPECT_EQ((Channel(0)->flags & INPUT_LEFT_HANDED) != 0, v.on);
    Call("scriptuserepeatbuttons", {Bool(!v.on)});
    Call("scriptuserepeatbuttons", {v.value});
    EXPECT_EQ(InputMgr::mpInstance->useRepeatButtons, v.on ? 1 : 0);
  }
}

// ---- Shaking, twisting, the aim dead zone ---------------------------------------------------

TEST_F(PlayerInputTest, AnAccelerationAboveTheThresholdShakes) {
  InputMgr::mpInstance->useCurrentButtons = 1;
  // The comparison is strict: 0.1, the default threshold, does not shake and 0.1001 does. The
  // remote and the nunchuk are judged apart, so each is raised alone once.
  const struct {
    f32 remote, nunchuk;
    bool remoteShakes, nunchukShakes;
  } cases[] = {
      {0.1f, 0.1f, false, false},    // at the thresholds
      {0.1001f, 0.0f, true, false},  //
      {0.0f, 0.1001f, false, true},  //
      {2.0f, 2.0f, true, true},      //
  };
  for (const auto& c : cases) {
    Channel(0)->accelDeviation[1] = c.remote;
    Channel(0)->nunchukDeviation[1] = c.nunchuk;
    // The player is updated directly, as a whole frame would read the remote and replace the
    // deviations set above. The update decides the shaking, and the next line copies it into the
    // table.
    Player(0).Update(kDt);
    PlayerInputMgr::UpdateScriptInput(0);
    EXPECT_EQ(IsTrue(0, Id("shaking_2")), c.remoteShakes) << c.remote;
    EXPECT_EQ(IsTrue(0, 0xF67CABB6), c.remoteShakes) << c.remote;
    EXPECT_EQ(IsTrue(0, Id("shaking_1")), c.nunchukShakes) << c.nunchuk;
    EXPECT_EQ(IsTrue(0, 0xB1DCD166), c.nunchukShakes) << c.nunchuk;
  }
}

TEST_F(PlayerInputTest, TheRecordSetsTheThresholdsAndWithoutOneTheDefaultsServeWithAMessage) {
  // SetUp already made a manager. It is taken down so that Create looks for the record again,
  // first in an empty descriptor store and later in one that has it.
  PlayerInputMgr::Destroy();
  OutputCapture out;
  DescMgr::Create(0x10000);
  PlayerInputDesc_Register();
  PlayerInputMgr::Create();
  EXPECT_EQ(f32(Player(0).desc->wiimoteMinAccel), 0.1f);
  EXPECT_EQ(f32(Player(0).desc->scaleFactor), 3.0f);
  EXPECT_NE(out.Take().find("no \"playerinput\" descriptor"), std::string::npos);
  PlayerInputMgr::Destroy();

  const char xml[] = R"(<descriptors><PlayerInput name="playerinput">
    <wiimote wiimote_min_accel="0.5"/><nunchuk nunchuk_min_accel="1.5"/></PlayerInput></descriptors>)";
  DescMgr::AddXML(xml, int(sizeof xml - 1), 1);
  OutputCapture quiet;
  PlayerInputMgr::Create();
  // The last player is used to show that the record is not just given to the first, and the
  // pointer comparison shows that players use the store's own record and not a copy.
  const PlayerInputDesc* desc = Player(3).desc;
  EXPECT_EQ(static_cast<const void*>(desc), DescMgr::FindName("playerinput", int(PLAYERINPUTDESC_TYPE_ID)));
  EXPECT_EQ(f32(desc->wiimoteMinAccel), 0.5f);
  EXPECT_EQ(f32(desc->nunchukMinAccel), 1.5f);
  // The XML leaves this field out, so it keeps its default.
  EXPECT_EQ(f32(desc->aoeMinAccel), 0.85f);
  // Both values lie between the old and new limits or just past them: 0.4 would shake at the
  // default 0.1 but not at 0.5, and 1.6 is just above 1.5.
  Channel(0)->accelDeviation[1] = 0.4f;
  Channel(0)->nunchukDeviation[1] = 1.6f;
  Player(0).Update(kDt);
  EXPECT_EQ(Player(0).remoteShake, 0);
  EXPECT_EQ(Player(0).nunchukShake, PlayerInput::SHAKING);
}

struct TwistTrace {
  std::vector<s32> counts;
  std::vector<f32> sums;  // degrees
};

// Runs one axis over the angles at the gate, from a reference of 0.
TwistTrace Twist(PlayerInput& player, Input* in, int axis, f32 gate, const std::vector<f32>& degrees) {
  TwistTrace t;
  for (f32 d : degrees) {
    // Each axis has a pair in the orientation, the gate and then the angle in radians, so axis 1
    // uses elements 2 and 3.
    in->orientation[2 * axis] = gate;
    in->orientation[2 * axis + 1] = d * kDegree;
    player.Update(kDt);
    t.counts.push_back(player.twistCounter[axis]);
    // Rounded to whole degrees so that float error from the radians does not break the exact
    // comparisons.
    t.sums.push_back(std::round(player.twistAccumulator[axis] / kDegree));
  }
  return t;
}

// The first two frames of a turn only count; from the third on, each frame's step is added. Angles
// 2, 4, 6, 8 thus give counts 1 to 4 and sums 0, 0, 2, 4.
TEST_F(PlayerInputTest, ATwistCountsFramesTurningOneWayAndSumsFromTheThird) {
  // Steps that are too small or too large do not count: half a degree and 100 degrees leave the
  // counter at 0. In the wrap case the first step, 170, is too large; then 178 to -174 is taken as
  // 8 degrees forward and not 352 back, so the counts go on and the third adds 8.
  const struct {
    const char* name;
    int axis;
    f32 gate;
    std::vector<f32> degrees;
    std::vector<s32> counts;
    std::vector<f32> sums;
  } cases[] = {
      {"2 degrees a frame", 0, 0.8f, {2, 4, 6, 8}, {1, 2, 3, 4}, {0, 0, 2, 4}},
      {"the second axis", 1, 0.8f, {-2, -4, -6}, {-1, -2, -3}, {0, 0, -2}},
      {"half a degree a frame", 0, 0.8f, {0.5f, 1, 1.5f, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"100 degrees a frame", 0, 0.8f, {100, 200, 300, 400}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"across the wrap", 0, 0.8f, {170, 178, -174, -166}, {0, 1, 2, 3}, {0, 0, 0, 8}},
      {"the gate closed", 0, 0.7f, {2, 4, 6, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // The first axis starts again from 1 when the twist turns; the second steps.
      {"turning back, first axis", 0, 0.8f, {2, 4, 6, 4, 2}, {1, 2, 3, -1, -2}, {0, 0, 2, 2, 2}},
      {"turning back, second axis", 1, 0.8f, {2, 4, 6, 4, 2}, {1, 2, 3, 2, 1}, {0, 0, 2, 2, 2}},
      {"turning forward again, first axis", 0, 0.8f, {-2, -4, -6, -4}, {-1, -2, -3, 1}, {0, 0, -2, -2}},
  };
  for (const auto& c : cases) {
    // A fresh player clears the counter, the sum and the angle last seen, so each case starts from
    // 0 degrees. Only the two pointers are carried over.
    PlayerInput fresh;
    fresh.input = Channel(0);
    fresh.desc = Player(0).desc;
    Player(0) = fresh;
    const TwistTrace t = Twist(Player(0), Channel(0), c.axis, c.gate, c.degrees);
    EXPECT_EQ(t.counts, c.counts) << c.name;
    EXPECT_EQ(t.sums, c.sums) << c.name;
  }
}

TEST_F(PlayerInputTest, PastAWholeTurnTheSpeedFollowsEachFrameAndTheClosedGateClearsIt) {
  PlayerInput& p = Player(0);
  std::vector<f32> degrees;
  // Angles 80 to 480 in steps of 80. The first two steps only count, so four are summed: 320
  // degrees, still short of a whole turn.
  for (int i = 1; i <= 6; ++i) degrees.push_back(f32(80 * i));
  Twist(p, Channel(0), 0, 0.8f, degrees);
  EXPECT_EQ(p.twistSpeed[0], 0.0f);  // 320 degrees summed
  Twist(p, Channel(0), 0, 0.8f, {560});
  // The seventh step brings the sum to 400 degrees, past 360, and the speed appears: 80 degrees in
  // a sixtieth of a second is 4800 a second, with the sign opposite to the turn.
  EXPECT_NEAR(p.twistSpeed[0], -80 / kDt, 0.5f);
  EXPECT_GT(p.twistAccumulator[0], 2 * std::numbers::pi_v<f32>);
  // Closing the gate resets speed, sum and counter at once, though the angle goes on turning.
  Twist(p, Channel(0), 0, 0.7f, {640});
  EXPECT_EQ(p.twistSpeed[0], 0.0f);
  EXPECT_EQ(p.twistAccumulator[0], 0.0f);
  EXPECT_EQ(p.twistCounter[0], 0);
}

TEST_F(PlayerInputTest, TheRecordsAimDeadZoneIsPartOfTheOptions) {
  {
    OutputCapture quiet;
    GameState::Create(nullptr, 64, "test", 1);
  }
  // The option is not copied as it stands: 0.5 here reaches the Input record as 0.15 once the
  // player has updated.
  GameState::mpInstance->liveOptions->aimDeadZone = 0.5f;
  Player(0).Update(kDt);
  EXPECT_FLOAT_EQ(Channel(0)->aimDeadZone, 0.15f);
}

}  // namespace player_input_test
