// The GL layer's context record, its render-state globals and state tracker,
// and the layer's internal entry points shared by its modules and by the
// display, effects and lighting that stand beside it.
#pragma once
#include "core/BigEndian.h"
#include "render/GL.h"
#include "sdk/Types.h"
#include "sdk/gx/GX.h"

struct Heap;
struct MatrixStack;
struct TextureObject_t;

enum : u32 {
  // per vertex set; a primitive that fills it goes on from its start again
  GL_IMMEDIATE_VERTICES = 14336,
  GL_HEAP_BYTES = 230144,
  // A colour for every vertex a 16-bit index can name, so that no mesh,
  // however many vertices it has, reads past the array.
  GL_DUMMY_COLOR_BYTES = 65536 * 4,
};

// Immediate-mode vertices as the processor reads them.
struct GLPosition {
  be_f32 x, y, z;
};
static_assert(sizeof(GLPosition) == 12);
struct GLTexCoord {
  be_f32 s, t;
};
static_assert(sizeof(GLTexCoord) == 8);

struct GLContext {
  Heap* heap;  // "WiiGL1"
  f32 forcedAlpha;
  GXColor clearColor;
  u32 clipMode;
  // full-screen effects
  u32 effectBufferSize;
  void* effectTexels[5];  // textures 1, 9, 10, 11 and 2
  u8 frameCopied;
  u32 effectTechnique;
  f32 effectStrength;
  GXColor fadeColor;
  f32 motionBlurAmount;
  u32 motionBlurAlpha;
  s32 motionBlurMarker;
  // lighting
  GXColor ambientColor;
  u32 enabledLights;
  u32 specularLights;
  f32 attenuation[3];
  GXLightObj lights[8];
  // raster
  u8 lineWidth;
  // material
  GXColor materialColor;
  // matrices
  u8 normalMtxDirty;
  u8 inverseDirty;
  MatrixStack* modelView;
  MatrixStack* projection;
  MatrixStack* texture;
  MatrixStack* normal;
  u32 matrixMode;
  MatrixStack* current;
  u32 projectionType;
  // shadow map
  u32 rampSize;
  void* rampTexels;
  u32 depthSize;
  void* depthTexels;
  u32 savedViewport[4];
  u32 savedScissor[4];
  f32 objectToLight[3][4];
  f32 depthRange[3][4];
  f32 lightProjection[3][4];
  f32 shadowTexture[3][4];
  // texturing
  u32 texEnvMode;
  u32 textureNameCounter;
  f32 modelViewInvT[3][4];
  TextureObject_t* boundTexture;
  u32 viewport[4];  // x, y from the top of the EFB, width, height
  // vertices
  GXColor currentColor;
  f32 currentNormal[3];
  f32 currentTexCoord[2];
  u8 clientArrays;
  u8 vertexBufferMarker;
  GLPosition* setPositions[2];
  GXColor* setColors[2];
  GLTexCoord* setTexCoords[2];
  GLPosition* positions;
  GXColor* colors;
  GLTexCoord* texCoords;
  u16 setIndex;
  u16 nextVertex;
  u32 primitive;
  const u8* clientPositions;
  const u8* clientColors;
  const u8* clientTexCoords;
  // display
  u8 blanking;
  u32 blankFrames;
  const GXRenderModeObj* renderMode;
  u32 pixelFormat;
  void* xfbDrawn;
  void* xfbShown;
  void* xfbA;
  void* xfbB;
  u32 efbPixels;
  u8 colorUpdate;
  u8 alphaUpdate;
  GXFifoObj* fifo;
  void* fifoMemory;
  // opaque white for indexed geometry without colours
  u8* dummyColors;
};

extern GLContext __gl;
extern u32 numVertsThisBeginEnd;

// Render-state parameters, in the processor's codes.
extern u32 glsAlphaFunc;
extern u8 glsAlphaRef;
extern u32 glsSrcBlendFunc;
extern u32 glsDstBlendFunc;
extern u32 glsCullMode;
extern u32 glsDepthFunc;
extern u8 glsDepthMask;
extern f32 glsCurrentPolygonOffset;
extern u32 glsScissor[4];  // x, y from the top of the EFB, width, height
extern u32 glsFogMode;
extern f32 glsFogStart, glsFogEnd, glsFogNear, glsFogFar;
extern GXColor glsFogColor;

// ---- The state tracker ----------------------------------------------------------
typedef void (*glStateApplyFn)();

struct glStateNode {
  u32 id;
  u8 applied;
  u8 inList;
  u8 requested;
  u8 paramsDirty;
  glStateApplyFn disable;
  glStateApplyFn enable;
  glStateNode* next;
};
extern glStateNode g_glStateNodes[GL_STATE_COUNT];

void glState_Create();
// Null for an id outside 0-8.
glStateNode* glState_Enable(u32 id);
glStateNode* glState_Disable(u32 id);
glStateNode* glState_DirtyStateParams(u32 id);
u32 glState_IsEnabled(u32 id);
// Applies every pending request that changes a state or its parameters.
void glState_Commit();
// Re-applies the applied state of all nine; pending requests stay pending.
void glState_FlushAll();

void glState_AlphaTestEnable();
void glState_AlphaTestDisable();
void glState_BlendEnable();
void glState_BlendDisable();
void glState_CullFaceEnable();
void glState_CullFaceDisable();
void glState_DepthTestEnable();
void glState_DepthTestDisable();
void glState_FogEnable();
void glState_FogDisable();
void glState_LightingEnable();
void glState_LightingDisable();
void glState_PolygonOffsetFillEnable();
void glState_PolygonOffsetFillDisable();
void glState_ScissorTestEnable();
void glState_ScissorTestDisable();
void glState_Texture2DEnable();
void glState_Texture2DDisable();

// ---- Defaults -------------------------------------------------------------------
void _glClearColor_Init();
void _glClip_Init();
void _glLineWidth_Init();
void _glPointSize_Init();
void _glViewport_Init();
void _glViewport_Flush();
// The EFB size of the current render mode.
u16 _glFrameWidth();
u16 _glEfbHeight();
// Puts back the display copy's filter of the render mode after a copy.
void _glCopyFilter_Restore();

// ---- Vertex arrays ----------------------------------------------------------------
void _glVertexArray_Init();
// Flips to the other vertex set and starts it at vertex 0.
void _glVertexArray_Reset();
void _glVertexFormat_Flush();
void _glVertexBuffer_Reset();
