/*
 * Fronts one database and one string manager, both owned by the singleton behind DB_pDB; record
 * lookups answer null while it does not exist. Files are queued through DB_QFile and their outcome
 * arrives in a callback. Language text builds on that: DB_RegisterLanguageFile stores a path,
 * DB_SetLanguage queues the file, and LoadStringFileCB hands its bytes to the string manager, then
 * calls the script function kept by DB_SetStringLoadedCB.
 */
#include "data/DB.h"

#include <cstring>

#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "data/Dataset.h"
#include "data/StringMgr.h"
#include "platform/CDVD.h"
#include "sdk/os/OS.h"

DBSingleton* DB_pDB = nullptr;

namespace {

Database* Db() { return DB_pDB ? DB_pDB->pDatabase : nullptr; }

// The cast to T is unchecked, so a getter must pass the kind whose records really are T.
template <typename T>
T* Find(u32 kind, u32 id) {
  Database* db = Db();
  return db ? static_cast<T*>(Database_Find(db, kind, id)) : nullptr;
}

}  // namespace

void DB_New(DBDatasetCB fixup, DBDatasetCB fixdown) {
  if (DB_pDB) return;
  auto* front = new DBSingleton;
  if (!front) return;
  // Zeroed fields carry meaning later: an empty path is a language with no file, and a null
  // callback is none set.
  std::memset(front, 0, sizeof *front);
  front->pDatabase = Database_New(fixup, fixdown);
  front->pStringMgr = new StringMgr(DB_STRING_UNITS, DB_STRING_CAPACITY);
  // DB_pDB is set only after this test, so no other call meets a half-made front.
  if (!front->pDatabase || !front->pStringMgr || !front->pStringMgr->IsReady()) {
    OSReport("DB_New - Error, the database could not be made\n");
    if (front->pDatabase) Database_Delete(front->pDatabase);
    delete front->pStringMgr;
    delete front;
    return;
  }
  DB_pDB = front;
}

void DB_Delete() {
  if (!DB_pDB) return;
  // Pairs with the lock taken in DB_SetStringLoadedCB.
  if (DB_pDB->pStringLoadedCB) VM::UnlockObject(DB_pDB->pStringLoadedCB);
  Database_Delete(DB_pDB->pDatabase);
  delete DB_pDB->pStringMgr;
  delete DB_pDB;
  DB_pDB = nullptr;
}

int DB_QFile(s32 group, const char* name, DBFileCB callback, void* user) {
  Database* db = Db();
  if (!db) return 0;
  // Room for any name the database may refuse itself, with its message.
  char file[DB_ENTRY_NAME_SIZE];
  if (!name || !Dataset_DiscFileName(file, sizeof file, name)) {
    OSReport("DB_QFile - Error, file name \"%.40s...\" is too long\n", name ? name : "");
    // A refused name is answered inside this call, before it returns, so the caller's state must
    // be ready beforehand.
    if (callback) callback(db, nullptr, 0, user, DB_ERROR);
    return 0;
  }
  return Database_QFile(db, group, file, callback, user);
}

// Opens the file just to ask its length and needs no database; -1 covers a null or overlong name
// and a file that does not open.
s64 DB_DiscFileLength(const char* name) {
  char file[DB_ENTRY_NAME_SIZE];
  if (!name || !Dataset_DiscFileName(file, sizeof file, name)) return -1;
  CDVDFile* probe = CDVD_Open(file, 0);
  if (!probe) return -1;
  const s64 length = CDVD_Length(probe);
  CDVD_Close(probe);
  return length;
}

u32 DB_Pending() { return Db() ? Database_Pending(Db()) : 0; }

void DB_Flush(s32 group) {
  if (Db()) Database_Flush(Db(), group);
}

void DB_Callback(u32 kind, int (*fn)(void* data, u32 key, u32 size, void* user), void* user) {
  if (Db()) Database_Callback(Db(), kind, fn, user);
}

const char* DB_FileOf(const void* record) { return Db() ? Database_FileOf(Db(), record) : nullptr; }

int DB_RegisterExtension(const char* extension, DBExtensionCB handler, void* user) {
  return Db() ? Database_RegisterExtension(Db(), extension, handler, user) : 0;
}

TexRom* DB_GetTex(u32 id) { return Find<TexRom>(DSKIND_TEXTURE, id); }
Mesh3d_Wii* DB_GetMesh3d(u32 id) { return Find<Mesh3d_Wii>(DSKIND_MESH3D, id); }
GridDefinition* DB_GetCityGrid(u32 id) { return Find<GridDefinition>(DSKIND_CITYGRID, id); }
void* DB_GetICS(u32 id) { return Find<void>(DSKIND_ICS, id); }
AnimTrack* DB_GetAnimTrack(u32 id) { return Find<AnimTrack>(DSKIND_ANIMTRACK, id); }
BoneArray* DB_GetBones(u32 id) { return Find<BoneArray>(DSKIND_BONES, id); }
SkelAnim* DB_GetSkelAnim(u32 id) { return Find<SkelAnim>(DSKIND_SKELANIM, id); }
RomInstance* DB_GetInstance(u32 id) { return Find<RomInstance>(DSKIND_INSTANCE, id); }
Limbs* DB_GetLimbs(u32 id) { return Find<Limbs>(DSKIND_LIMBS, id); }
Skin4Rom_Wii* DB_GetSkin4Rom(u32 id) { return Find<Skin4Rom_Wii>(DSKIND_SKIN4ROM, id); }

