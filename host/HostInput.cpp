#include "host/HostInput.h"

#include <cmath>
#include <deque>
#include <mutex>

#include "host/HostPicture.h"
#include "host/HostSdl.h"
#include "sdk/os/OS.h"

namespace {

constexpr u32 kSamplesPerSecond = 200;
constexpr u32 kFramesPerSecond = 60;
constexpr f32 kShakeG = 2.5f;
constexpr u32 kShakePeriod = 12;  // samples per swing

struct KeyBinding {
  SDL_Scancode key;
  u32 button;
};

const KeyBinding kRemoteKeys[] = {
    {SDL_SCANCODE_Z, KPAD_BUTTON_A},         {SDL_SCANCODE_X, KPAD_BUTTON_B},
    {SDL_SCANCODE_1, KPAD_BUTTON_1},         {SDL_SCANCODE_2, KPAD_BUTTON_2},
    {SDL_SCANCODE_EQUALS, KPAD_BUTTON_PLUS}, {SDL_SCANCODE_MINUS, KPAD_BUTTON_MINUS},
    {SDL_SCANCODE_H, KPAD_BUTTON_HOME},      {SDL_SCANCODE_LEFT, KPAD_BUTTON_LEFT},
    {SDL_SCANCODE_RIGHT, KPAD_BUTTON_RIGHT}, {SDL_SCANCODE_UP, KPAD_BUTTON_UP},
    {SDL_SCANCODE_DOWN, KPAD_BUTTON_DOWN},
};

struct PadBinding {
  SDL_GameControllerButton button;
  u32 remote;
};

const PadBinding kPadButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, KPAD_BUTTON_A},
    {SDL_CONTROLLER_BUTTON_B, KPAD_BUTTON_B},
    {SDL_CONTROLLER_BUTTON_X, KPAD_BUTTON_1},
    {SDL_CONTROLLER_BUTTON_Y, KPAD_BUTTON_2},
    {SDL_CONTROLLER_BUTTON_START, KPAD_BUTTON_PLUS},
    {SDL_CONTROLLER_BUTTON_BACK, KPAD_BUTTON_MINUS},
    {SDL_CONTROLLER_BUTTON_GUIDE, KPAD_BUTTON_HOME},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KPAD_BUTTON_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KPAD_BUTTON_RIGHT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, KPAD_BUTTON_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KPAD_BUTTON_DOWN},
};

// A remote's parts, a bit each: its buttons by their bits, then these.
enum : u32 {
  kPartNunchukC = 16,
  kPartNunchukZ,
  kPartShake,
  kPartNunchukShake,
  kPartStickLeft,
  kPartStickRight,
  kPartStickUp,
  kPartStickDown,
  kParts
};
static_assert(KPAD_BUTTON_HOME < 1u << kPartNunchukC, "the remote's buttons come before the other parts");
static_assert(kParts <= 32, "a remote's parts are the bits of a word");
constexpr u32 kButtonParts = (1u << kPartNunchukC) - 1;

// Where the mouse stands: on the window or not, and its spot in the window's
// pixels.
struct Mouse {
  bool inside = false;
  int x = 0, y = 0;
};

// A state of a remote as the player made it: its parts down (a bit each,
// kParts), and where the mouse stood as it came.
struct Sample {
  u32 parts = 0;
  Mouse mouse;
};

// A remote's input as it came, whole: each change of any of its parts, with
// the mouse at that moment, after the state the game has. Each read of the
// remotes hands on one state, so that the game, which tells a press from a
// button up in one read and down in the next, has every press in the order
// pressed and where the mouse stood at it, however many come in one long
// frame: a tap shorter than a frame, several taps, taps of different buttons.
struct Queue {
  Sample shown;  // as the game has it
  std::deque<Sample> pending;
};

// Some 30 taps: more than a player makes in a frame the game spends seconds
// in. Past it the newest tap gives way, so that every part still ends as the
// player left it.
constexpr size_t kMostPending = 64;

const Sample& Newest(const Queue& q) { return q.pending.empty() ? q.shown : q.pending.back(); }

void Follow(Queue& q, u32 parts, const Mouse& mouse) {
  if (Newest(q).parts == parts) return;
  if (q.pending.size() < kMostPending) {
    q.pending.push_back({parts, mouse});
    return;
  }
  // Full: the change joins the newest state, which goes once it changes
  // nothing (the newest tap given way).
  q.pending.back().parts = parts;
  const Sample& before = q.pending.size() > 1 ? q.pending[q.pending.size() - 2] : q.shown;
  if (before.parts == parts) q.pending.pop_back();
}

