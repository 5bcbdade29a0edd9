// Animation tables: which animation plays move m in mood d. A table is built
// from an "animtable" descriptor and answers with an AnimData, choosing at
// random among alternative rows and falling back to the neutral mood and the
// default move. The manager owns the tables, turns "characterblendmask"
// descriptors into per-bone weights for a skeleton, and builds the
// translation tables that match bones by type between skeletons and
// animations; each of the three is cached until the manager goes.
#pragma once
#include "anim/AnimTableDesc.h"
#include "anim/BoneArray.h"
#include "core/Mem.h"

enum {
  ANIMTABLE_MOVES = 125,
  ANIMTABLE_MOODS = 7,
  ANIMTABLE_MOVE_TYPES = 16,
  ANIMTABLE_BUCKETS = 251,
};

struct AnimMoveProps {
  s8 type;
  u8 loops;
  u8 third;
  u8 unused;
};

class Character;
// Called once a request's animations are in the character's tree.
typedef void (*AnimStartCB)(Character* character, void* user, SkelAnim* anim);

extern const AnimMoveProps AnimTable_avMoves[ANIMTABLE_MOVES];
extern const u32 AnimTable_avTransitions[ANIMTABLE_MOVE_TYPES][ANIMTABLE_MOVE_TYPES];

class AnimTable {
 public:
  MEM_CLASS_ALLOC

  static const char* const mazMoves[ANIMTABLE_MOVES];
  static const char* const mazMoods[ANIMTABLE_MOODS];

  struct Node {
    u32 key;  // move | mood << 24
    u32 anim;
    u32 maskAnim;
    const CharacterBlendMaskDesc* mask;
    f32 velocity;
    f32 blendRate;
    s16 randomRekick;
    s16 maskAiming;
    Node* next;
  };

  struct AnimData {
    u32 anim;
    u32 maskAnim;
    const CharacterBlendMaskDesc* mask;
    f32 blendRate;
    u8 moveType;
    u8 transition;
    u8 loops;
    u8 locomotion;  // 1 for walking and running moves
    u8 third;
    u8 randomRekick;
    u8 maskAiming;
    u8 flush;  // explicit requests: the cache drops the main animation at once when the request is replaced
    f32 velocity;
    // The character model's request: seconds the main animation lasts (0:
    // the character's play speed), and what to call when it starts.
    f32 duration;
    AnimStartCB callback;
    void* user;
    u32 key;  // move | mood << 24 as requested; 0xFFFFFFFF for explicit requests
  };

  // A table of the descriptor's rows (at most 70); an empty one when the
  // bucket array cannot be allocated.
  explicit AnimTable(const AnimTableDesc* desc);
  ~AnimTable();

  // Non-zero when a row was found; out is untouched otherwise.
  int GetAnimData(AnimData* out, int move, int mood, int prevMoveType) const;
  // One node of the key, chosen at random among up to 10 alternatives.
  const Node* SearchHash(int move, int mood) const;
  // The move whose name's identifier is id; 0 for 0 or an unknown id.
  static int ParseMoveFromCrc32(int id);

 private:
  void Insert(const Node& row);

  Node* buckets_;
};

class AnimTableMgr {
 public:
  MEM_CLASS_ALLOC

  enum { MAX_TABLES = 20, MAX_MASKS = 16, MAX_TRANSLATIONS = 64 };

  static AnimTableMgr* mpInstance;

  static void Create();
  static void Destroy();

  // The table of the "animtable" descriptor id, built on first request; null
  // when it is missing or the cache is full.
  static AnimTable* GetAnimTable(int id);
  // A weight per bone of the skeleton (0 where no row names the bone's
  // type); null when the cache is full.
  static const float* GetMask(const CharacterBlendMaskDesc* desc, const BoneArray* bones);
  // One u16 per source element (read signed): the first destination index of
  // the same bone type, 0xFFFF where there is none; null when the cache is
  // full.
  static const u16* GetTranslationTable(const BoneArray* from, const BoneArray* to);
  static const u16* GetTranslationTable(const BoneArray* from, const SkelAnim* to);
  static const u16* GetTypesToBoneTranslationTable(const BoneArray* to);
  // The skeleton named by the "animtablemgr" descriptor, looked up on first
  // use; null when there is none.
  static const BoneArray* GetSkeleton();

 private:
  struct TableEntry {
    AnimTable* table;
    u32 id;
  };
  struct MaskEntry {
    float* weights;
    const CharacterBlendMaskDesc* desc;
    u32 boneTypesHash;
  };
  struct TranslationEntry {
    u32 fromHash, toHash;
    u16* table;
  };

  // Cached under (fromHash, toHash); a side is a skeleton, an animation or,
  // with both null, the list of bone types.
  static const u16* Translation(u32 fromHash, u32 toHash, const BoneArray* fromBones, const SkelAnim* fromAnim,
                                const BoneArray* toBones, const SkelAnim* toAnim);

  const BoneArray* skeleton_ = nullptr;
  bool skeletonLooked_ = false;
  int numTables_ = 0;
  TableEntry tables_[MAX_TABLES] = {};
  int numMasks_ = 0;
  MaskEntry masks_[MAX_MASKS] = {};
  int numTranslations_ = 0;
  TranslationEntry translations_[MAX_TRANSLATIONS] = {};
};
