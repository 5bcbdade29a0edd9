// The base of every drawable overlay widget: a rectangle in the overlay's
// screen units (0..ORTHO_W by 0..ORTHO_H), a name, an alpha, a layer, a
// visible flag, up to four effects and the widescreen anchor mode; the script
// methods every element class offers; the conversion of the 4:3 layout to a
// wide screen; the texture modes and their drawing functions.
//
// The overlay owns elements: it files them in its layers, updates them every
// frame, deletes those ready to die and draws the visible ones inside its 2D
// projection. Scripts give positions and sizes as fractions of the screen.
#pragma once
#include "core/Crc32.h"
#include "script/TarnikObject.h"
#include "sdk/Types.h"

class ElementEffects;
struct DScriptMethod;
struct Input;

struct vec2f {
  f32 x, y;
};

// How an element laid out for 4:3 sits on a wide screen.
enum : int {
  ANCHOR_NOHD = -1,  // not created on a wide screen
  ANCHOR_NONE = 0,   // centred
  ANCHOR_TOP = 1,
  ANCHOR_BOTTOM = 2,
  ANCHOR_LEFT = 3,
  ANCHOR_RIGHT = 4,
  ANCHOR_KEEP_ASPECT = 5,
  ANCHOR_STRETCH = 6,
  ANCHOR_ZOOM = 7,  // about the screen centre
};

enum : u32 {
  TEXMODE_DEFAULT = 0,
  TEXMODE_QUAD_MIRROR = 1,
  TEXMODE_VERT_MIRROR = 2,
  TEXMODE_HORZ_MIRROR = 3,
  TEXMODE_TOPBOTTOM_SEPARATE = 4,
  TEXMODE_LEFTRIGHT_SEPARATE = 5,
  TEXMODE_TILES = 6,
  TEXMODE_NONE = 7,  // nothing is drawn
};

class OverlayElement : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0xE8AC6B8E;  // "overlayelement"
  enum : int { MAX_EFFECTS = 4 };

  OverlayElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer, float alpha, int visible,
                 int anchorMode);
  ~OverlayElement() override;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override = 0;
  virtual void RenderElement() = 0;
  // Runs the effects; a class that overrides it calls this one.
  virtual void Update(Input* input, float dt, int paused);
  // Once remove-when-finished is set: when every effect has finished.
  virtual bool IsReadyToDie();
  virtual bool IsReady();
  virtual bool IsVisisble();
  // Whether it holds a stream entry (a streamed texture) while it lives.
  virtual bool HoldsStreamEntries() const { return false; }

  // Tells the effects that the rectangle changed.
  void UpdateEffects();
  // A corner (0 (x, y), 1 (x + width, y), 2 (x, y + height), 3 both) after
  // the effects: the position plus the average of their corner offsets.
  void GetPostEffectPos(int corner, float* x, float* y);
  // The four corners after the effects, in corner order.
  void GetPostEffectCorners(vec2f* corners);
  // Files a new effect by its type id, highest first; 0 when four are held
  // already: the effect is deleted.
  int AddEffect(ElementEffects* effect);
  bool HasEffectRoom() const { return mnEffectCount < MAX_EFFECTS; }
  // A fade over the alpha ('in' or 'out'), replacing the element's fade.
  void AddFadeEffect(float duration, int directionWord, int removeWhenDone, VM::VMObject* callback);
  void ClearEffects();
  // Asks the overlay to delete the element, also while it waits in the
  // preload list.
  void Remove();

  // The methods every element class offers, named "<className>_<method>".
  static void AddBaseTarnikFunctions(VM::VMObject* classTable, const char* className);
  // An element class's table, built and locked on first use: the common
  // methods (only those named in `only` when it is given), then the class's
  // own, each long name its row's or "<className>_<method>".
  static VM::VMObject* BuildTarnikClass(VM::VMObject** table, const char* className, const DScriptMethod* methods,
                                        int count, const char* const* only = nullptr, int onlyCount = 0);
  static void ReleaseTarnikClass(VM::VMObject** table);

  // A 4:3 position or size in screen units as the anchor mode puts it on a
  // wide screen; unchanged on a 4:3 screen.
  static float GetHDPosX(int anchorMode, float value);
  static float GetHDPosY(int anchorMode, float value);
  static float GetHDPosW(int anchorMode, float value);
  static float GetHDPosH(int anchorMode, float value);
  // The texture mode of a word's identifier; TEXMODE_NONE for other words.
  static int ModeCrc2Enum(int wordCrc);
  // Says, at the script's call, a texture mode word that is none of them.
  static void SayTextureMode(const char* native, int wordCrc);

  // The texture modes' drawing; points are the post-effect corners and, for
  // the grids, their midpoints; colour is r, g, b, a.
  static void DrawQuad(int texture, vec2f* points, float* colour);
  // The four points are followed by the tile counts (u across, v down).
  static void DrawTiles(int texture, vec2f* points, float* colour);
  static void DrawQuadMirror(int texture, vec2f* points, float* colour);
  static void DrawVertMirror(int texture, vec2f* points, float* colour);
  static void DrawHorzMirror(int texture, vec2f* points, float* colour);
  static void DrawTopBottomSeparate(int texture, int second, vec2f* points, float* colour);
  static void DrawLeftRightSeparate(int texture, int second, vec2f* points, float* colour);

  f32 mfX;
  f32 mfY;
  f32 mfHeight;
  f32 mfWidth;
  u32 mnName;
  f32 mfAlpha;
  ElementEffects* mapEffects[MAX_EFFECTS];
  s16 miAnchorMode;
  s16 miLayer;
  s8 mnEffectCount;
  u8 mnVisible;
  u8 mnRemoveWhenFinished;
  u8 mnCreatedWhileRunning;

  // The creator that made it ("addrollerscore", null for one the game made)
  // and the script's place then ("file:line: in function 'f': "), to name an
  // element left holding what the game waits for.
  const char* mpMadeBy = nullptr;
  char macMadeAt[128] = "";

  // Set by the overlay when the element is removed while one of its passes
  // runs; the pass skips it and deletes it once it is over.
  u8 removed_ = 0;
  // The layer a move asked for during one of the overlay's passes, made once
  // the pass is over; -1 when none waits.
  s16 pendingLayer_ = -1;

 private:
  void InsertEffect(int index, ElementEffects* effect);
  void DeleteEffectAt(int index);
  // Deletes an effect, or, for the one whose update is running, leaves that
  // to the effect pass.
  void DropEffect(ElementEffects* effect);

  ElementEffects* runningEffect_ = nullptr;
  bool runningDropped_ = false;
  u32 effectsChanged_ = 0;  // counts changes of the effect list
};
