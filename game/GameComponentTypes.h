// The game's own component types, held to their rows as the engine's are
// (components/ComponentTypes.h).
#pragma once
#include "components/ComponentTypes.h"

// clang-format off
inline constexpr ComponentTypeRow kGameComponentTypes[] = {
    {"AttackListenerComponent",             "attacklistener",             0x186AB9B8, 20, 5, 0},
    {"AttackPhantomComponent",              "attackphantom",              0x961699B1, 60, 15, 0},
    {"ParticleAttackComponent",             "particleattack",             0x8EEF3FB6, 44, 11, 0},
    {"AmbientMusicZoneComponent",           "ambientmusiczone",           0x885C07FF, 4, 1, 0},
    {"AmbientSoundZoneComponent",           "ambientsoundzone",           0xCDD06A6D, 8, 2, 0},
    {"AmbientTextureZoneComponent",         "ambienttexturezone",         0x6DC0962B, 20, 3, 0},
    {"DamageZoneComponent",                 "damagezone",                 0xD33D7364, 12, 3, 0},
    {"EnvironmentZoneComponent",            "environmentzone",            0x71A6D809, 40, 4, 0},
    {"FogZoneComponent",                    "fogzone",                    0x2615AF68, 20, 5, 0},
    {"MirrorZoneComponent",                 "mirrorzone",                 0x59CE969D, 40, 4, 0},
    {"SoundBankZoneComponent",              "soundbankzone",              0xF1E46891, 8, 2, 0},
    {"WindZoneComponent",                   "windzone",                   0x027AEE6A, 8, 2, 0},
    {"BreakableComponent",                  "breakable",                  0xB274ECD4, 40, 10, 0},
    {"LaserComponent",                      "laser",                      0xE94CA4CC, 68, 16, 0},
    {"PathComponent",                       "path",                       0x0B548B0F, 20, 5, 0},
    {"PhysicalActionSpeedLimiterComponent", "physicalactionspeedlimiter", 0x88370E8F, 20, 5, 0},
    {"RollingSoundComponent",               "rollingsound",               0x3E74AAE7, 28, 7, 0},
    {"RopeComponent",                       "rope",                       0xB11ED737, 40, 10, 0},
    {"SeekerFumeEmitterComponent",          "seekerfumeemitter",          0xA1ECC595, 132, 29, 0},
    {"CameraComponent",                     "camera",                     0x3B1CEE05, 12, 3, 20},
    {"CameraAnimatorComponent",             "cameraanimator",             0xD9250A51, 32, 10, 0},
    {"CutsceneComponent",                   "cutscene",                   0x0AFED0AD, 140, 35, 0},
    {"RailCameraComponent",                 "railcamera",                 0x53427A93, 28, 7, 0},
    {"RailCamZoneComponent",                "railcamzone",                0x1D9391FB, 16, 4, 0},
    {"FireAndForgetComponent",              "fireandforget",              0x721AEDA8, 12, 3, 0},
    {"ProjectileInputComponent",            "projectileinput",            0x42F5F453, 48, 12, 10},
    {"TargetComponent",                     "target",                     0x466F2FFC, 32, 8, 0},
    {"InputThrowComponent",                 "inputthrow",                 0x51DB8A1B, 96, 26, 30},
    {"SkeeBallInputComponent",              "skeeballinput",              0x04394EFD, 68, 17, 0},
    {"InputRotationComponent",              "inputrotation",              0x4822E04C, 28, 7, 35},
    {"InputDepthComponent",                 "inputdepth",                 0xE4EBD745, 24, 6, 20},
    {"InputBalanceComponent",               "inputbalance",               0x99737120, 40, 10, 20},
    {"InteractComponent",                   "interact",                   0x21F5A0EA, 100, 26, 0},
    {"HotspotComponent",                    "hotspot",                    0x48B38313, 80, 15, 0},
    {"FPIListenerComponent",                "fpilistener",                0x25D1B4BB, 20, 5, 0},
    {"MissionCheckComponent",               "missioncheck",               0x48E97007, 12, 3, 0},
    {"ObjectLockComponent",                 "objectlock",                 0x0DAF3E71, 32, 8, 0},
    {"VOSoundComponent",                    "vosound",                    0xD5DAB379, 24, 6, 0},
    {"ActorComponent",                      "actor",                      0x447556F9, 40, 10, 0},
};
// clang-format on
