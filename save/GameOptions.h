// The player's options: subtitles, text language, look inversion, vibration,
// aim dead zone, the three volumes and the sound output. The record is copied
// byte for byte into the game's save data, so its layout is part of the save
// format. Setters take effect at once on the sound manager, the string files
// and the remotes.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "save/GameState.h"

struct GameOptions {
  be_i32 subtitles;  // non-zero: shown
  be_i32 language;   // TextLanguage_t
  be_i32 reserved8;
  be_u32 controlFlags;  // GAMEOPTIONS_*
  be_f32 aimDeadZone;
  be_f32 reserved20;
  be_f32 reserved24;
  be_i32 reservedPair[2];  // copied together
  be_i32 reserved36;
  be_f32 volumeSfx;  // 0 to 1
  be_f32 volumeBgm;
  be_f32 volumeVo;
  be_i32 audioOutput;  // GameState::AudioOutput_t
  be_i32 reserved56;
  be_i32 reserved60;
  be_i32 reserved64;
};
static_assert(sizeof(GameOptions) == 68);
static_assert(offsetof(GameOptions, controlFlags) == 12 && offsetof(GameOptions, reservedPair) == 28);
static_assert(offsetof(GameOptions, volumeSfx) == 40 && offsetof(GameOptions, audioOutput) == 52);

enum : u32 {
  GAMEOPTIONS_VIBRATION = 0x1,
  GAMEOPTIONS_PITCH_INVERTED = 0x2,
  GAMEOPTIONS_YAW_INVERTED = 0x4,
};

// The defaults; the language is the console's. Init also lets the connected
// remotes rumble; Defaults touches nothing but the record.
void GameOptions_Init(GameOptions* options);
void GameOptions_Defaults(GameOptions* options);
int GameOptions_Sizeof();

TextLanguage_t GameOptions_Language(const GameOptions* options);
GameState::AudioOutput_t GameOptions_AudioOutput(const GameOptions* options);
float GameOptions_VolumeSfx(const GameOptions* options);
float GameOptions_VolumeBgm(const GameOptions* options);
float GameOptions_VolumeVo(const GameOptions* options);
int GameOptions_isSubtitlesDisplayed(const GameOptions* options);
float GameOptions_AimDeadZone(const GameOptions* options);
// The flag's own bit, not 0 or 1.
u32 GameOptions_isYawInverted(const GameOptions* options);
u32 GameOptions_isPitchInverted(const GameOptions* options);
u32 GameOptions_isVibrationOn(const GameOptions* options);

// Stores the language and queues its string file.
void GameOptions_LanguageSet(GameOptions* options, TextLanguage_t language);
void GameOptions_DisplaySubtitlesSet(GameOptions* options, int on);
void GameOptions_YawInvertedSet(GameOptions* options, int on);
void GameOptions_PitchInvertedSet(GameOptions* options, int on);
void GameOptions_RevertToDefaultLookInversion(GameOptions* options);
// Allows or forbids rumble on every connected remote; rumbleNow gives each a
// short rumble when turning on.
void GameOptions_VibrationSet(GameOptions* options, int on, int rumbleNow);
// Clamped to 0..1, stored and given to the volume groups.
void GameOptions_VolumeSfxSet(GameOptions* options, float volume);
void GameOptions_VolumeBgmSet(GameOptions* options, float volume);
void GameOptions_VolumeVoSet(GameOptions* options, float volume);
void GameOptions_AudioOutputSet(GameOptions* options, GameState::AudioOutput_t output);
// Makes dst equal to src, applying what changed (but the language) on the way.
void GameOptions_ApplyChanges(GameOptions* dst, const GameOptions* src);
