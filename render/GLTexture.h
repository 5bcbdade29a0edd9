// The layer's texture objects, named by 32-bit numbers. An object records
// caller-owned texels (and palettes) already in a processor format; the
// processor's objects are rebuilt lazily, at the first load after a change.
#pragma once
#include "sdk/Types.h"
#include "sdk/gx/GX.h"

struct TextureObject_t {
  u32 name;
  u8 numPalettes;  // 1 or 2 for C8
  void* texels;
  // 256 16-bit entries per palette; the second follows the first by 512 bytes.
  void* palette;
  u32 map;  // texture map and palette slot
  GXTexObj texObj;
  GXTexObj texObj2;  // through the second palette
  GXTlutObj tlutObj;
  GXTlutObj tlutObj2;
  u32 format;
  u32 paletteFormat;
  u16 width, height;
  u32 wrapS, wrapT;
  u32 magFilter;
  u32 minFilter;
  u8 filterChanged;  // cleared when the minification filter changes; not read
  u8 mipmap;
  u8 dirty;
  TextureObject_t* alias;  // loaded in this one's place when set

  // Loads the object into its map(s); the number of maps used (1 or 2).
  int Flush();
  // Loads a two-palette texture through its second palette alone, into its map.
  int FlushAlphaTexture();
};

extern const TextureObject_t g_vDefaultTexObj_I8;
extern const TextureObject_t g_vDefaultTexObj_RGB565;
extern const u8 g_aDefaultTexels_I8[64];
extern const u8 g_aDefaultTexels_RGB565[32];

void _glTexturing_Init();
void _glTextureManager_Init();
// Drops the table without freeing anything: for when the GL heap it lives on
// is given back whole, so no lookup reads that memory afterwards.
void _glTextureManager_Forget();
TextureObject_t* _glTextureManager_Find(u32 name);
// A new object from the I8 template under that name, in the table; null, after
// a message, when the GL heap has no room.
TextureObject_t* _glTextureObject_New(u32 name);
void TextureObject_Delete(u32 name);
// True when the texture named holds an image of its own (a dataset's, a
// stream's or one the game made). Else, for a texture drawn by an identifier
// a disc file gives, says once that it is not `where` (the file it comes
// from), naming `what` draws it, and that the default checkerboard stands in
// its place: binding an unknown name makes it so.
bool GL_TextureGiven(u32 name, const char* what, const char* where);
