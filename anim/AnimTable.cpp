/*
 * Chooses the animation for a move and mood, and builds the blend masks and bone index tables that
 * go with it. An AnimTable hashes the rows of a descriptor; GetAnimData finds a row, falling back
 * to more general ones, and adds the fixed properties of the move and the transition from the
 * previous move type. AnimTableMgr is a single instance between Create and Destroy that builds
 * tables, masks and translations on first request and returns the cached ones afterwards. It keeps
 * ownership of these three, so their pointers are good until Destroy. The caches have fixed sizes
 * and evict nothing: once one is full, a request for something new returns null.
 */
#include "anim/AnimTable.h"

#include <cstring>

#include "anim/SkelBone.h"
#include "core/Crc32.h"
#include "core/SysRand.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"

// A move's number is its index here, and AnimTable_avMoves has its rows in the same order.
// ParseMoveFromCrc32 hashes the exact spelling, so renaming an entry cuts off ids made from the
// old name.
const char* const AnimTable::mazMoves[ANIMTABLE_MOVES] = {
    "default",
    "idle",
    "spawn",
    "turnleft",
    "turnright",
    "walkfwd",
    "walkbwd",
    "walkleft",
    "walkright",
    "runfwd",
    "runbwd",
    "runleft",
    "runright",
    "runintro",
    "runoutro",
    "block",
    "jump",
    "jumpfwd",
    "jumpdouble",
    "walljumpin",
    "walljumpstall",
    "walljumpjump",
    "walljumpfall",
    "fall",
    "fallfar",
    "fallveryfar",
    "land",
    "landwalk",
    "landrun",
    "landhard",
    "landveryhard",
    "pushback_stagger",
    "knockdown_stagger",
    "pushback_recover",
    "knockdown_fall",
    "pickup_high",
    "pickup_low",
    "alertin",
    "alert",
    "alertout",
    "shockwaveattack",
    "randomidle",
    "deathwater",
    "deathtemptation",
    "hitlaser",
    "hitmelee",
    "hitmeleeback",
    "meleeattack1_in",
    "meleeattack1",
    "meleeattack1_out",
    "meleeattack2_in",
    "meleeattack2",
    "meleeattack2_out",
    "meleeattack3_in",
    "meleeattack3",
    "meleeattack3_out",
    "meleeattack4_in",
    "meleeattack4",
    "meleeattack4_out",
    "meleeattack5_in",
    "meleeattack5",
    "meleeattack5_out",
    "meleeattack6_in",
    "meleeattack6",
    "meleeattack6_out",
    "airattack1",
    "airattack1_out",
    "specialattack1",
    "specialattack1_out",
    "specialattack2",
    "specialattack2_out",
    "specialattack3",
    "specialattack3_out",
    "specialattack4",
    "specialattack4_out",
    "specialattack5",
    "specialattack5_out",
    "holdingattack1",
    "rangedattack_charge",
    "dizzy",
    "dizzyair",
    "dizzyland",
    "dizzylandhard",
    "magicattack",
    "glide_in",
    "glide_forward",
    "glide_left",
    "glide_right",
    "glide_out",
    "glide_land",
    "pushboxfreeform_in",
    "pushboxfreeform_forward",
    "pushboxfreeform_backward",
    "pushboxfreeform_idle",
    "pushboxfreeform_out",
    "ledge_idle",
    "ledge_in",
    "ledge_pullup",
    "ledge_downgrab",
    "ledge_pullup_fail",
    "ledge_pullup_left",
    "ledge_pullup_right",
    "throw",
    "slingshot_idle",
    "slingshot_attack",
    "balance_idle",
    "balance_walk",
    "balance_walk_bwd",
    "balance_hang_left",
    "balance_hang_right",
    "balance_struggle",
    "balance_pullup",
    "balance_fail_left",
    "balance_fail_right",
    "ladder_idle",
    "ladder_up",
    "ladder_down",
    "ladder_land_in",
    "grapple",
    "chargerun_in",
    "chargerun_charging",
    "chargerun_run",
    "chargerun_out",
    "chargerun_hit",
    "chargerun_hit2",
};

