// The remote libraries over the host's source of frames: see WPAD.h for when
// a frame comes in and when the connect callbacks run.
#include "sdk/wpad/WPAD.h"

#include <cmath>
#include <cstring>

#include "sdk/sc/SC.h"
#include "sdk/wpad/KPAD.h"

namespace {

constexpr KPADParam kDefaultParam = {0.0f, 1.0f};

struct Channel {
  KPADStatus samples[WPAD_MAX_SAMPLES];
  u8 count = 0;
  s8 probe = WPAD_ERR_NO_REMOTE;
  bool connected = false;  // as the game was last told
  bool away = false;       // disconnected by the game until a button is pressed
  bool announce = false;   // a new callback hears of a connection already there
  s32 pendingReason = 1;   // a callback due at the next frame (1: none)
  WPADConnectCallback callback = nullptr;
  u8 seen = 0;
  bool motor = false;
  bool pointer = true;
  KPADParam pos = kDefaultParam, hori = kDefaultParam, dist = kDefaultParam, acc = kDefaultParam;
  bool smoothed = false;  // `last` holds the previous delivered sample
  KPADStatus last;
  u8 speaker[WPAD_SPEAKER_KEPT] = {};
  u32 speakerBytes = 0;
};

struct Library {
  Channel channel[WPAD_MAX_CHANNELS];
  bool haveFrame = false;
  u32 readSinceFrame = 0;
  f32 objInterval = 0.2f;
  u32 inits = 0, resets = 0, disconnects = 0, motorCalls = 0;
  WPADAlloc alloc = nullptr;
  WPADFree free = nullptr;
};

Library gLib;
WPADHostSource gSource = nullptr;
void* gSourceUser = nullptr;

Channel* ChannelOf(s32 channel) {
  return channel >= 0 && u32(channel) < WPAD_MAX_CHANNELS ? &gLib.channel[channel] : nullptr;
}

// Moves `value` (n floats) toward `target` by the parameter's rule, from `last`.
void Smooth(f32* value, const f32* last, u32 n, const KPADParam& param) {
  f32 d2 = 0;
  for (u32 i = 0; i < n; ++i) d2 += (value[i] - last[i]) * (value[i] - last[i]);
  bool within = std::sqrt(d2) <= param.playRadius;
  for (u32 i = 0; i < n; ++i) value[i] = within ? last[i] : last[i] + (value[i] - last[i]) * param.sensitivity;
}

KPADStatus Deliver(Channel& ch, const KPADStatus& in) {
  KPADStatus s = in;
  if (!ch.pointer) s.pointerValid = 0;
  if (ch.smoothed) {
    Smooth(&s.acc.x, &ch.last.acc.x, 3, ch.acc);
    if (s.pointerValid > 0 && ch.last.pointerValid > 0) {
      Smooth(&s.pos.x, &ch.last.pos.x, 2, ch.pos);
      Smooth(&s.horizon.x, &ch.last.horizon.x, 2, ch.hori);
      Smooth(&s.dist, &ch.last.dist, 1, ch.dist);
    }
  }
  ch.last = s;
  ch.smoothed = true;
  return s;
}

bool AnyHeld(const WPADHostChannel& h) {
  for (u32 i = 0; i < h.count && i < WPAD_MAX_SAMPLES; ++i)
    if (h.samples[i].held) return true;
  return false;
}

void TakeChannel(Channel& ch, const WPADHostChannel* h) {
  bool present = h && h->connected;
  if (ch.away && (!present || AnyHeld(*h))) ch.away = false;
  bool now = present && !ch.away;
  if (now != ch.connected) ch.pendingReason = now ? WPAD_CONNECTED : WPAD_DISCONNECTED;
  if (ch.announce && ch.callback) {
    if (now) ch.pendingReason = WPAD_CONNECTED;
    ch.announce = false;
  }
  ch.connected = now;
  ch.count = 0;
  ch.probe = now ? h->probe : s8(WPAD_ERR_NO_REMOTE);
  if (!now || !h->samples) return;
  u32 n = h->count < u32(WPAD_MAX_SAMPLES) ? u32(h->count) : u32(WPAD_MAX_SAMPLES);
  // Smoothing runs oldest first; the samples are kept newest first.
  for (u32 i = n; i-- > 0;) ch.samples[i] = Deliver(ch, h->samples[i]);
  ch.count = u8(n);
}

void TakeFrame() {
  WPADHostSeen seen = {};
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    Channel& ch = gLib.channel[c];
    seen.channel[c] = u8(ch.seen | (ch.motor ? WPAD_SEEN_MOTOR : 0) | (ch.pointer ? WPAD_SEEN_POINTER : 0));
    ch.seen = 0;
  }
  WPADHostFrame frame = {};
  bool have = gSource && gSource(seen, &frame, gSourceUser);
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) TakeChannel(gLib.channel[c], have ? &frame.channel[c] : nullptr);
  gLib.haveFrame = true;
  gLib.readSinceFrame = 0;
  // Every channel is up to date before the first callback runs, so a callback
  // that disconnects a remote takes effect for this frame's reads.
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    Channel& ch = gLib.channel[c];
    s32 reason = ch.pendingReason;
    ch.pendingReason = 1;
    if (reason != 1 && ch.callback) ch.callback(s32(c), reason);
  }
}

}  // namespace

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free) {
  gLib.alloc = alloc;
  gLib.free = free;
}

s32 WPADProbe(s32 channel, u32* type) {
  Channel* ch = ChannelOf(channel);
  if (type) *type = ch && ch->connected && ch->count ? ch->samples[0].devType : u32(WPAD_DEV_NONE);
  if (!ch || !ch->connected) return WPAD_ERR_NO_REMOTE;
  return ch->probe;
}

