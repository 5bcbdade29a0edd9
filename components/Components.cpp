/*
 * Keeps the object file of each listed component type in the program by calling a function that
 * lives in it. The list macro is expanded twice, first into declarations of those functions and
 * then into the body of one function that calls them in list order. Both expansions come from the
 * same list, so a new type needs one new line and the two can't drift apart.
 */
#include "components/Components.h"

// One X(Type) line per engine component type whose file defines
// COMPONENT_FACTORY(Type); a file that nothing references would be left out
// of the program, its factory with it.
#define ENGINE_COMPONENT_TYPES(X)  \
  X(PersonEventBoxComponent)       \
  X(RayCastComponent)              \
  X(ZoneComponent)                 \
  X(TriggerComponent)              \
  X(SurfacePropertiesComponent)    \
  X(SurfaceRefComponent)           \
  X(AnimatorComponent)             \
  X(AttractComponent)              \
  X(BounceComponent)               \
  X(SplinePathComponent)           \
  X(MessagerComponent)             \
  X(Messager2Component)            \
  X(MessageInterpreterComponent)   \
  X(MessagerLightComponent)        \
  X(StateCtrlComponent)            \
  X(TimedStateControlComponent)    \
  X(TimerComponent)                \
  X(RandomCreationComponent)       \
  X(TarnikCallerComponent)         \
  X(SoundComponent)                \
  X(PhysicalComponent)             \
  X(PhysicalDynamicComponent)      \
  X(PhysicalDynamicShapeComponent) \
  X(PhysicalShapeComponent)        \
  X(ImpulseComponent)              \
  X(MaterialPropertiesComponent)   \
  X(ParamParticlesComponent)       \
  X(TrailComponent)                \
  X(LightningComponent)            \
  X(CameraShakeComponent)          \
  X(RumbleComponent)               \
  X(HeatComponent)                 \
  X(PhysicalChainComponent)        \
  X(PhysicalHingeComponent)        \
  X(SpringComponent)               \
  X(MeshComponent)                 \
  X(MeshColorComponent)            \
  X(UVScrollComponent)             \
  X(UVAccelerateScrollComponent)   \
  X(MeshAnimComponent)             \
  X(MeshBlinkingComponent)         \
  X(MeshRotateComponent)           \
  X(MeshShearingComponent)         \
  X(MeshSkinComponent)             \
  X(MeshShockwaveComponent)        \
  X(ShockwaveComponent)            \
  X(WaterComponent)                \
  X(ShadowComponent)               \
  X(LightComponent)                \
  X(TreeComponent)                 \
  X(HealthComponent)               \
  X(CollisionListenerComponent)    \
  X(ExplosionComponent)            \
  X(DecalComponent)                \
  X(ProjectedDecalComponent)       \
  X(HaloComponent)                 \
  X(LensFlareComponent)            \
  X(AiWorldDbEntryComponent)       \
  X(PointOfInterestComponent)      \
  X(CameraPOIComponent)            \
  X(HintIconComponent)             \
  X(BillboardComponent)

// The type's name is pasted into the function's name: X(SpringComponent) becomes "void
// SpringComponentFactoryForceLink();". The spelling must match the function's definition exactly.
// A listed type without such a definition still compiles here and then fails at link time, as an
// unresolved symbol.
#define DECLARE_FORCE_LINK(Type) void Type##FactoryForceLink();
// The semicolon belongs to the macro, because the list puts nothing between its entries.
#define CALL_FORCE_LINK(Type) Type##FactoryForceLink();

// Expanded at global scope, so that the names have external linkage. Inside an unnamed namespace
// they would declare other functions, and the calls would no longer reach the types' files. The
// declarations have to stand before the function that calls them.
ENGINE_COMPONENT_TYPES(DECLARE_FORCE_LINK)

void Components_ForceLink() { ENGINE_COMPONENT_TYPES(CALL_FORCE_LINK) }