// The index is the mood number that Key packs into its top byte. Mood 0 is the one GetAnimData
// falls back to.
const char* const AnimTable::mazMoods[ANIMTABLE_MOODS] = {"default", "cautious", "afraid", "aggressive",
                                                          "shocked", "alert",    "raining"};

// Row i belongs to mazMoves[i]. The move type also serves as a column of AnimTable_avTransitions,
// so it must stay below ANIMTABLE_MOVE_TYPES.
const AnimMoveProps AnimTable_avMoves[ANIMTABLE_MOVES] = {
    {0, 1, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},  {0, 1, 0, 0},  {0, 1, 0, 0},  {1, 1, 0, 0},  {1, 1, 0, 0},
    {1, 1, 0, 0},  {1, 1, 0, 0},  {2, 1, 0, 0},  {2, 1, 0, 0},  {2, 1, 0, 0},  {2, 1, 0, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 1, 0, 0},  {8, 0, 0, 0},  {8, 0, 0, 0},  {8, 0, 0, 0},  {8, 0, 0, 0},  {0, 0, 0, 0},
    {8, 0, 0, 0},  {0, 0, 0, 0},  {9, 1, 0, 0},  {9, 1, 0, 0},  {9, 1, 0, 0},  {5, 0, 0, 0},  {6, 0, 0, 0},
    {7, 0, 0, 0},  {5, 0, 0, 0},  {5, 0, 0, 0},  {12, 1, 0, 0}, {12, 1, 0, 0}, {0, 0, 0, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},  {12, 0, 0, 0}, {0, 0, 0, 0},
    {9, 0, 0, 0},  {11, 0, 0, 0}, {0, 0, 0, 0},  {12, 0, 0, 0}, {12, 0, 0, 0}, {0, 0, 0, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {15, 0, 0, 0}, {15, 0, 0, 0}, {15, 0, 0, 0},
    {15, 0, 0, 0}, {15, 0, 0, 0}, {15, 0, 0, 0}, {15, 0, 0, 0}, {15, 0, 0, 0}, {15, 0, 0, 0}, {15, 0, 0, 0},
    {0, 1, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},  {0, 1, 0, 0},  {5, 0, 0, 0},  {5, 0, 0, 0},  {0, 0, 0, 0},
    {8, 0, 0, 0},  {8, 1, 0, 0},  {8, 1, 0, 0},  {8, 1, 0, 0},  {8, 0, 0, 0},  {5, 0, 0, 0},  {8, 0, 0, 0},
    {1, 1, 0, 0},  {1, 1, 0, 0},  {0, 1, 0, 0},  {8, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},
    {0, 0, 0, 0},  {8, 0, 0, 0},  {2, 1, 0, 0},  {2, 1, 0, 0},  {0, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},
    {0, 1, 0, 0},  {0, 1, 0, 0},  {0, 1, 0, 0},  {8, 0, 0, 0},  {8, 0, 0, 0},  {0, 1, 0, 0},  {8, 0, 0, 0},
    {8, 0, 0, 0},  {8, 0, 0, 0},  {0, 1, 0, 0},  {0, 1, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},  {8, 0, 0, 0},
    {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},  {0, 0, 0, 0},
};

// clang-format off
const u32 AnimTable_avTransitions[ANIMTABLE_MOVE_TYPES][ANIMTABLE_MOVE_TYPES] = {
    {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 0, 2, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 2, 0, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3},
    {3, 2, 2, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
};
// clang-format on

AnimTableMgr* AnimTableMgr::mpInstance = nullptr;

namespace {

enum {
  // The size of the array SearchHash collects matches in.
  kMaxAlternatives = 10,
  // Marks a source entry whose bone type the other side lacks; test for it before using a
  // translated value as an index.
  kNoEntry = 0xFFFF,
  kTypeListEntries = SKELBONE_TYPES,
  kStaggerType = 12,  // a move after a stagger starts without blending
};

// The move sits in the low 24 bits and the mood in the top 8: move 5 in mood 2 gives 0x02000005. A
// move outside 24 bits would run into the mood.
u32 Key(int move, int mood) { return u32(move) | u32(mood) << 24; }

// Unsigned: a binary row's mood of 128 or more would make a signed remainder
// negative, an index before the buckets. Keys of the seven moods land alike.
int Bucket(u32 key) { return int(key % ANIMTABLE_BUCKETS); }

}  // namespace

AnimTable::AnimTable(const AnimTableDesc* desc) {
  buckets_ = static_cast<Node*>(_Mem_Alloc(sizeof(Node) * ANIMTABLE_BUCKETS));
  // Without buckets the table stays usable but empty: SearchHash finds nothing and the destructor
  // has nothing to free.
  if (!buckets_) return;
  // Insert recognises a free bucket by anim being 0, and a chain ends at a null next, so both must
  // start out zeroed.
  std::memset(buckets_, 0, sizeof(Node) * ANIMTABLE_BUCKETS);
  for (int i = 0; i < AnimTableDesc_NumRows(desc); ++i) {
    const AnimTableDescRow& r = desc->rows[i];
    Insert({Key(r.move, r.mood), r.anim, r.maskAnim, AnimTableDesc_Mask(&r), r.velocity, r.blendRate,
            s16(r.randomRekick), s16(r.maskAiming), nullptr});
  }
}

AnimTable::~AnimTable() {
  if (!buckets_) return;
  for (int b = 0; b < ANIMTABLE_BUCKETS; ++b) {
    // The first node of each bucket lives inside the array, so only the nodes chained behind it
    // are freed one by one. The next pointer is read before its node goes.
    for (Node* n = buckets_[b].next; n;) {
      Node* next = n->next;
      Mem_Free(n);
      n = next;
    }
  }
  Mem_Free(buckets_);
}

// Copies the row into the bucket's own node if that is free, otherwise into a new node at the end
// of the chain. The row must come with a null next, since the copy becomes the chain's last link.
void AnimTable::Insert(const Node& row) {
  Node* head = &buckets_[Bucket(row.key)];
  if (head->anim == 0) {
    *head = row;
    return;
  }
  auto* node = static_cast<Node*>(_Mem_Alloc(sizeof(Node)));
  // Only this row is lost; rows already in the chain stay reachable.
  if (!node) {
    OSReport("AnimTable: no memory for a row of move %u; row dropped\n", row.key & 0xFFu);
    return;
  }
  *node = row;
  // Appending keeps the descriptor's row order, which decides the rows that count when a key has
  // more than kMaxAlternatives of them.
  Node* tail = head;
  while (tail->next) tail = tail->next;
  tail->next = node;
}

// Rows with the same move and mood are alternatives, and one is drawn at random: with three
// matches the index is the random number modulo 3. Matches after the tenth are not collected and
// so are not picked.
const AnimTable::Node* AnimTable::SearchHash(int move, int mood) const {
  if (!buckets_) return nullptr;
  const u32 key = Key(move, mood);
  const Node* found[kMaxAlternatives];
  int count = 0;
  for (const Node* n = &buckets_[Bucket(key)]; n && n->anim && count < kMaxAlternatives; n = n->next)
    if (n->key == key) found[count++] = n;
  if (count == 0) return nullptr;
  // A single match returns without drawing a random number, leaving the generator's sequence
  // untouched.
  if (count == 1) return found[0];
  return found[SysRand_Next() % count];
}

// Tries the exact move and mood, then the move in mood 0, then move 0 in mood 0. For move 9 in
// mood 2 the keys are 0x02000009, 9 and 0. When all three miss it returns 0 and leaves out
// untouched.
int AnimTable::GetAnimData(AnimData* out, int move, int mood, int prevMoveType) const {
  const Node* n = SearchHash(move, mood);
  if (!n) n = SearchHash(move, 0);
  if (!n) n = SearchHash(0, 0);
  if (!n) return 0;
  out->anim = n->anim;
  out->maskAnim = n->maskAnim;
  out->mask = n->mask;
  out->velocity = n->velocity;
  out->randomRekick = u8(n->randomRekick);
  out->maskAiming = u8(n->maskAiming);
  // The properties come from the requested move even if a fallback row supplied the animation. The
  // unsigned comparison sends negative moves to row 0 as well.
  const AnimMoveProps& props = AnimTable_avMoves[u32(move) < ANIMTABLE_MOVES ? move : 0];
  out->moveType = u8(props.type);
  out->loops = props.loops;
  out->third = props.third;
  out->locomotion = props.type == 1 || props.type == 2;
  // The row is the type being left and the column the type being entered: from type 1 to type 2
  // gives 2. The unsigned remainder keeps any previous type, even a negative one, inside the
  // table.
  out->transition = u8(AnimTable_avTransitions[u32(prevMoveType) % ANIMTABLE_MOVE_TYPES][props.type]);
  out->blendRate = prevMoveType == kStaggerType ? 0.0f : n->blendRate;
  // The key of the request, not of the row found, so after a fallback it differs from that row's
  // own key.
  out->key = Key(move, mood);
  return 1;
}

// Hashes the names one after another until one matches, so an unknown id costs a pass over the
// whole list. It then yields 0, which cannot be told apart from the default move.
int AnimTable::ParseMoveFromCrc32(int id) {
  if (id == 0) return 0;
  for (int i = 0; i < ANIMTABLE_MOVES; ++i)
    if (Ostvale::Crc32(mazMoves[i]).GetValue() == u32(id)) return i;
  return 0;
}

void AnimTableMgr::Create() {
  // A second call keeps the existing instance together with everything it has cached.
  if (mpInstance) return;
  mpInstance = new AnimTableMgr;
}

// Frees the cached entries before the instance, because the arrays and counts that lead to them
// live in it. Clearing mpInstance makes later requests return null until Create runs again. The
// skeleton is not freed here.
void AnimTableMgr::Destroy() {
  if (!mpInstance) return;
  for (int i = 0; i < mpInstance->numTables_; ++i) delete mpInstance->tables_[i].table;
  for (int i = 0; i < mpInstance->numMasks_; ++i) Mem_Free(mpInstance->masks_[i].weights);
  for (int i = 0; i < mpInstance->numTranslations_; ++i) Mem_Free(mpInstance->translations_[i].table);
  delete mpInstance;
  mpInstance = nullptr;
}

AnimTable* AnimTableMgr::GetAnimTable(int id) {
  if (!mpInstance) return nullptr;
  AnimTableMgr* m = mpInstance;
  for (int i = 0; i < m->numTables_; ++i)
    if (m->tables_[i].id == u32(id)) return m->tables_[i].table;
  if (m->numTables_ >= MAX_TABLES) return nullptr;
  const auto* desc =
      static_cast<const AnimTableDesc*>(DescMgr::FindID(id, int(Ostvale::Crc32("animtable").GetValue())));
  // A missing descriptor is not remembered, so the next request for the id looks it up again.
  if (!desc) return nullptr;
  auto* table = new AnimTable(desc);
  if (!table) return nullptr;
  m->tables_[m->numTables_++] = {table, u32(id)};
  return table;
}

// Returns one weight per bone, in bone order. The cache key is the descriptor's address plus the
// hash of the bone types, so skeletons with the same types share one array.
const float* AnimTableMgr::GetMask(const CharacterBlendMaskDesc* desc, const BoneArray* bones) {
  if (!mpInstance || !desc || !bones) return nullptr;
  AnimTableMgr* m = mpInstance;
  const u32 hash = BoneArray_BoneTypesHash(bones);
  for (int i = 0; i < m->numMasks_; ++i)
    if (m->masks_[i].desc == desc && m->masks_[i].boneTypesHash == hash) return m->masks_[i].weights;
  if (m->numMasks_ >= MAX_MASKS) return nullptr;
  const int n = BoneArray_NumBones(bones);
  // Asks for at least one element, so a skeleton without bones does not lead to an allocation of
  // size zero.
  auto* weights = static_cast<float*>(_Mem_Alloc(u32(sizeof(float) * (n ? n : 1))));
  if (!weights) return nullptr;
  // Bones the mask does not mention keep weight 0.
  for (int i = 0; i < n; ++i) weights[i] = 0.0f;
  for (int r = 0; r < CharacterBlendMaskDesc_NumRows(desc); ++r) {
    for (int i = 0; i < n; ++i) {
      if (BoneArray_Bone(bones, i)->type == desc->boneType[r]) {
        weights[i] = desc->weight[r];
        // Only the first bone of a type gets the weight. If two rows name the same type, the later
        // row overwrites the earlier one.
        break;
      }
    }
  }
  m->masks_[m->numMasks_++] = {weights, desc, hash};
  return weights;
}

namespace {

// The types of a translation's two sides: a skeleton's bones, an
// animation's slots, or the list of bone types itself.
struct TypeList {
  // bones is tested before anim, so set at most one of them. With both null, entry i is simply
  // bone type i.
  const BoneArray* bones;
  const SkelAnim* anim;
  int Count() const {
    if (bones) return BoneArray_NumBones(bones);
    if (anim) return SkelAnim_NumAnims(anim) < SKELANIM_MAX_SLOTS ? SkelAnim_NumAnims(anim) : SKELANIM_MAX_SLOTS;
    return kTypeListEntries;
  }
  int Type(int i) const {
    if (bones) return BoneArray_Bone(bones, i)->type;
    if (anim) return SkelAnim_BoneType(anim, i);
    return i;
  }
};

// Entry i holds the index of the first target entry with the same bone type. Source types 4, 7, 9
// and target types 9, 4 give 1, kNoEntry, 0. The caller owns the table.
u16* BuildTranslation(const TypeList& from, const TypeList& to) {
  const int n = from.Count(), toCount = to.Count();
  auto* table = static_cast<u16*>(_Mem_Alloc(u32(sizeof(u16) * (n ? n : 1))));
  if (!table) return nullptr;
  for (int i = 0; i < n; ++i) {
    table[i] = kNoEntry;
    const int type = from.Type(i);
    for (int j = 0; j < toCount; ++j) {
      if (to.Type(j) == type) {
        table[i] = u16(j);
        break;
      }
    }
  }
  return table;
}

}  // namespace

const u16* AnimTableMgr::Translation(u32 fromHash, u32 toHash, const BoneArray* fromBones, const SkelAnim* fromAnim,
                                     const BoneArray* toBones, const SkelAnim* toAnim) {
  if (!mpInstance) return nullptr;
  AnimTableMgr* m = mpInstance;
  for (int i = 0; i < m->numTranslations_; ++i) {
    const TranslationEntry& e = m->translations_[i];
    // The hashes alone decide a hit; the bones and animation are read only when a table is built.
    // Sources and targets with equal hashes therefore share a table.
    if (e.fromHash == fromHash && e.toHash == toHash) return e.table;
  }
  if (m->numTranslations_ >= MAX_TRANSLATIONS) return nullptr;
  u16* table = BuildTranslation({fromBones, fromAnim}, {toBones, toAnim});
  // A failed build is not stored, so a later call can try again.
  if (table) m->translations_[m->numTranslations_++] = {fromHash, toHash, table};
  return table;
}

const u16* AnimTableMgr::GetTranslationTable(const BoneArray* from, const BoneArray* to) {
  return Translation(BoneArray_BoneTypesHash(from), BoneArray_BoneTypesHash(to), from, nullptr, to, nullptr);
}

// Indexed by bone of the skeleton; the values are slots of the animation.
const u16* AnimTableMgr::GetTranslationTable(const BoneArray* from, const SkelAnim* to) {
  return Translation(BoneArray_BoneTypesHash(from), SkelAnim_BoneTypesHash(to), from, nullptr, nullptr, to);
}

// Hash 0 stands for the plain list of bone types as the source, so the result is indexed by bone
// type and has SKELBONE_TYPES entries.
const u16* AnimTableMgr::GetTypesToBoneTranslationTable(const BoneArray* to) {
  return Translation(0, BoneArray_BoneTypesHash(to), nullptr, nullptr, to, nullptr);
}

const BoneArray* AnimTableMgr::GetSkeleton() {
  if (!mpInstance) return nullptr;
  AnimTableMgr* m = mpInstance;
  if (!m->skeletonLooked_) {
    const u32 id = Ostvale::Crc32("animtablemgr").GetValue();
    // The descriptor has the same hash as its id and its type; its first word names the bones to
    // fetch.
    const auto* desc = static_cast<const be_u32*>(DescMgr::FindID(int(id), int(id)));
    if (desc) m->skeleton_ = DB_GetBones(*desc);
    // Set only once a skeleton was found, so a call that comes too early returns null without
    // settling the matter, and the next call searches again.
    m->skeletonLooked_ = m->skeleton_ != nullptr;
  }
  return m->skeleton_;
}