int DB_GetAnimTrackAll(u32 id, int max, AnimTrack** out) {
  if (!Db() || max <= 0) return 0;
  return Database_FindAll(Db(), DSKIND_ANIMTRACK, id, max, reinterpret_cast<void**>(out));
}

void DB_AddFontset(s32 group, Fontset* fontset) {
  if (Db()) Database_AddFontset(Db(), group, fontset, "db_fontset");
}

Fontset* DB_GetFont(const char* name) {
  if (!Db() || !name || !*name) return nullptr;
  // Fonts are looked up by the CRC-32 of their name, not by its text.
  return Database_FindFont(Db(), Ostvale::Crc32(name).GetValue());
}

const char16_t* DB_GetString(u32 id) { return DB_pDB ? DB_pDB->pStringMgr->GetString(id) : nullptr; }

void DB_GetStringUnicode(u32 id, char16_t* out, u32 max) {
  if (!out || max == 0) return;
  // Before the front end exists there is no text: the caller still reads a
  // terminated one.
  out[0] = 0;
  if (!DB_pDB) return;
  const char16_t* text = DB_pDB->pStringMgr->GetString(id);
  u32 n = 0;
  // Stopping at n + 1 keeps a unit for the terminator: with max 4, at most three units are copied
  // and the 0 lands in out[3].
  for (; n + 1 < max && text[n]; ++n) out[n] = text[n];
  out[n] = 0;
}

void DB_RegisterLanguageFile(int language, const char* path) {
  if (!DB_pDB) return;
  // The longest path accepted is DB_LANGUAGE_PATH_SIZE - 1 characters, as strcpy also writes the
  // terminator.
  if (language < 0 || language >= int(DB_LANGUAGES) || !path || std::strlen(path) >= DB_LANGUAGE_PATH_SIZE) {
    OSReport("DB_RegisterLanguageFile - Error, language %d file \"%s\" refused\n", language, path ? path : "");
    return;
  }
  std::strcpy(DB_pDB->aLanguageFiles[language], path);
}

void DB_SetLanguage(int language) {
  if (!DB_pDB || language < 0 || language >= int(DB_LANGUAGES)) return;
  char* path = DB_pDB->aLanguageFiles[language];
  if (!path[0]) return;
  // A disc made for fewer languages leaves the others' files out: those read
  // English's rather than no text at all.
  char* english = DB_pDB->aLanguageFiles[0];
  if (path != english && english[0] && DB_DiscFileLength(path) < 0) {
    DbgPrintf("strings: no \"%s\" on the disc; \"%s\" serves\n", path, english);
    path = english;
  }
  // Counted before it is queued: a queue that refuses it answers at once.
  DB_pDB->nStringFilesReading += 1;
  // The path doubles as the user pointer. It points into the singleton's table, not a local
  // buffer, so it outlives this call, and after a fallback it names English's file, the one really
  // read.
  DB_QFile(DB_KEPT_GROUP, path, DBSingleton::LoadStringFileCB, path);
}

void DB_SetStringLoadedCB(VM::VMObject* function) {
  if (!DB_pDB) return;
  // Kept from the garbage collector for as long as it is stored here.
  if (function) VM::LockObject(function);
  // The old function is released after the new one is locked, so setting the same one again never
  // leaves it unlocked between the two calls.
  if (DB_pDB->pStringLoadedCB) VM::UnlockObject(DB_pDB->pStringLoadedCB);
  DB_pDB->pStringLoadedCB = function;
}

const char* DB_StringFileRead() { return DB_pDB ? DB_pDB->pStringFileRead : nullptr; }
bool DB_StringFileReading() { return DB_pDB && DB_pDB->nStringFilesReading > 0; }

int DB_HoldsString(u32 id) {
  // -1 means not known yet: no file has been read, or one is still on its way. Only then do 1 and
  // 0 tell held from absent.
  if (!DB_StringFileRead() || DB_StringFileReading()) return -1;
  return DB_pDB->pStringMgr->Holds(id) ? 1 : 0;
}

void DBSingleton::LoadStringFileCB(Database*, void* data, u32 size, void* user, int code) {
  // Lowered before the result is looked at, since a failed read is over too; otherwise
  // DB_StringFileReading would stay true.
  if (DB_pDB && DB_pDB->nStringFilesReading > 0) DB_pDB->nStringFilesReading -= 1;
  if (code != DB_LOADED || !data) return;
  if (DB_pDB) {
    DB_pDB->pStringFileRead = static_cast<const char*>(user);
    StringMgr* strings = DB_pDB->pStringMgr;
    // The first four bytes, read big-endian, choose the binary loader or the text parser. Testing
    // the size first keeps a file of under four bytes from being read past its end.
    if (size >= 4 && BE_Read<u32>(data) == STRINGFILE_MAGIC)
      strings->LoadStrings2Mem(data, size, static_cast<const char*>(user));
    else
      strings->ParseStrings2Mem(data, size);
    // Runs after the path, the count and the strings are updated, so the script function can
    // already query the new text.
    if (VM::VMObject* fn = DB_pDB->pStringLoadedCB) {
      VM::SetUserdata(0, 0);
      VM::Call(fn, 0, 1, 0);
    }
  }
  // This callback frees a loaded buffer itself, even when the singleton is gone.
  Mem_Free(data);
}
