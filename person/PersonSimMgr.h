// The owner of every character body: all bodies are built at start-up in
// three fixed pools and handed out on request, kept alive by a use count,
// updated and rendered each frame. A pool of 25 character-data records
// streams in the meshes and textures of the characters the bodies wear; at
// most 20 records load at once. The manager also casts segments against the
// physics world and the bodies, and publishes the script global
// "personsimmgr". Main thread only.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "script/VM.h"
#include "sdk/physics/hkpCollisionFilter.h"

class Mesh3dStr;
class PersonSim;
class TarnikObject;
class TexRomStr;
class hkpWorldObject;
struct CharacterDesc;

enum : u32 {
  PERSONSIMMGR_POOLS = 3,
  PERSONSIMMGR_CHARDATA = 25,
  PERSONSIMMGR_MAX_LOADS = 20,
  PERSONSIMMGR_RANDOM = 20,
  PERSONSIMMGR_MESHES = 4,
  PERSONSIMMGR_TEXTURES = 21,
  PERSONSIMMGR_EXTRA_MESHES = 2,
  PERSON_ANY = 0x64F3F7B4,           // "any": a random person
  PERSON_ANY_SECOND = 0x902FFFAE,    // a random person of the second filter
  PERSONSIMMGR_GLOBAL = 0x93ACA275,  // "personsimmgr"
};

// The streamed data of one character, shared by every body wearing it.
struct PersonCharData {
  u32 id;  // "character" identifier; 0 = empty
  const CharacterDesc* desc;
  u8 useCount;  // bodies wearing it plus script preloads
  u8 setUp60;
  u8 setUp0;
  u8 notStarted;
  u8 loaded;
  u8 failed;  // a stream entry could not be made: never loaded
  u8 preloaded;
  u8 told;
  Mesh3dStr* meshes[PERSONSIMMGR_MESHES];
  TexRomStr* textures[PERSONSIMMGR_TEXTURES];
  TexRomStr* secondTextures[PERSONSIMMGR_TEXTURES];
  Mesh3dStr* extraMeshes[PERSONSIMMGR_EXTRA_MESHES];
  TexRomStr* extraTextures[PERSONSIMMGR_EXTRA_MESHES][PERSONSIMMGR_TEXTURES];
};

struct PersonRandomEntry {
  u32 personDesc;
  u32 word;
  u32 animTable;
  u32 voTableGlobal;  // identifier of a script global holding the table; 0 = none
  s16 firstFilter;
  s16 secondFilter;
  PersonCharData* charData;
};

class PersonSimMgr {
 public:
  MEM_CLASS_ALLOC

  struct PersonSimCreateParams {
    void Init(int pool, int personDesc, int characterDesc, int animTable, int charOption, int noExtras, int spare,
              int throwObject, int createOption, VM::VMObject* voTable, TarnikObject* owner);
    s32 mnPool;
    s32 mnPersonDesc;
    s32 mnCharacterDesc;
    s32 mnAnimTable;
    s32 mnCharOption;
    s32 mnNoExtras;
    s32 mnSpare;
    s32 mnThrowObject;
    s32 mnCreateOption;
    VM::VMObject* mpVOTable;
    TarnikObject* mpOwner;
  };

  // A hit of DoRayCastList: a physics object or a body (with the capsule it
  // crossed, -1 for the whole body).
  struct PersonRayCastHitObject {
    hkpWorldObject* mpObject;
    PersonSim* mpPerson;
    f32 mfFraction;
    V_t mvNormal;
    s32 mnCapsule;
  };

  struct Slot {
    PersonSim* body;
    PersonCharData* charData;
    u32 inUse;
    // Ours: this body was told Loaded for its record (each body is told,
    // not only the first of several waiting on one record).
    u32 told;
  };

  static PersonSimMgr* mpMgr;

  // Once; a second call does nothing.
  static void Create();
  static void Destroy();

  PersonSimMgr();
  ~PersonSimMgr();
  PersonSimMgr(const PersonSimMgr&) = delete;
  PersonSimMgr& operator=(const PersonSimMgr&) = delete;

  // Whether the person and character descriptors a request names are
  // registered; one that is not is said once a run by its name (the line
  // carries a running script's place), as no body of it is made. True for
  // identifier 0, which names none.
  static bool HasPersonDesc(u32 id);
  static bool HasCharacterDesc(u32 id);

  // A created body with one lock held, or null.
  PersonSim* GetPersonSim(const V_t* pos, float angle, const PersonSimCreateParams& p);
  PersonSim* GetPersonSimNonPhysical(const V_t* pos, float angle, const PersonSimCreateParams& p);
  // Drops a lock; the last one deletes the body.
  void ReleasePersonSim(PersonSim* body);
  // A body that is not in use is ignored.
  void DeletePersonSim(PersonSim* body);
  // Deletes every body in use whose count is 0.
  void Restart();
  void Update(float dt);
  void Render();

  PersonCharData* AddCharacterToDataPool(int id);
  PersonRandomEntry* GetRandomPersonData(int needFirst, int needSecond);
  void StartCharacterDataLoad(int index);
  int IsCharacterDataLoaded(int index);
  void DeleteCharacterData(int index);
  int IsPreloadingDone();
  // The body wears another character's data; its descriptor, or null.
  const CharacterDesc* ChangeCharacter(PersonSim* body, int id);

  // Hits of the segment on physics objects and on the bodies of no player,
  // the max nearest, nearest first: their count.
  int DoRayCastList(const V_t* from, const V_t* to, u32 filterInfo, PersonRayCastHitObject* out, int max);

  u32 mbRenderPlayers;
  class PersonRayHitCollector* mpRayHitCollector;
  s32 manUsed[PERSONSIMMGR_POOLS];
  s32 manCapacity[PERSONSIMMGR_POOLS];
  Slot* mapSlots[PERSONSIMMGR_POOLS];
  s32 mnLoadsStarted;
  PersonCharData maCharData[PERSONSIMMGR_CHARDATA];
  s32 mnNumRandom;
  PersonRandomEntry maRandom[PERSONSIMMGR_RANDOM];

 private:
  PersonSim* GetPersonSimInternal(const V_t* pos, float angle, const PersonSimCreateParams& p, int physical);
  Slot* FindSlot(const PersonSim* body);
  int IndexOf(const PersonCharData* record) const;
  void TellLoaded(Slot* slot);
  void CastBodies(const V_t* from, const V_t* to);
};

// Collects a ray's hits into a caller's array of at most max; once it is
// full a hit replaces the farthest stored one only when it is nearer.
class PersonRayHitCollector : public hkpRayHitCollector {
 public:
  MEM_CLASS_ALLOC
  void Reset(int max, PersonSimMgr::PersonRayCastHitObject* hits);
  void addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& hit) override;
  void Store(const PersonSimMgr::PersonRayCastHitObject& hit);

  s32 mnCount = 0;
  s32 mnMax = 0;
  PersonSimMgr::PersonRayCastHitObject* mpHits = nullptr;
};

// The script class of "personsimmgr".
extern VM::VMObject* PersonSimMgr_pClassTable;
