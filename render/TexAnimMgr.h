// Texture animation: flip-book textures whose record lists up to nine further
// frames, each with its display time. One animator per animated texture
// advances by time and points the base texture object at the current frame's
// texture (its alias), so every mesh that binds the base name animates.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

struct TexRom;
struct HashFixed;
struct TextureObject_t;
class TexRomStr;

enum : u32 {
  TEXANIM_MAX_FRAMES = 10,  // frame 0 is the base image itself
  TEXANIM_MAX_TEXTURES = 32,
  TEXANIM_BUCKETS = 127,
};

class TexRomAnimHelper {
 public:
  MEM_CLASS_ALLOC

  explicit TexRomAnimHelper(TexRom* texrom);
  // Drops the frame entries and shows the base image again.
  ~TexRomAnimHelper();
  TexRomAnimHelper(const TexRomAnimHelper&) = delete;
  TexRomAnimHelper& operator=(const TexRomAnimHelper&) = delete;

  // Counts the frames present and, with a stream manager, requests their
  // textures (without one they are expected to be resident).
  void ExecuteAnimFrameStreams();
  void Update(float dt);

  s16 currentFrame;  // 0: the base image
  s16 numFrames;     // 1 + the frames present
  f32 time;          // spent in the current frame
  TexRom* texRom;
  TexRomStr* frameStr[TEXANIM_MAX_FRAMES];  // [0] always null
  u32 baseId;                               // the base texture object's name

 private:
  TextureObject_t* BaseObject() const;
  u32 FrameID(int frame) const;
  f32 FrameTime(int frame) const;
  // Points the base object at the frame's texture; false when that texture
  // is not resident.
  bool Show(int frame);
};

class TexAnimMgr {
 public:
  MEM_CLASS_ALLOC

  static void Create();
  static void Destroy();
  // Takes a flip-book texture into the animation under its identifier (the
  // singleton is made on first use). Past TEXANIM_MAX_TEXTURES it is refused.
  static void AddTexRom(TexRom* texrom);
  // Drops the texture and its animator; an unknown identifier does nothing.
  static void RemoveTexRom(u32 id);
  static void Update(float dt);
  // The animator of a texture, or null.
  static TexRomAnimHelper* FindHelper(u32 id);

  static TexAnimMgr* mpMgr;

  TexAnimMgr();
  ~TexAnimMgr();
  TexAnimMgr(const TexAnimMgr&) = delete;
  TexAnimMgr& operator=(const TexAnimMgr&) = delete;

  // Made with the first animated texture, so that a stream manager without
  // any costs only the manager itself.
  HashFixed* texRoms;  // identifier to TexRom*
  HashFixed* helpers;  // identifier to TexRomAnimHelper*

 private:
  bool MakeTables();
};
