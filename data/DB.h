// The game's one database front end: it owns the database job, the string
// manager and the string file of each language. Everything else asks it for
// files by name and for loaded records by kind and identifier. Every
// function does nothing (or answers 0 or null) before DB_New.
#pragma once
#include "core/Mem.h"
#include "data/Database.h"
#include "script/VM.h"

class StringMgr;
struct AnimTrack;
struct BoneArray;
struct GridDefinition;
struct Limbs;
struct Mesh3d_Wii;
struct RomInstance;
struct SkelAnim;
struct Skin4Rom_Wii;
struct TexRom;

enum : u32 {
  DB_LANGUAGES = 12,
  DB_LANGUAGE_PATH_SIZE = 32,
  DB_STRING_UNITS = 128,      // the string heap: 128 x 2,048 bytes
  DB_STRING_CAPACITY = 2000,  // texts the string table holds
};

struct DBSingleton {
  MEM_CLASS_ALLOC
  VM::VMObject* pStringLoadedCB;  // locked while it is kept
  Database* pDatabase;
  StringMgr* pStringMgr;
  char aLanguageFiles[DB_LANGUAGES][DB_LANGUAGE_PATH_SIZE];  // empty when none
  const char* pStringFileRead;  // the last string file read whole (one of the paths above), or null
  u32 nStringFilesReading;      // string files queued whose read has not ended (read, failed or flushed)

  // The completion of a string file (user: its language slot): only a loaded
  // file is read, then the script function is called and the buffer freed.
  static void LoadStringFileCB(Database* db, void* data, u32 size, void* user, int code);
};

extern DBSingleton* DB_pDB;

// Once; a second call does nothing. Nothing is made when the database or the
// string manager cannot be.
void DB_New(DBDatasetCB fixup, DBDatasetCB fixdown);
// Deletes the database, the string manager and the front end.
void DB_Delete();

// Queues the file under its disc name: as given when it holds one of the kept
// extensions, otherwise with ".wii" appended. 1 when queued; otherwise the
// callback has had code 4.
int DB_QFile(s32 group, const char* name, DBFileCB callback, void* user);
// The length of the file opened under the name the database would read it
// by; -1 when it does not open. Reads nothing.
s64 DB_DiscFileLength(const char* name);
u32 DB_Pending();
void DB_Flush(s32 group);
void DB_Callback(u32 kind, int (*fn)(void* data, u32 key, u32 size, void* user), void* user);
// The disc path of the loaded dataset that holds the record, or null.
const char* DB_FileOf(const void* record);
int DB_RegisterExtension(const char* extension, DBExtensionCB handler, void* user);

// The first loaded dataset's record of the kind with the identifier, or null.
TexRom* DB_GetTex(u32 id);
Mesh3d_Wii* DB_GetMesh3d(u32 id);
GridDefinition* DB_GetCityGrid(u32 id);
void* DB_GetICS(u32 id);
AnimTrack* DB_GetAnimTrack(u32 id);
BoneArray* DB_GetBones(u32 id);
SkelAnim* DB_GetSkelAnim(u32 id);
RomInstance* DB_GetInstance(u32 id);
Limbs* DB_GetLimbs(u32 id);
Skin4Rom_Wii* DB_GetSkin4Rom(u32 id);
// Up to max tracks with the identifier over all datasets; returns how many.
int DB_GetAnimTrackAll(u32 id, int max, AnimTrack** out);

void DB_AddFontset(s32 group, Fontset* fontset);
// The font set whose name identifier is the Crc32 of the name.
Fontset* DB_GetFont(const char* name);

// The text as UTF-16 (empty when not loaded); null before DB_New.
const char16_t* DB_GetString(u32 id);
// Copies at most max - 1 units and always terminates (max > 0): an empty text
// before the front end exists.
void DB_GetStringUnicode(u32 id, char16_t* out, u32 max);
// Paths of 32 characters or more and languages outside 0 to 11 are refused.
void DB_RegisterLanguageFile(int language, const char* path);
// Queues the language's string file in group 10000, when it has one.
void DB_SetLanguage(int language);
void DB_SetStringLoadedCB(VM::VMObject* function);
// The path of the last string file read whole; null while none has been (its
// read failed, was cut short, or has not ended).
const char* DB_StringFileRead();
// Whether a string file queued has not yet been answered: its read may take
// any time on a slow disc, and one that power or reset cut short never is.
bool DB_StringFileReading();
// Whether the string file read last holds the text: 1 when it does, 0 when
// it does not, -1 when no file can tell yet (none read whole, or one still
// being read, which may hold it).
int DB_HoldsString(u32 id);