// True when a state was handed on.
bool HandOn(Queue& q) {
  if (q.pending.empty()) return false;
  q.shown = q.pending.front();
  q.pending.pop_front();
  return true;
}

// A pad's button's part of its remote, 0 for none.
u32 PadPart(int button) {
  for (const PadBinding& b : kPadButtons)
    if (b.button == button) return b.remote;
  if (button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) return 1u << kPartShake;
  if (button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER) return 1u << kPartNunchukShake;
  return 0;
}

struct Live {
  std::mutex lock;
  SDL_GameController* pad[WPAD_MAX_CHANNELS] = {};
  // A pad's parts down, from its events: a read of the pad would miss a tap
  // between two of the game's reads.
  u32 padDown[WPAD_MAX_CHANNELS] = {};
  // A pad's parts already down as it opened (a reset's program opens the
  // pads anew), kept from the game until let go, as held keys are.
  u32 padHeld[WPAD_MAX_CHANNELS] = {};
  bool keys[SDL_NUM_SCANCODES] = {};  // down
  u32 mouseButtons = 0;               // down, SDL_BUTTON bits
  Mouse mouse;
  // Each remote's, by channel; remote 1 follows the keys, the mouse and the
  // first pad as one, so that the taps of a part two of them drive (A: Z and
  // the mouse's left button) keep their order.
  Queue remote[WPAD_MAX_CHANNELS];
  // Where the window shows the picture, read when the remotes are, so that a
  // resize under a mouse at rest moves the pointer as the picture moves.
  HostPicturePlace picture;
  bool nunchuk = false;
  bool reset = false, power = false;
  u32 driveFaultPresses = 0;
};

// A pad is only open, and a window's event only comes, once SDL2 is loaded.
const HostSdl& InputSdl() { return *HostSdl_Loaded(); }

Live& L() {
  static Live* live = new Live;
  return *live;
}

f32 Axis(SDL_GameController* pad, SDL_GameControllerAxis axis) {
  return f32(InputSdl().GameControllerGetAxis(pad, axis)) / 32767.0f;
}

// The parts of remote `c` down now: those of the keys and the mouse (remote
// 1's) and of its pad but for those held since it opened.
u32 PartsDown(const Live& l, u32 c) {
  u32 down = 0;
  if (c == 0) {
    for (const KeyBinding& b : kRemoteKeys)
      if (l.keys[b.key]) down |= b.button;
    if (l.mouseButtons & SDL_BUTTON(SDL_BUTTON_LEFT)) down |= KPAD_BUTTON_A;
    if (l.mouseButtons & SDL_BUTTON(SDL_BUTTON_RIGHT)) down |= KPAD_BUTTON_B;
    const struct {
      SDL_Scancode key;
      u32 part;
    } parts[] = {{SDL_SCANCODE_C, kPartNunchukC},  {SDL_SCANCODE_V, kPartNunchukZ},
                 {SDL_SCANCODE_S, kPartShake},     {SDL_SCANCODE_Q, kPartNunchukShake},
                 {SDL_SCANCODE_J, kPartStickLeft}, {SDL_SCANCODE_L, kPartStickRight},
                 {SDL_SCANCODE_I, kPartStickUp},   {SDL_SCANCODE_K, kPartStickDown}};
    for (const auto& p : parts)
      if (l.keys[p.key]) down |= 1u << p.part;
  }
  if (l.pad[c]) down |= l.padDown[c] & ~l.padHeld[c];
  return down;
}

void FollowRemote(Live& l, u32 c) { Follow(l.remote[c], PartsDown(l, c), l.mouse); }

void OpenPad(Live& l, int index) {
  if (!HostSdl_Loaded() || !InputSdl().IsGameController(index)) return;
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    if (l.pad[c]) continue;
    l.pad[c] = InputSdl().GameControllerOpen(index);
    if (!l.pad[c]) return;
    // A pad opened has not been read yet: read, it says the buttons down now;
    // its events say each change from then on.
    InputSdl().GameControllerUpdate();
    l.padDown[c] = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
      if (InputSdl().GameControllerGetButton(l.pad[c], SDL_GameControllerButton(b))) l.padDown[c] |= PadPart(b);
    l.padHeld[c] = l.padDown[c];
    return;
  }
}

