// The engine's component types: each type's class, its type word, its
// identifier (Crc32 of the word), the size of its parameter block, the number
// of rows of its parameter table and its factory's priority. A type that is
// built registers exactly this (the components tests hold every registered
// type to its row).
#pragma once
#include "sdk/Types.h"

// One row of the table below. The word can't be derived from the class name: StateCtrlComponent
// goes by "statecontrol" and CameraPOIComponent by "camerapointofinterest". The block size is in
// bytes, and the entry count doesn't follow from it, because a vector is one entry of several
// floats and flag entries can share a word. "physicalchain" has 5 entries in 28 bytes, four floats
// and one vector of 12 bytes; "projecteddecal" has 14 in 76, two of them flags in the same word. A
// change to a type's parameter struct or descriptor table has to be made in its row too.
struct ComponentTypeRow {
  const char* className;
  const char* word;
  u32 id;
  u32 blockSize;
  u32 entries;
  int priority;
};

// clang-format off
inline constexpr ComponentTypeRow kComponentTypes[] = {
    {"AiWorldDbEntryComponent",       "aiworlddbentry",        0x117DE835,  16,  4,  0},
    {"AnimatorComponent",             "animator",              0x60BF9208,  36, 11, 20},
    {"AttractComponent",              "attract",               0xBDD7D5B6,  28,  7, 19},
    {"BillboardComponent",            "billboard",             0xF66C33F6,   8,  2,  0},
    {"BounceComponent",               "bounce",                0x823CF459,  32,  6, 20},
    {"CameraPOIComponent",            "camerapointofinterest", 0xB705C873,  12,  3,  0},
    {"CameraShakeComponent",          "camerashake",           0xA3C83815,  20,  5,  0},
    {"CollisionListenerComponent",    "collisionlistener",     0x4A002006,  20,  5,  0},
    {"DecalComponent",                "decal",                 0xD41B234D,  36,  9,  0},
    {"ExplosionComponent",            "explosion",             0x7197611C,  24,  6,  0},
    {"HaloComponent",                 "halo",                  0x8286F985,  44,  5,  0},
    {"HealthComponent",               "health",                0xCEDA2313,  36,  9,  0},
    {"HeatComponent",                 "heat",                  0xBA44E6F8,   4,  1,  0},
    {"HintIconComponent",             "hinticon",              0x027EB3B3,  56, 14,  0},
    {"ImpulseComponent",              "impulse",               0xEA1CF70B,  52,  7,  0},
    {"LensFlareComponent",            "lensflare",             0x9C2C65F4,  48, 12,  0},
    {"LightComponent",                "light",                 0x6B1A5CF7,  12,  3,  0},
    {"LightningComponent",            "lightning",             0x8149A690, 152, 46,  0},
    {"MaterialPropertiesComponent",   "materialproperties",    0xF2C18A3A,   4,  1,  0},
    {"MeshAnimComponent",             "meshanim",              0x9559F1E5,  28,  7,  0},
    {"MeshBlinkingComponent",         "meshblinking",          0x42C6A842,  60,  9,  0},
    {"MeshColorComponent",            "meshcolor",             0x4A7D24F7,  76, 17,  0},
    {"MeshComponent",                 "mesh",                  0xE16F3A56,  64, 16,  0},
    {"MeshRotateComponent",           "meshrotate",            0xCDAA4403,  20,  5,  0},
    {"MeshShearingComponent",         "meshshearing",          0xDE1BF25B,  40,  9,  0},
    {"MeshShockwaveComponent",        "meshshockwave",         0x7FB6A6E3,  52, 11,  0},
    {"MeshSkinComponent",             "meshskin",              0xF08BFDA0,  40, 10,  0},
    {"MessageInterpreterComponent",   "messageinterpreter",    0x1CA9FA50,  20,  5,  0},
    {"Messager2Component",            "messager2",             0x1A79BB23,  28,  7,  0},
    {"MessagerComponent",             "messager",              0xAC052E00,  20,  5,  0},
    {"MessagerLightComponent",        "messagerlight",         0x2F8EB5F4,  20,  5,  0},
    {"ParamParticlesComponent",       "paramparticles",        0xBFDF3DDE, 140, 30,  0},
    {"PersonEventBoxComponent",       "personeventbox",        0x49C93775,  36,  9,  0},
    {"PhysicalChainComponent",        "physicalchain",         0x88BC851D,  28,  5,  0},
    {"PhysicalComponent",             "physical",              0xD7293008,  20,  5, 10},
    {"PhysicalDynamicComponent",      "physicaldynamic",       0x0B6C8F2B,  56, 14, 10},
    {"PhysicalDynamicShapeComponent", "physicaldynamicshape",  0x7C22AC2F,  56, 17, 10},
    {"PhysicalHingeComponent",        "physicalhinge",         0x45DD6052,  40,  4,  0},
    {"PhysicalShapeComponent",        "physicalshape",         0xE48E620F,  28,  7, 10},
    {"PointOfInterestComponent",      "pointofinterest",       0x0BB1CE98,  32,  6,  0},
    {"ProjectedDecalComponent",       "projecteddecal",        0x2B2929E9,  76, 14,  0},
    {"RandomCreationComponent",       "randomcreation",        0x97BD344B,   8,  2,  0},
    {"RayCastComponent",              "raycast",               0xE20D26D7,  24,  7,  5},
    {"RumbleComponent",               "rumble",                0xB095E33A,  12,  3,  0},
    {"ShadowComponent",               "shadow",                0x7576822D,  20,  5,  0},
    {"ShockwaveComponent",            "shockwave",             0xCA152581,  52, 13,  0},
    {"SoundComponent",                "sound",                 0xF88EC384,  28,  7,  0},
    {"SplinePathComponent",           "splinepath",            0xDE01EBFE,  28,  7,  0},
    {"SpringComponent",               "spring",                0x6B3E1469,  24,  4,  0},
    {"StateCtrlComponent",            "statecontrol",          0x1D2C1467,   8,  2,  0},
    {"TarnikCallerComponent",         "tarnikcaller",          0x51454F04,  28,  7,  0},
    {"TimedStateControlComponent",    "timedstatecontrol",     0x24942F33,  24,  6,  0},
    {"TimerComponent",                "timer",                 0x6AD0DE1A,  16,  4,  0},
    {"TrailComponent",                "trail",                 0xB268858F,  56, 14,  0},
    {"TreeComponent",                 "tree",                  0xB73E5EDC,  12,  3,  0},
    {"UVAccelerateScrollComponent",   "uvacceleratescroll",    0xB63D0B13,  52, 13,  0},
    {"UVScrollComponent",             "uvscroll",              0x52FF3AAC,  24,  6,  0},
    {"WaterComponent",                "water",                 0xFB3314DA,  84, 18,  0},
    {"ZoneComponent",                 "zone",                  0xA0EBC007,  12,  3,  0},
    // The entity framework's trigger volume, which the explosion and
    // shockwave types switch on and off.
    {"TriggerComponent",              "trigger",               0x1A6B0F5D,  40,  8,  0},
    // What a surface is made of, and the borrowing of another archetype's.
    {"SurfacePropertiesComponent",    "surfaceproperties",     0x48587B0F,  88, 16,  0},
    {"SurfaceRefComponent",           "surfaceref",            0xB83F0EA7,   4,  1,  0},
};
// clang-format on
