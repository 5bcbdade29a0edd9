/*
 * Each call of the map cell manager runs only LEAST_FORM with its own name; arguments are unnamed
 * and unused, and nothing is returned.
 */
#include "ai/MapCellMgr.h"

#include "core/LeastForm.h"

void MapCellMgr::Create() { LEAST_FORM("MapCellMgr::Create"); }
void MapCellMgr::Destroy() { LEAST_FORM("MapCellMgr::Destroy"); }
void MapCellMgr::Update(float) { LEAST_FORM("MapCellMgr::Update"); }
void MapCellMgr::Render() { LEAST_FORM("MapCellMgr::Render"); }
void MapCellMgr::SetStartCellID(unsigned int) { LEAST_FORM("MapCellMgr::SetStartCellID"); }
void MapCellMgr::PersistenceUpdate() { LEAST_FORM("MapCellMgr::PersistenceUpdate"); }
