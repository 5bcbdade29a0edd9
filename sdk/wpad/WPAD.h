// The remotes' link layer: allocator, probing, motor and disconnection, and
// the host's side that delivers what the remotes send.
//
// Remotes deliver samples in frames. A frame is taken from the host's source
// on the first KPADRead of a channel that was already read since the last
// frame came in, so a game that reads each channel once per pass takes one
// frame per pass. Connection changes of that frame are reported through the
// connect callbacks inside that KPADRead, before it returns; never inside the
// call that installs a callback.
#pragma once
#include "sdk/Types.h"

enum : u32 { WPAD_MAX_CHANNELS = 4, WPAD_MAX_SAMPLES = 16 };

// WPADProbe's results.
enum : s32 {
  WPAD_ERR_NONE = 0,
  WPAD_ERR_NO_REMOTE = -1,
  WPAD_ERR_LINK = -2,      // the link drops packets: nothing new this frame
  WPAD_ERR_TRANSFER = -3,  // connected, mid-transfer
  WPAD_ERR_BUSY = -4,      // connected, answering another request
  WPAD_ERR_CORRUPT = -7,   // a sample arrived damaged
};

// Device types: the remote alone, with the nunchuk, with another extension;
// the others are kinds the game refuses or an extension still being sensed.
enum : u8 {
  WPAD_DEV_REMOTE = 0,
  WPAD_DEV_NUNCHUK = 1,
  WPAD_DEV_OTHER = 2,
  WPAD_DEV_FUTURE = 251,
  WPAD_DEV_UNSUPPORTED = 252,
  WPAD_DEV_NONE = 253,
  WPAD_DEV_SENSING = 255,
};

enum : u32 { WPAD_MOTOR_STOP = 0, WPAD_MOTOR_RUMBLE = 1 };

typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* block);  // 1 when freed
// reason 0: a remote connected on the channel; any other: it went away.
typedef void (*WPADConnectCallback)(s32 channel, s32 reason);
enum : s32 { WPAD_CONNECTED = 0, WPAD_DISCONNECTED = -1 };

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
// WPAD_ERR_NONE for a working remote, else one of the codes above; the device
// type goes to *type when type is not null.
s32 WPADProbe(s32 channel, u32* type);
void WPADControlMotor(s32 channel, u32 command);
// The remote stays away until a button is pressed on it again.
void WPADDisconnect(s32 channel);
// Bytes for the remote's speaker: WPAD_ERR_NO_REMOTE, and nothing sent, when
// the channel has no remote.
s32 WPADSendStreamData(s32 channel, const void* data, u16 length);

enum : u8 { WPAD_SENSOR_BAR_BOTTOM = 0, WPAD_SENSOR_BAR_TOP = 1 };
// Where the console's settings say the sensor bar stands, for a remote's own
// sensor; with the host's source in place (WPAD_SetHostSource), whose pointers
// are screen positions, below the screen whatever the settings say.
u8 WPADGetSensorBarPosition();

// ---- Host side ----------------------------------------------------------------
struct KPADStatus;

// One frame of what the remotes sent.
struct WPADHostChannel {
  u8 connected;
  s8 probe;  // what WPADProbe answers this frame
  u8 count;  // samples, at most WPAD_MAX_SAMPLES
  u8 unused;
  const KPADStatus* samples;  // newest first; the source keeps them until its next call
};
struct WPADHostFrame {
  WPADHostChannel channel[WPAD_MAX_CHANNELS];
};

// What the game did with the remotes since the previous frame.
enum : u8 {
  WPAD_SEEN_READ = 0x01,        // KPADRead was called
  WPAD_SEEN_MOTOR = 0x02,       // the motor runs
  WPAD_SEEN_POINTER = 0x04,     // the pointer camera is on
  WPAD_SEEN_DISCONNECT = 0x08,  // WPADDisconnect was called
};
struct WPADHostSeen {
  u8 channel[WPAD_MAX_CHANNELS];  // WPAD_SEEN_* bits
};

// Fills the next frame; returns false when there is none (no remote then).
using WPADHostSource = bool (*)(const WPADHostSeen& seen, WPADHostFrame* frame, void* user);
// The host registers its source (window input, recording or replay); null
// leaves every channel without a remote. Main thread only.
void WPAD_SetHostSource(WPADHostSource source, void* user);
// Back to the state at start (no frame, no callbacks, pointer on, motors off,
// parameters at their defaults); the source stays.
void WPAD_Reset();

// What the game asked of the library (tests).
struct KPADParam {
  f32 playRadius;
  f32 sensitivity;
};
struct WPADRecord {
  KPADParam pos[WPAD_MAX_CHANNELS], hori[WPAD_MAX_CHANNELS], dist[WPAD_MAX_CHANNELS], acc[WPAD_MAX_CHANNELS];
  f32 objInterval;
  u32 inits, resets, disconnects, motorCalls;
  bool motor[WPAD_MAX_CHANNELS];
  bool pointer[WPAD_MAX_CHANNELS];
  WPADAlloc alloc;
  WPADFree free;
};
WPADRecord WPAD_GetRecord();
// The newest bytes (at most WPAD_SPEAKER_KEPT) the channel's speaker received
// since the last reset, oldest first, into out; returns how many were copied.
enum : u32 { WPAD_SPEAKER_KEPT = 256 };
u32 WPAD_GetSpeakerData(s32 channel, u8* out, u32 max);