// The channel of the pad SDL numbers `id`, or -1.
int PadChannel(const Live& l, SDL_JoystickID id) {
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c)
    if (l.pad[c] && InputSdl().JoystickInstanceID(InputSdl().GameControllerGetJoystick(l.pad[c])) == id) return int(c);
  return -1;
}

// A pad gone lets go of what it held down; its own remote (not remote 1,
// the keyboard's) goes with it, what it had not handed on too.
void ClosePad(Live& l, SDL_JoystickID id) {
  for (int c = PadChannel(l, id); c >= 0; c = PadChannel(l, id)) {
    InputSdl().GameControllerClose(l.pad[c]);
    l.pad[c] = nullptr;
    l.padDown[c] = l.padHeld[c] = 0;
    if (c == 0)
      FollowRemote(l, 0);
    else
      l.remote[c] = Queue{};
  }
}

void OnPadButton(Live& l, const SDL_ControllerButtonEvent& b, bool down) {
  const int c = PadChannel(l, b.which);
  if (c < 0) return;
  const u32 part = PadPart(b.button);
  if (down)
    l.padDown[c] |= part;
  else
    l.padDown[c] &= ~part;
  l.padHeld[c] &= l.padDown[c];
  FollowRemote(l, u32(c));
}

void OnKey(Live& l, const SDL_KeyboardEvent& k, bool down) {
  if (k.keysym.scancode <= SDL_SCANCODE_UNKNOWN || k.keysym.scancode >= SDL_NUM_SCANCODES) return;
  l.keys[k.keysym.scancode] = down;
  FollowRemote(l, 0);
  if (!down || k.repeat) return;
  switch (k.keysym.scancode) {
    case SDL_SCANCODE_N:
      l.nunchuk = !l.nunchuk;
      break;
    case SDL_SCANCODE_F5:
      l.reset = true;
      break;
    case SDL_SCANCODE_F6:
      // The game takes it with the remotes; a game held where they are not
      // read is switched off by the host's watch, which counts from here.
      l.power = true;
      OS_NotePowerPress();
      break;
    case SDL_SCANCODE_F8:
      ++l.driveFaultPresses;
      break;
    default:
      break;
  }
}

// A remote's state from its parts as the game has them.
HostRemoteState RemoteOf(u32 parts) {
  auto down = [parts](u32 part) { return ((parts >> part) & 1) != 0; };
  HostRemoteState r;
  r.connected = true;
  r.held = parts & kButtonParts;
  r.shake = down(kPartShake);
  r.nunchukShake = down(kPartNunchukShake);
  r.stickX = f32(down(kPartStickRight)) - f32(down(kPartStickLeft));
  r.stickY = f32(down(kPartStickUp)) - f32(down(kPartStickDown));
  if (down(kPartNunchukC)) r.exHeld |= KPAD_NUNCHUK_C;
  if (down(kPartNunchukZ)) r.exHeld |= KPAD_NUNCHUK_Z;
  return r;
}

// Remote 1: the mouse points where it stood at the change just handed on, or
// where it is now.
HostRemoteState KeyboardRemote(const Live& l, bool handed) {
  const Queue& q = l.remote[0];
  HostRemoteState r = RemoteOf(q.shown.parts);
  const Mouse& m = handed ? q.shown.mouse : l.mouse;
  // The mouse over a bar beside the picture is off the screen, as outside the
  // window; with no picture shown yet it points at the middle.
  const bool placed = l.picture.w > 0 && l.picture.h > 0;
  r.pointer = m.inside && (!placed || HostPicture_Point(l.picture, m.x, m.y, &r.x, &r.y));
  r.nunchuk = l.nunchuk;
  return r;
}

// The left stick points at the screen; the right one is the nunchuk's.
void AddPadSticks(SDL_GameController* pad, HostRemoteState& r) {
  const f32 x = Axis(pad, SDL_CONTROLLER_AXIS_LEFTX), y = Axis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  if (!r.pointer || std::fabs(x) + std::fabs(y) > 0.2f) {
    r.pointer = true;
    r.x = x;
    r.y = y;
  }
  const f32 sx = Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX), sy = -Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
  if (std::fabs(sx) + std::fabs(sy) > 0.2f) {
    r.nunchuk = true;
    r.stickX = sx;
    r.stickY = sy;
  }
}

}  // namespace

