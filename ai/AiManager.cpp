#include "ai/AiManager.h"

#include "core/LeastForm.h"

void AiManager::Create() { LEAST_FORM("AiManager::Create"); }
void AiManager::Destroy() { LEAST_FORM("AiManager::Destroy"); }
void AiManager::Flush() { LEAST_FORM("AiManager::Flush"); }
void AiManager::Update(float) { LEAST_FORM("AiManager::Update"); }
void AiManager::Render() { LEAST_FORM("AiManager::Render"); }
