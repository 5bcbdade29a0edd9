/*
 * Keeps the options record and passes its settings on to the mixer, the string database and the
 * controllers. Setters write the record first and then tell the subsystem concerned, while the
 * defaults fill in the record alone. Applying a whole record compares it field by field with the
 * current one, runs the setters for the differences that need one, and only then copies the rest.
 */
#include "save/GameOptions.h"

#include <cstring>

#include "core/Singleton.h"
#include "data/DB.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "sdk/sc/SC.h"
#include "sound/SoundMgr.h"

namespace {

using Ostvale::Sound::Sounds;

// Volume group masks of the three volumes.
enum : unsigned { kMusicGroup = 1, kEffectsGroup = 2, kThirdGroup = 4, kVoiceGroup = 8 };

// A console language without a case here falls back to English.
TextLanguage_t ConsoleLanguage() {
  switch (SCGetLanguage()) {
    case SC_LANG_GERMAN:
      return TEXT_GERMAN;
    case SC_LANG_FRENCH:
      return TEXT_FRENCH;
    case SC_LANG_SPANISH:
      return TEXT_SPANISH;
    case SC_LANG_ITALIAN:
      return TEXT_ITALIAN;
    case SC_LANG_DUTCH:
      return TEXT_DUTCH;
    default:
      return TEXT_ENGLISH;
  }
}

// A volume out of range (or not a number, from a damaged save) never reaches
// the mixer.
float Clamp01(float volume) {
  // The negated test also catches NaN, which compares false with everything; `volume <= 0.0f`
  // would let it through.
  if (!(volume > 0.0f)) return 0.0f;
  return volume > 1.0f ? 1.0f : volume;
}

// Returns what was stored, so the record and the mixer get the same clamped value: 1.5 is stored
// and returned as 1.0.
float StoreVolume(be_f32& field, float volume) {
  field = Clamp01(volume);
  return field;
}

// The flag may be a mask of several bits: clearing 0x6 from 0x7 leaves 0x1.
void SetFlag(GameOptions* options, u32 flag, int on) {
  u32 flags = options->controlFlags;
  options->controlFlags = on ? (flags | flag) : (flags & ~flag);
}

// Compares bytes, not values, so two identical NaNs count as equal while 0.0 and -0.0 differ.
bool Differ(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) != 0; }

}  // namespace

void GameOptions_Init(GameOptions* options) {
  GameOptions_Defaults(options);
  // The defaults already set the record's vibration bit; this call carries it to the controllers,
  // and the 0 keeps them from rumbling now.
  GameOptions_VibrationSet(options, 1, 0);
}

void GameOptions_Defaults(GameOptions* options) {
  options->subtitles = 0;
  options->language = ConsoleLanguage();
  options->reserved8 = 0;
  options->controlFlags = GAMEOPTIONS_VIBRATION;
  options->aimDeadZone = 0.4f;
  options->reserved20 = 0.5f;
  options->reserved24 = 0.5f;
  options->reservedPair[0] = 0;
  options->reservedPair[1] = 0;
  options->reserved36 = 3;
  options->volumeSfx = 1.0f;
  options->volumeBgm = 0.6f;
  options->volumeVo = 1.0f;
  options->audioOutput = GameState::AUDIO_STEREO;
  options->reserved56 = 1;
  options->reserved60 = 0;
  options->reserved64 = 3;
}

int GameOptions_Sizeof() { return int(sizeof(GameOptions)); }

TextLanguage_t GameOptions_Language(const GameOptions* options) { return TextLanguage_t(s32(options->language)); }
GameState::AudioOutput_t GameOptions_AudioOutput(const GameOptions* options) {
  return GameState::AudioOutput_t(s32(options->audioOutput));
}
float GameOptions_VolumeSfx(const GameOptions* options) { return options->volumeSfx; }
float GameOptions_VolumeBgm(const GameOptions* options) { return options->volumeBgm; }
float GameOptions_VolumeVo(const GameOptions* options) { return options->volumeVo; }
int GameOptions_isSubtitlesDisplayed(const GameOptions* options) { return options->subtitles; }
float GameOptions_AimDeadZone(const GameOptions* options) { return options->aimDeadZone; }
u32 GameOptions_isYawInverted(const GameOptions* options) { return options->controlFlags & GAMEOPTIONS_YAW_INVERTED; }
u32 GameOptions_isPitchInverted(const GameOptions* options) {
  return options->controlFlags & GAMEOPTIONS_PITCH_INVERTED;
}
u32 GameOptions_isVibrationOn(const GameOptions* options) { return options->controlFlags & GAMEOPTIONS_VIBRATION; }

void GameOptions_LanguageSet(GameOptions* options, TextLanguage_t language) {
  options->language = language;
  DB_SetLanguage(language);
}

