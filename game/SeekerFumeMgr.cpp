/*
 * Defines the manager's create, destroy, update and render calls, each only handing its own name
 * to LEAST_FORM.
 */
#include "game/SeekerFumeMgr.h"

#include "core/LeastForm.h"

void SeekerFumeMgr::Create() { LEAST_FORM("SeekerFumeMgr::Create"); }
void SeekerFumeMgr::Destroy() { LEAST_FORM("SeekerFumeMgr::Destroy"); }
void SeekerFumeMgr::Update(float) { LEAST_FORM("SeekerFumeMgr::Update"); }
void SeekerFumeMgr::Render() { LEAST_FORM("SeekerFumeMgr::Render"); }
