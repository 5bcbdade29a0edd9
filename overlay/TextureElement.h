// The texture elements: a texture that is loaded already, and one the
// element streams in itself. Both draw their texture by the base's name in
// one of the texture modes, in their own colour.
//
// A streamed element waits in the overlay's preload list until its texture
// (and, in the separate modes, its second texture) is ready: until then it
// neither draws nor runs its effects, and it is never deleted while a
// texture loads.
#pragma once
#include "overlay/OverlayElement.h"

class TexRomStr;

// The arguments of "settexturemode" for an element that draws loaded
// textures: the mode from the first, the second texture from the second
// when it is given, else the top-bottom word. A second texture no disc holds
// is said as the native's ("barelement:settexturemode").
void TextureElement_ModeArgs(const char* native, int nargs, u32* mode, u32* second);

class TextureElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0xD70B70B8;  // "textureelement"

  TextureElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer, float alpha, int visible,
                 int anchorMode);
  ~TextureElement() override = default;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  u32 mnSecondTexture;
  u32 mnTextureMode;
  f32 mfRed, mfGreen, mfBlue;
};

class TextureStrElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0x6B1C338B;  // "texturestrelement"

  // Asks for the texture at once; the callback hears of the element's end.
  TextureStrElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer, float alpha,
                    int visible, void (*unloadCallback)(OverlayElement*), int anchorMode);
  // Lets go of the textures, then calls the unload callback.
  ~TextureStrElement() override;

  bool IsTarnikType(int typeId) override;
  bool HoldsStreamEntries() const override { return mpTexture || mpSecondTexture; }
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;
  // The effects run only once the textures are ready.
  void Update(Input* input, float dt, int paused) override;
  // In the separate modes both textures are ready; otherwise the texture is.
  bool IsReady() override;
  // Never while a texture it holds still loads.
  bool IsReadyToDie() override;

  // A new texture mode; the second texture is let go when the mode is not a
  // separate one.
  void SetTextureMode(u32 mode);
  // Lets go of the second texture and asks for this one.
  void SetSecondTexture(u32 name);

  void (*mpfUnloadCallback)(OverlayElement*);
  TexRomStr* mpTexture;
  TexRomStr* mpSecondTexture;
  u32 mnSecondTexture;
  u32 mnTextureMode;
  f32 mfRed, mfGreen, mfBlue;
  f32 mfTilesAcross, mfTilesDown;
};

// A texture in a texture mode over the element's corners after effects, in
// the colour with the element's alpha; the separate modes draw the second
// texture too. Tiles are drawn only when counts are given.
void TextureElement_DrawInMode(OverlayElement* e, u32 texture, u32 mode, u32 second, float r, float g, float b,
                               const float* tiles);
