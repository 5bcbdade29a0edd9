// Every descriptor type of the game, registered in a fixed order with the
// registry made beforehand (DescMgr::Create): the boot's start-up, and the
// tools that read the disc's descriptor files as the game does.
#pragma once
#include "entity/NameFields.h"

void GameDesc_RegisterTypes();

// NameFields_Walk over the game's descriptor types and every component type
// linked in, for a tool: where no registry is made, one is made for the
// walk and ended after it.
void GameDesc_WalkNameFields(NameFieldsEach each, void* context);
