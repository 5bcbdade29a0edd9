#include "game/GameComponents.h"

// One X(Type) line per game component type whose file defines
// COMPONENT_FACTORY(Type), and a row in game/GameComponentTypes.h.
#define GAME_COMPONENT_TYPES(X) X(SeekerFumeEmitterComponent)

#define DECLARE_FORCE_LINK(Type) void Type##FactoryForceLink();
#define CALL_FORCE_LINK(Type) Type##FactoryForceLink();

GAME_COMPONENT_TYPES(DECLARE_FORCE_LINK)

void GameComponents_ForceLink() { GAME_COMPONENT_TYPES(CALL_FORCE_LINK) }