void HostInput_OnEvent(const SDL_Event& e) {
  Live& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      OnKey(l, e.key, e.type == SDL_KEYDOWN);
      break;
    case SDL_MOUSEMOTION:
      l.mouse = {true, e.motion.x, e.motion.y};
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button < 1 || e.button.button > 32) break;
      if (e.type == SDL_MOUSEBUTTONDOWN)
        l.mouseButtons |= SDL_BUTTON(e.button.button);
      else
        l.mouseButtons &= ~SDL_BUTTON(e.button.button);
      FollowRemote(l, 0);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) l.mouse.inside = false;
      if (e.window.event == SDL_WINDOWEVENT_ENTER) l.mouse.inside = true;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      OpenPad(l, e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      OnPadButton(l, e.cbutton, e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      ClosePad(l, e.cdevice.which);
      break;
    default:
      break;
  }
}

void HostInput_SetPicture(const HostPicturePlace& place) {
  Live& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  l.picture = place;
}

void HostInput_SetMouse(bool over, int x, int y) {
  Live& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  l.mouse = {l.mouse.inside && over, x, y};
}

HostInputState HostInput_Take() {
  Live& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  HostInputState s;
  s.remote[0] = KeyboardRemote(l, HandOn(l.remote[0]));
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    if (!l.pad[c]) continue;
    if (c > 0) {
      HandOn(l.remote[c]);
      s.remote[c] = RemoteOf(l.remote[c].shown.parts);
    }
    AddPadSticks(l.pad[c], s.remote[c]);
  }
  s.reset = l.reset;
  s.power = l.power;
  s.driveFaultPresses = l.driveFaultPresses;
  l.reset = l.power = false;
  l.driveFaultPresses = 0;
  return s;
}

void HostInput_SetRumble(u32 channel, bool on) {
  Live& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  if (channel >= WPAD_MAX_CHANNELS || !l.pad[channel]) return;
  InputSdl().GameControllerRumble(l.pad[channel], on ? 0xC000 : 0, on ? 0xC000 : 0, on ? 100 : 0);
}

void HostInput_Close() {
  Live& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  for (SDL_GameController*& pad : l.pad) {
    if (pad) InputSdl().GameControllerClose(pad);
    pad = nullptr;
  }
}

std::string HostInput_Bindings() {
  return "remote 1 (keyboard and mouse): the mouse points; A: Z or the left button; B: X or the right\n"
         "  button; 1, 2: 1, 2; plus: =; minus: -; HOME: H; the cross: the arrow keys; shake: S;\n"
         "  nunchuk: N attaches or detaches it, I J K L its stick, C and V its C and Z, Q shakes it\n"
         "game pads (one remote each, the first also remote 1): A, B; X: 1; Y: 2; start: plus;\n"
         "  back: minus; guide: HOME; the pad's cross; the left stick points; the right stick is\n"
         "  the nunchuk's; right shoulder: shake; left shoulder: nunchuk shake; rumble where it has it\n"
         "console: F5 reset; F6 power; F8 cycles the disc drive's faults; signals: SIGUSR1 presses reset,\n"
         "  SIGHUP, SIGTERM and SIGINT press power\n";
}

u32 HostInput_Samples(const HostRemoteState& s, u64 frame, KPADStatus* out) {
  if (!s.connected) return 0;
  const u64 first = frame * kSamplesPerSecond / kFramesPerSecond;
  const u32 n = u32((frame + 1) * kSamplesPerSecond / kFramesPerSecond - first);
  for (u32 i = 0; i < n; ++i) {
    const u64 index = first + (n - 1 - i);  // newest first
    const f32 swing = kShakeG * std::sin(2 * 3.14159265f * f32(index % kShakePeriod) / f32(kShakePeriod));
    KPADStatus& k = out[i];
    k = KPADStatus{};
    k.held = s.held;
    k.acc = {s.shake ? swing : 0.0f, -1.0f, s.shake ? swing * 0.5f : 0.0f};
    k.accVertical = {0, -1};
    k.pos = {s.x, s.y};
    k.horizon = {1, 0};
    k.dist = 2.0f;
    k.pointerValid = s.pointer ? 1 : 0;
    k.devType = s.nunchuk ? WPAD_DEV_NUNCHUK : WPAD_DEV_REMOTE;
    if (s.nunchuk) {
      k.exAcc = {s.nunchukShake ? swing : 0.0f, -1.0f, 0};
      k.exStick = {s.stickX, s.stickY};
      k.exHeld = s.exHeld;
    }
  }
  return n;
}
