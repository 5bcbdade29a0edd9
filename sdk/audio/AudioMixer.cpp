// The mixer: 32 voices of 16-bit PCM resampled to the output rate, summed in
// single precision per output frame, in voice order, so a run mixes the same
// samples every time; each output is limited below full scale.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdk/audio/AudioKit.h"

namespace audiokit {
namespace {

constexpr u32 kChunk = 1024;

struct Speaker {
  bool on;
  bool muted;
};
Speaker gSpeakers[kRemotes];

f32 gLeft[kChunk], gRight[kChunk], gRemote[kRemotes][kChunk];
s16 gOut[2 * kChunk], gOutRemote[kChunk];

// Read a few times for every output frame of every voice.
[[gnu::always_inline]] inline f32 Sample(const Window& w, u32 frame, u32 channel) {
  if (frame >= w.windowStart && frame - w.windowStart < w.windowFrames)
    return w.samples[(frame - w.windowStart) * w.channels + channel];
  if (frame < w.wrapFrames) return w.samples[(w.windowFrames + frame) * w.channels + channel];
  return 0;
}

struct Pan {
  f32 left, right;
};

// Linear roll-off from the event's minimum to its maximum distance, panned by
// the side of the listener the voice is on.
Pan Spatialise(const Voice& v) {
  const Kit& k = K();
  f32 dx = v.pos3D.x - k.listenerPos.x, dy = v.pos3D.y - k.listenerPos.y, dz = v.pos3D.z - k.listenerPos.z;
  f32 dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  f32 gain = 1;
  if (dist > v.minDistance) {
    f32 span = v.maxDistance - v.minDistance;
    gain = span > 0 ? 1 - k.rolloffScale * (dist - v.minDistance) / span : 0;
    if (gain < 0) gain = 0;
  }
  const FMOD_VECTOR& f = k.listenerForward;
  const FMOD_VECTOR& u = k.listenerUp;
  // Left-handed, as the game's space: with forward +z and up +y, right is +x.
  FMOD_VECTOR right = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
  f32 rlen = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
  f32 pan = 0;
  if (dist > 0 && rlen > 0) pan = (dx * right.x + dy * right.y + dz * right.z) / (dist * rlen);
  if (pan > 1) pan = 1;
  if (pan < -1) pan = -1;
  return {gain * (pan > 0 ? 1 - pan : 1), gain * (pan < 0 ? 1 + pan : 1)};
}

bool Paused(const Voice& v) { return v.paused || (v.group >= 0 && K().groups[v.group].paused); }

// A pause that stopped a voice dead mid-waveform would be heard as a click:
// the voice eases to silence over a few milliseconds, holding its place
// after, and eases back in as it resumes.
constexpr f32 kEaseStep = 1.0f / (0.004f * f32(kMixRate));

// The voice's level for its next output frame, moved one step toward 0 while
// paused and toward 1 while playing.
f32 Ease(Voice& v, bool paused) {
  if (paused)
    v.audible = v.audible > kEaseStep ? v.audible - kEaseStep : 0;
  else if (v.audible < 1)
    v.audible = v.audible < 1 - kEaseStep ? v.audible + kEaseStep : 1;
  return v.audible;
}

// Mixes n frames of a voice, or until a pause has eased it to silence; false
// once it has ended.
bool MixVoice(Voice& v, u32 n, bool paused, f32* left, f32* right, f32* mono) {
  const Window& w = v.win;
  f32 gain = Voice_Gain(v);
  Pan pan = {gain, gain};
  if (v.is3D) {
    Pan p = Spatialise(v);
    pan = {gain * p.left, gain * p.right};
  }
  u64 step = u64(std::llround(f64(w.rate) / kMixRate * v.pitchRatio * 4294967296.0));
  if (step == 0) step = 1;
  bool stereoOut = w.channels == 2 && !v.is3D && !mono;
  for (u32 i = 0; i < n; ++i) {
    u32 frame = u32(v.pos >> 32);
    if (frame >= w.length) {
      if (!v.loop || w.length == 0) return false;
      v.pos -= u64(w.length) << 32;
      frame = u32(v.pos >> 32);
    }
    u32 next = frame + 1 < w.length ? frame + 1 : (v.loop ? 0 : frame);
    f32 frac = f32(f64(v.pos & 0xFFFFFFFFu) / 4294967296.0);
    const f32 level = Ease(v, paused);
    if (level == 0) return true;
    f32 fade = level;
    if (v.fadeStep > 0) {
      fade = v.fade;
      v.fade -= v.fadeStep;
      if (fade <= 0) return false;
      fade *= level;
    }
    f32 a0 = Sample(w, frame, 0), b0 = Sample(w, next, 0);
    f32 s0 = frac == 0 ? a0 : a0 + (b0 - a0) * frac;
    if (w.channels == 2) {
      f32 a1 = Sample(w, frame, 1), b1 = Sample(w, next, 1);
      f32 s1 = frac == 0 ? a1 : a1 + (b1 - a1) * frac;
      if (stereoOut) {
        left[i] += s0 * pan.left * fade;
        right[i] += s1 * pan.right * fade;
        v.pos += step;
        continue;
      }
      s0 = (s0 + s1) * 0.5f;
    }
    if (mono) {
      mono[i] += s0 * gain * fade;
    } else {
      left[i] += s0 * pan.left * fade;
      right[i] += s0 * pan.right * fade;
    }
    v.pos += step;
  }
  return true;
}

// The eases of voices stopped since the last mix join the output first.
void MixTail(u32 n) {
  Kit& k = K();
  const u32 frames = n < k.tailPending ? n : k.tailPending;
  for (u32 i = 0; i < frames; ++i) {
    f32* t = k.tail[k.tailRead];
    gLeft[i] += t[0];
    gRight[i] += t[1];
    for (s32 r = 0; r < kRemotes; ++r) gRemote[r][i] += t[2 + r];
    std::fill(t, t + kOutputs, 0.0f);
    k.tailRead = (k.tailRead + 1) % kTailFrames;
  }
  k.tailPending -= frames;
}

s16 Clamp16(f32 f) {
  long v = std::lrint(f);
  return s16(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Voices that sound together can sum past full scale (a hit's click over the
// score's tick). Rather than clip, the output's gain drops at once to what
// keeps the loudest frame at the ceiling, and comes back to 1 over a tenth
// of a second, so a loud moment is only quieter, never squared off.
constexpr f32 kLimiterCeiling = 0.97f * 32767;
constexpr f32 kLimiterRelease = 1.0f / (0.1f * f32(kMixRate));

void LimitOutput(f32* gain, f32* first, f32* second, u32 n) {
  f32 g = *gain;
  for (u32 i = 0; i < n; ++i) {
    g += (1 - g) * kLimiterRelease;
    f32 peak = std::fabs(first[i]);
    if (second) peak = std::fmax(peak, std::fabs(second[i]));
    if (peak * g > kLimiterCeiling) g = kLimiterCeiling / peak;
    first[i] *= g;
    if (second) second[i] *= g;
  }
  *gain = g;
}

void MixChunk(u32 n) {
  std::memset(gLeft, 0, sizeof gLeft);
  std::memset(gRight, 0, sizeof gRight);
  std::memset(gRemote, 0, sizeof gRemote);
  MixTail(n);
  Kit& k = K();
  for (s32 i = 0; i < kVoices; ++i) {
    Voice& v = k.voices[i];
    if (!v.active || v.starved) continue;
    const bool paused = Paused(v);
    // A voice is heard at full level from its first frame: only a pause
    // after that eases it.
    if (!v.sounded) {
      if (paused) continue;
      v.sounded = true;
      v.audible = 1;
    }
    if (paused && v.audible == 0) continue;
    f32* mono = v.remote >= 0 && v.remote < kRemotes ? gRemote[v.remote] : nullptr;
    if (!MixVoice(v, n, paused, gLeft, gRight, mono)) {
      s32 instance = v.instance;
      Voice_Release(i);
      if (instance >= 0) Events_VoiceEnded(instance);
    }
  }
  LimitOutput(&k.limiterGain[0], gLeft, gRight, n);
  for (u32 i = 0; i < n; ++i) {
    gOut[2 * i] = Clamp16(gLeft[i]);
    gOut[2 * i + 1] = Clamp16(gRight[i]);
  }
  Out_Write(gOut, n);
  for (s32 r = 0; r < kRemotes; ++r) {
    if (!gSpeakers[r].on) continue;
    LimitOutput(&k.limiterGain[1 + r], gRemote[r], nullptr, n);
    for (u32 i = 0; i < n; ++i) gOutRemote[i] = gSpeakers[r].muted ? 0 : Clamp16(gRemote[r][i]);
    Out_WriteRemote(r, gOutRemote, n);
  }
}

}  // namespace

Kit& K() {
  static Kit kit;
  return kit;
}

u32 Random_Next() {
  // The kit's own generator: a fixed seed, so sample choices repeat run to run.
  u32& x = K().random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

s32 Voice_Claim(s32 wanted) {
  Kit& k = K();
  s32 pick = wanted;
  for (s32 i = 0; i < kVoices && pick < 0; ++i)
    if (!k.voices[i].active) pick = i;
  if (pick < 0) {
    pick = 0;
    for (s32 i = 1; i < kVoices; ++i)
      if (k.voices[i].order < k.voices[pick].order) pick = i;
  }
  if (k.voices[pick].active) {
    s32 instance = k.voices[pick].instance;
    Voice_Release(pick);
    if (instance >= 0) Events_VoiceEnded(instance);
  }
  Voice& v = k.voices[pick];
  u32 gen = Gen_Next(v.gen);
  v = Voice();
  v.gen = gen;
  v.active = true;
  v.volume = 1;
  v.pitchRatio = 1;
  v.group = -1;
  v.remote = -1;
  v.instance = -1;
  v.sound = -1;
  v.order = ++k.voiceOrder;
  v.mode = FMOD_2D | FMOD_LOOP_OFF;
  return pick;
}

void Voice_Release(s32 i) {
  Voice& v = K().voices[i];
  if (v.streamBuffer) Mem_Free(v.streamBuffer);
  u32 gen = v.gen;
  v = Voice();
  // The handle of a voice that ended stays good (it answers "not playing")
  // until the voice is claimed again.
  v.gen = gen;
}

void Voice_EaseOut(s32 i) {
  Voice& v = K().voices[i];
  // Unheard yet, or eased to silence by a pause: there is nothing to ease.
  if (!v.active || v.starved || !v.sounded || v.audible == 0) return;
  if (v.source == SRC_STREAM) {
    if (Drive_Faulted()) return;
    Stream_Fill(v, kTailFrames);
    if (v.starved) return;
  }
  f32 left[kTailFrames] = {}, right[kTailFrames] = {}, mono[kTailFrames] = {};
  const s32 remote = v.remote >= 0 && v.remote < kRemotes ? v.remote : -1;
  MixVoice(v, kTailFrames, true, left, right, remote >= 0 ? mono : nullptr);
  Kit& k = K();
  for (u32 n = 0; n < kTailFrames; ++n) {
    f32* out = k.tail[(k.tailRead + n) % kTailFrames];
    if (remote >= 0) {
      out[2 + remote] += mono[n];
    } else {
      out[0] += left[n];
      out[1] += right[n];
    }
  }
  k.tailPending = kTailFrames;
}

bool Voice_Valid(const void* handle, s32* index) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(handle, KIND_CHANNEL, &gen, &i) || i >= u32(kVoices) || K().voices[i].gen != gen) return false;
  *index = s32(i);
  return true;
}

FMOD::Channel* Voice_Handle(s32 v) {
  return Handle_Ptr<FMOD::Channel>(Handle_Make(KIND_CHANNEL, K().voices[v].gen, u32(v)));
}

f32 Voice_Gain(const Voice& v) {
  f32 g = v.volume;
  if (v.group >= 0) g *= K().groups[v.group].volume * K().groups[v.group].authored;
  return g;
}

void Mix_Run(u32 frames) {
  Kit& k = K();
  for (s32 i = 0; i < kVoices; ++i)
    if (k.voices[i].active && k.voices[i].source == SRC_STREAM) Stream_Fill(k.voices[i], frames);
  while (frames) {
    u32 n = frames < kChunk ? frames : kChunk;
    MixChunk(n);
    frames -= n;
  }
}

}  // namespace audiokit

using namespace audiokit;

FMOD_RESULT FMOD_Wii_Controller_Command(s32 remote, s32 command) {
  if (remote < 0 || remote >= kRemotes || command < 0 || command > 3) return FMOD_ERR_INVALID_PARAM;
  Speaker& s = gSpeakers[remote];
  if (command <= 1) s.on = command == 0;
  if (command >= 2) s.muted = command == 2;
  return FMOD_OK;
}
