// Mesh drawing.
#pragma once

struct Mesh3d_Wii;

// Draws the mesh now, with the current model-view matrix.
void Mesh3d_Render(Mesh3d_Wii* mesh);
