// The layer's fixed texture-environment programs ("materials"), the vertex
// format of its draws and the save and restore of the vertex descriptors
// around them.
#pragma once
#include "sdk/Types.h"
#include "sdk/gx/GX.h"

struct GLMaterial {
  u8 numTevStages;
  u8 numTexCoords;
  u8 numTexMaps;  // not read
  void (*setup)();
};

enum : u32 { GL_MATERIAL_COUNT = 13 };

extern const GLMaterial gMaterials[GL_MATERIAL_COUNT];
extern u32 gCurrentMaterialType;
extern u32 gCurrentNumTevStages;
extern u32 gCurrentNumTexCoordGens;
extern GXVtxDescList attr_list[GX_VA_MAX_ATTR + 1];

// Runs entry id's set-up and records its stage and coordinate counts.
void SetupMaterial(u32 id);
u32 GetCurrentMaterialType();
// Also puts texture coordinates 0-6 back to TEX0 through texture matrix 0.
void SetCurrentMaterialType(u32 id);
// Flag 4: texture coordinate 0 indexed; flag 2: normals in place of colours.
// Sends the matrices that changed.
void SetupGeometryFormat(u32 flags);
void AttemptToPreventCrash();
int ResetGXStates(int flag);
void SetupPalettizedSwapTables();

void SetupGLTextureVertexColorMaterial();
void SetupGLPalTextureVertexColorMaterial();
void SetupPalTextureMaterial();
void SetupPalTextureVertexColorMaterial();
void SetupPalTextureVertexColorMaterial_Specular();
void SetupPalTextureVertexColorMaterial_Specular_Mask();
void SetupTextureMaterial();
void SetupTextureVertexColorMaterial();
void SetupTextureVertexColorMaterial_Specular();
void SetupTextureVertexColorMaterial_Specular_Mask();
void SetupTextureVertexColorMaterial_ModulateColor();
void SetupTHPMaterial();