void WPADControlMotor(s32 channel, u32 command) {
  ++gLib.motorCalls;
  if (Channel* ch = ChannelOf(channel)) ch->motor = command == WPAD_MOTOR_RUMBLE;
}

// A remote that is not there has nothing to drop, and reports nothing more.
void WPADDisconnect(s32 channel) {
  Channel* ch = ChannelOf(channel);
  if (!ch) return;
  ++gLib.disconnects;
  ch->seen |= WPAD_SEEN_DISCONNECT;
  if (!ch->connected) return;
  ch->connected = false;
  ch->away = true;
  ch->count = 0;
  ch->probe = WPAD_ERR_NO_REMOTE;
  ch->motor = false;
  ch->pendingReason = WPAD_DISCONNECTED;
}

s32 WPADSendStreamData(s32 channel, const void* data, u16 length) {
  Channel* ch = ChannelOf(channel);
  if (!ch || !ch->connected) return WPAD_ERR_NO_REMOTE;
  const u8* bytes = static_cast<const u8*>(data);
  if (!bytes) length = 0;
  // Only the newest bytes are kept: a long stream shifts the oldest out.
  if (length >= WPAD_SPEAKER_KEPT) {
    bytes += length - WPAD_SPEAKER_KEPT;
    length = u16(WPAD_SPEAKER_KEPT);
  }
  const u32 keep = ch->speakerBytes + length <= WPAD_SPEAKER_KEPT ? ch->speakerBytes : WPAD_SPEAKER_KEPT - length;
  std::memmove(ch->speaker, ch->speaker + (ch->speakerBytes - keep), keep);
  if (length) std::memcpy(ch->speaker + keep, bytes, length);
  ch->speakerBytes = keep + length;
  return WPAD_ERR_NONE;
}

u8 WPADGetSensorBarPosition() {
  // The game widens its pointer windows past the screen's edge on the bar's
  // side, where a remote's own sensor still sees the bar. The host's remotes
  // point with positions on the screen (a mouse, a pad's stick, a timeline or
  // a recording of them), which reach no further on either side and which the
  // bar's place does not shift: they aim as a remote does with the bar below.
  if (gSource) return WPAD_SENSOR_BAR_BOTTOM;
  return SC_GetSensorBar() == WPAD_SENSOR_BAR_TOP ? WPAD_SENSOR_BAR_TOP : WPAD_SENSOR_BAR_BOTTOM;
}

void KPADInit() {
  ++gLib.inits;
  KPADReset();
}

void KPADReset() {
  ++gLib.resets;
  for (Channel& ch : gLib.channel) ch.smoothed = false;
}

namespace {
void SetParam(s32 channel, KPADParam Channel::*which, f32 playRadius, f32 sensitivity) {
  if (Channel* ch = ChannelOf(channel)) ch->*which = {playRadius, sensitivity};
}
}  // namespace

void KPADSetPosParam(s32 channel, f32 r, f32 s) { SetParam(channel, &Channel::pos, r, s); }
void KPADSetHoriParam(s32 channel, f32 r, f32 s) { SetParam(channel, &Channel::hori, r, s); }
void KPADSetDistParam(s32 channel, f32 r, f32 s) { SetParam(channel, &Channel::dist, r, s); }
void KPADSetAccParam(s32 channel, f32 r, f32 s) { SetParam(channel, &Channel::acc, r, s); }
void KPADSetObjInterval(f32 interval) { gLib.objInterval = interval; }

void KPADSetConnectCallback(s32 channel, WPADConnectCallback callback) {
  Channel* ch = ChannelOf(channel);
  if (!ch) return;
  ch->callback = callback;
  ch->announce = callback != nullptr;
}

s32 KPADRead(s32 channel, KPADStatus* buffer, u32 max) {
  Channel* ch = ChannelOf(channel);
  if (!ch || !buffer) return 0;
  u32 bit = 1u << channel;
  if (!gLib.haveFrame || (gLib.readSinceFrame & bit)) TakeFrame();
  gLib.readSinceFrame |= bit;
  ch->seen |= WPAD_SEEN_READ;
  u32 n = ch->count < max ? ch->count : max;
  std::memcpy(buffer, ch->samples, n * sizeof(KPADStatus));
  return s32(n);
}

void KPADEnableDPD(s32 channel) {
  if (Channel* ch = ChannelOf(channel)) ch->pointer = true;
}
void KPADDisableDPD(s32 channel) {
  if (Channel* ch = ChannelOf(channel)) ch->pointer = false;
}

void WPAD_SetHostSource(WPADHostSource source, void* user) {
  gSource = source;
  gSourceUser = user;
}

void WPAD_Reset() { gLib = Library{}; }

u32 WPAD_GetSpeakerData(s32 channel, u8* out, u32 max) {
  const Channel* ch = ChannelOf(channel);
  if (!ch || !out) return 0;
  const u32 n = ch->speakerBytes < max ? ch->speakerBytes : max;
  std::memcpy(out, ch->speaker, n);
  return n;
}

WPADRecord WPAD_GetRecord() {
  WPADRecord r = {};
  for (u32 c = 0; c < WPAD_MAX_CHANNELS; ++c) {
    const Channel& ch = gLib.channel[c];
    r.pos[c] = ch.pos;
    r.hori[c] = ch.hori;
    r.dist[c] = ch.dist;
    r.acc[c] = ch.acc;
    r.motor[c] = ch.motor;
    r.pointer[c] = ch.pointer;
  }
  r.objInterval = gLib.objInterval;
  r.inits = gLib.inits;
  r.resets = gLib.resets;
  r.disconnects = gLib.disconnects;
  r.motorCalls = gLib.motorCalls;
  r.alloc = gLib.alloc;
  r.free = gLib.free;
  return r;
}
