/*
 * Expands one list of component types twice, first into function declarations and then into calls
 * of those functions. The calls are references the linker has to resolve, and that draws the file
 * defining each function into the program. GameComponents_ForceLink is the one entry point, and
 * the helper macros are undefined after it.
 */
#include "game/GameComponents.h"

// One X(Type) line per component type of game/ whose file defines its
// factory; each has its row in game/GameComponentTypes.h.
#define GAME_COMPONENT_TYPES(X)          \
  X(PathComponent)                       \
  X(LaserComponent)                      \
  X(RollingSoundComponent)               \
  X(PhysicalActionSpeedLimiterComponent) \
  X(SeekerFumeEmitterComponent)          \
  X(AttackListenerComponent)             \
  X(AttackPhantomComponent)              \
  X(ParticleAttackComponent)             \
  X(AmbientMusicZoneComponent)           \
  X(AmbientSoundZoneComponent)           \
  X(DamageZoneComponent)                 \
  X(EnvironmentZoneComponent)            \
  X(FogZoneComponent)                    \
  X(MirrorZoneComponent)                 \
  X(SoundBankZoneComponent)              \
  X(WindZoneComponent)                   \
  X(AmbientTextureZoneComponent)         \
  X(BreakableComponent)                  \
  X(RopeComponent)                       \
  X(CameraComponent)                     \
  X(CameraAnimatorComponent)             \
  X(CutsceneComponent)                   \
  X(RailCameraComponent)                 \
  X(RailCamZoneComponent)                \
  X(FireAndForgetComponent)              \
  X(ProjectileInputComponent)            \
  X(TargetComponent)                     \
  X(InputThrowComponent)                 \
  X(SkeeBallInputComponent)              \
  X(InputRotationComponent)              \
  X(InputDepthComponent)                 \
  X(InputBalanceComponent)               \
  X(InteractComponent)                   \
  X(HotspotComponent)                    \
  X(FPIListenerComponent)                \
  X(MissionCheckComponent)               \
  X(ObjectLockComponent)                 \
  X(VOSoundComponent)                    \
  X(ActorComponent)                      \
  X(AiAvoidComponent)                    \
  X(AiCreateComponent)                   \
  X(AiMapCtrlComponent)                  \
  X(FlockComponent)

// Pasting builds the name: PathComponent gives PathComponentFactoryForceLink. Only the name is
// used, so no component header is needed here.
#define DECLARE_FORCE_LINK(Type) void Type##FactoryForceLink();
// The semicolon belongs to the macro, because the list puts nothing between its entries.
#define CALL_FORCE_LINK(Type) Type##FactoryForceLink();

// These declarations stand at global scope, so the definitions must too. A listed type without a
// matching definition compiles here and fails at link time.
GAME_COMPONENT_TYPES(DECLARE_FORCE_LINK)

void GameComponents_ForceLink() { GAME_COMPONENT_TYPES(CALL_FORCE_LINK) }

#undef CALL_FORCE_LINK
#undef DECLARE_FORCE_LINK
#undef GAME_COMPONENT_TYPES
