/*
 * Each of the four functions hands its own name to LEAST_FORM, nothing more.
 */
#include "game/PathMgr.h"

#include "core/LeastForm.h"

void PathMgr::Create() { LEAST_FORM("PathMgr::Create"); }
void PathMgr::Destroy() { LEAST_FORM("PathMgr::Destroy"); }
void PathMgr::Update() { LEAST_FORM("PathMgr::Update"); }
void PathMgr::Render() { LEAST_FORM("PathMgr::Render"); }