void GameOptions_DisplaySubtitlesSet(GameOptions* options, int on) { options->subtitles = on; }
void GameOptions_YawInvertedSet(GameOptions* options, int on) { SetFlag(options, GAMEOPTIONS_YAW_INVERTED, on); }
void GameOptions_PitchInvertedSet(GameOptions* options, int on) { SetFlag(options, GAMEOPTIONS_PITCH_INVERTED, on); }
void GameOptions_RevertToDefaultLookInversion(GameOptions* options) {
  SetFlag(options, GAMEOPTIONS_PITCH_INVERTED | GAMEOPTIONS_YAW_INVERTED, 0);
}

// The record is updated even when there is no controller manager. Only channels with an input in a
// non-zero state are touched; the others keep their rumble bit as it was.
void GameOptions_VibrationSet(GameOptions* options, int on, int rumbleNow) {
  SetFlag(options, GAMEOPTIONS_VIBRATION, on);
  ControllerMgr* mgr = ControllerMgr::mpInstance;
  for (u32 channel = 0; mgr && channel < ControllerMgr::CHANNELS; ++channel) {
    Input* input = mgr->channelInput[channel];
    if (!input || input->state == 0) continue;
    if (!on) {
      input->flags = u16(input->flags & ~INPUT_RUMBLE_ALLOWED);
      continue;
    }
    input->flags = u16(input->flags | INPUT_RUMBLE_ALLOWED);
    if (rumbleNow) Input_Rumble(input, 0.15f, 1.0f);
  }
}

void GameOptions_VolumeSfxSet(GameOptions* options, float volume) {
  // One stored volume drives two mixer groups, which therefore stay at the same level.
  float v = StoreVolume(options->volumeSfx, volume);
  Sounds::Instance()->SetGroupVolume(kEffectsGroup, v);
  Sounds::Instance()->SetGroupVolume(kThirdGroup, v);
}

void GameOptions_VolumeBgmSet(GameOptions* options, float volume) {
  Sounds::Instance()->SetGroupVolume(kMusicGroup, StoreVolume(options->volumeBgm, volume));
}

void GameOptions_VolumeVoSet(GameOptions* options, float volume) {
  Sounds::Instance()->SetGroupVolume(kVoiceGroup, StoreVolume(options->volumeVo, volume));
}

void GameOptions_AudioOutputSet(GameOptions* options, GameState::AudioOutput_t output) {
  options->audioOutput = output;
  // An output outside the mono to surround range is still stored, but the mixer keeps its present
  // mode.
  if (output >= GameState::AUDIO_MONO && output <= GameState::AUDIO_SURROUND)
    Sounds::Instance()->SetOutputMode(Ostvale::Sound::SoundMgr::OutputMode(output));
}

// The comparisons must come before the final copy, which would make both records equal and hide
// every change. Fields that already match are not sent again, so the mixer is assumed to hold
// dst's values.
void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src) {
  if (Differ(&dst->subtitles, &src->subtitles, 4)) dst->subtitles = src->subtitles;
  u32 flags = src->controlFlags;
  // The XOR leaves the bits that changed. From 0x1 to 0x5 only yaw differs, so the controllers are
  // left alone and the copy below brings the new bit; from 0x1 to 0x4 the vibration bit differs
  // too, and rumble is turned off.
  if (u32(dst->controlFlags) != flags && ((u32(dst->controlFlags) ^ flags) & GAMEOPTIONS_VIBRATION))
    GameOptions_VibrationSet(dst, int(flags & GAMEOPTIONS_VIBRATION), 0);
  if (Differ(dst->reservedPair, src->reservedPair, sizeof dst->reservedPair)) {
    dst->reservedPair[0] = src->reservedPair[0];
    dst->reservedPair[1] = src->reservedPair[1];
  }
  if (Differ(&dst->volumeSfx, &src->volumeSfx, 4)) GameOptions_VolumeSfxSet(dst, src->volumeSfx);
  if (Differ(&dst->volumeBgm, &src->volumeBgm, 4)) GameOptions_VolumeBgmSet(dst, src->volumeBgm);
  if (Differ(&dst->volumeVo, &src->volumeVo, 4)) GameOptions_VolumeVoSet(dst, src->volumeVo);
  if (Differ(&dst->audioOutput, &src->audioOutput, 4)) GameOptions_AudioOutputSet(dst, GameOptions_AudioOutput(src));
  // Every field becomes src's, but a volume keeps the range its setter gave it.
  std::memcpy(dst, src, sizeof *dst);
  // The copy has just overwritten the clamped volumes with src's raw ones, so they are clamped
  // again. With 1.5 in src, the setter stores 1.0, the copy puts 1.5 back and this restores 1.0,
  // the level the mixer was given.
  StoreVolume(dst->volumeSfx, src->volumeSfx);
  StoreVolume(dst->volumeBgm, src->volumeBgm);
  StoreVolume(dst->volumeVo, src->volumeVo);
}
