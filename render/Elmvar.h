// The scene module's per-frame services.
#pragma once

void Elmvar_Update(float dt);
