/*
 * Exercises the database front end from request to flush: a file is queued by name and group, read
 * from a temporary disc by update jobs, then kept as a dataset, passed to an extension's handler
 * or given to the caller's callback. Lookups go through the loaded datasets oldest first, and
 * flushing a group takes away one reference to each of its entries. The tests queue files, run
 * frames until nothing is pending, and then inspect the recorded answers, the entry list and the
 * heap's use. Start has to come before these, because there is no database until then.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/AnimTrack.h"
#include "core/Crc32.h"
#include "core/Job.h"
#include "data/DB.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/StringMgr.h"
#include "render/Fontset.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/VapsWriter.h"

namespace db_test {

namespace {

u32 Id(const char* name) { return Ostvale::Crc32(name).GetValue(); }

std::string Text(const ImageBuilder& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Size()); }

// A dataset with mesh 0x3001 (geometry `geometry`, stored in the same file)
// and one animation track 0x9000 whose first key is at `time`.
std::string MeshFile(u32 geometry, float time) {
  // The mesh and track identifiers are the same in every file made here, while the geometry and
  // the key time differ. A test can therefore tell which file answered a lookup by following the
  // mesh to its geometry or by reading the first key.
  return Text(Bake_Vaps({{DSKIND_MESH3DDATA, {{geometry, GeometryRecord()}}},
                         {DSKIND_MESH3D, {{0x3001, MeshRecord(geometry)}}},
                         {DSKIND_ANIMTRACK, {{0x9000, TrackRecord({time}).Vector()}}}}));
}

struct Answer {
  int code;
  void* data;
  u32 size;
};
std::vector<Answer> gAnswers;
// Only its address matters, as a mark that tells Note to free the buffer.
int kRaw;  // the user pointer of files that arrive as raw bytes
// Keeps the answers in order of arrival. A raw buffer is freed right here, so its recorded pointer
// must not be read later; only its code and size are still of use.
void Note(Database*, void* data, u32 size, void* user, int code) {
  gAnswers.push_back({code, data, size});
  // Raw buffers become the receiver's; datasets stay the database's.
  if (code == DB_LOADED && user == &kRaw) Mem_Free(data);
}

int gStringCalls = 0;
int gStringArgs = -1;
void StringsLoaded(int nargs, int) {
  ++gStringCalls;
  gStringArgs = nargs;
}

class DBTest : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    gAnswers.clear();
    gStringCalls = 0;
    disc.Add("global/global.wii", MeshFile(0x4D01, 10));
    disc.Add("cities/second.wii", MeshFile(0x4D02, 20));
    disc.Add("global/scripts/archetyp.at", "<archetypes/>");
    disc.Add("global/my.txtfiles/city", "named as is");
    // A key line is followed by its text line. TXT_BUT_ON inside a text is a button name, which
    // loading turns into the single character 0x19.
    disc.Add("global/scripts/wiistrus.txt", Utf16File(u"txt_ok\nOK TXT_BUT_ON\ntxt_keep\nkept\n"));
    ImageBuilder fr;
    const std::u16string oui = u"Oui";
    // The ready-made form of a string file: the magic number, then the key's hash, the text's size
    // in bytes and the text. "Oui" with its terminator is (3 + 1) * 2 = 8 bytes. It has no
    // txt_keep, which the language test relies on.
    fr.U32(STRINGFILE_MAGIC).U32(Id("txt_ok")).U32(u32(oui.size() + 1) * 2);
    for (char16_t c : oui) fr.U16(c);
    fr.U16(0);
    disc.Add("global/scripts/wiistrfr.txt", Text(fr));
    DiscLayer_Create(disc);
    CDVD_Create(1, 0);
  }
  // Undoes SetUp from the top down: the database goes first, then the jobs still queued, then the
  // drive and the disc under it. Some tests have deleted the database already or never made one,
  // so DB_Delete has to accept that.
  void TearDown() override {
    DB_Delete();
    JobLib_Flush();
    CDVD_Destroy();
    DiscLayer_Destroy();
    FreshMemory::TearDown();
  }
  // The record check and the fix-up functions are in place before any file can arrive. The font
  // set kind is added to the new database, and the closing Run brings it to idle, so heap
  // baselines taken afterwards are steady.
  void Start() {
    Dataset_SetRecordCheck(Dataset_RecordFits);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    Database_SetKind(DB_KIND_FONTSET, Fontset_DatabaseKind());
    ASSERT_NE(DB_pDB, nullptr);
    Run();
  }
  void Run() {
    for (int frames = 0; frames < 100; ++frames) {
      // At least one frame always runs before the check. Both conditions are needed: no request
      // may be waiting, and the database itself must have finished its current work.
      JobLib_ExecuteUpdateJobs(1.0f / 60);
      if (DB_Pending() == 0 && DB_pDB->pDatabase->state == DB_IDLE) return;
    }
    ADD_FAILURE() << "the database never went idle";
  }
  // The key must have a text, because a null pointer cannot be turned into a string.
  static std::u16string String(const char* key) { return DB_GetString(Id(key)); }
  // The database's entries, oldest first.
  static std::vector<DatabaseEntry*> Entries() {
    std::vector<DatabaseEntry*> out;
    // The list ends in a sentinel node whose next is null, and it is not an entry; on an empty
    // list the head is that sentinel, so the loop body never runs. The cast works because an entry
    // begins with its node.
    for (Node_t* n = DB_pDB->pDatabase->entries.head; n->next; n = n->next)
      out.push_back(reinterpret_cast<DatabaseEntry*>(n));
    return out;
  }
  static u32 HeapUsed() { return DB_pDB->pDatabase->heap->used; }
  TempDisc disc;
};

TEST_F(DBTest, NothingHappensBeforeTheFrontEndExists) {
  EXPECT_EQ(DB_GetString(Id("txt_ok")), nullptr);
  EXPECT_EQ(DB_QFile(10, "global/global", Note, nullptr), 0);
  EXPECT_TRUE(gAnswers.empty());
  EXPECT_EQ(DB_GetMesh3d(0x3001), nullptr);
  EXPECT_EQ(DB_GetFont("big"), nullptr);
  EXPECT_EQ(DB_Pending(), 0u);
  // The caller's buffer holds whatever was there before: it reads an empty,
  // terminated text all the same, and nothing past the room it gave.
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  DB_GetStringUnicode(Id("txt_ok"), out, 3);
  // Of the three characters of room only the first is written, with the terminator. The explicit
  // length of 4 keeps the comparison from stopping at that zero.
  EXPECT_EQ(std::u16string(out, 4), std::u16string(u"\0xxx", 4));
  DB_RegisterLanguageFile(0, "global/scripts/wiistrus.txt");
  DB_SetLanguage(0);
  Start();
  DBSingleton* first = DB_pDB;
  Dataset_SetRecordCheck(Dataset_RecordFits);
  // A second DB_New keeps the database that is already there.
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  EXPECT_EQ(DB_pDB, first);
}

TEST_F(DBTest, NamesWithoutAKeptExtensionGetTheDiscSuffix) {
  Start();
  EXPECT_EQ(DB_QFile(10, "global/global", Note, nullptr), 1);
  EXPECT_EQ(DB_QFile(10, "global/scripts/archetyp.at", Note, &kRaw), 1);
  // The kept extension is found in the middle of the path, in a directory's name, and that is
  // enough for the file to be asked for without the suffix.
  EXPECT_EQ(DB_QFile(10, "global/my.txtfiles/city", Note, &kRaw), 1);
  OutputCapture out;
  EXPECT_EQ(DB_QFile(10, std::string(200, 'n').c_str(), Note, nullptr), 0);
  EXPECT_EQ(DB_QFile(10, std::string(60, 'n').c_str(), Note, nullptr), 0);  // 64 with ".wii"
  out.Take();
  Run();
  ASSERT_EQ(gAnswers.size(), 5u);
  // The two refused names were asked for last but answer first, ahead of the three files that
  // still had to be read. Those three then answer in the order they were queued.
  EXPECT_EQ(gAnswers[0].code, DB_ERROR);
  EXPECT_EQ(gAnswers[1].code, DB_ERROR);
  EXPECT_EQ(gAnswers[2].code, DB_LOADED);
  EXPECT_EQ(static_cast<Dataset*>(gAnswers[2].data)->arrays[DSKIND_MESH3D] != nullptr, true);
  EXPECT_EQ(gAnswers[3].code, DB_LOADED);
  EXPECT_EQ(gAnswers[3].size, 13u);
  EXPECT_EQ(gAnswers[4].code, DB_LOADED);
  EXPECT_EQ(gAnswers[4].size, 11u);
}

// A dataset file damaged past its reader is named, and adds nothing.
TEST_F(DBTest, ADamagedDatasetIsNamedAndAddsNothing) {
  std::string flipped = MeshFile(0x4D01, 10);
  flipped[0] = char(flipped[0] ^ 0xFF);
  std::string random(400, 0);
  // A fixed formula gives the same bytes on each run, so a failure can be repeated.
  for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 131 + 7) ^ (i >> 3));
  std::string cut = MeshFile(0x4D01, 10);
  cut.resize(cut.size() / 2);
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {{"first byte flipped", flipped}, {"random bytes", random}, {"cut", cut}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    disc.Add("global/global.wii", c.bytes);
    disc.Mount();
    Start();
    OutputCapture out;
    EXPECT_EQ(DB_QFile(10, "global/global", nullptr, nullptr), 1);
    Run();
    const std::string said = out.Take();
    EXPECT_NE(said.find("\"global/global.wii\" is not a valid dataset"), std::string::npos) << said;
    EXPECT_EQ(DB_GetMesh3d(0x3001), nullptr);
    EXPECT_TRUE(Entries().empty());
    // Each round needs its own database, because DB_New would keep the old one and the disc has
    // been mounted anew with other contents.
    DB_Delete();
    JobLib_Flush();
  }
}

TEST_F(DBTest, DatasetsAreFixedUpAndTheFirstLoadedWins) {
  Start();
  DB_QFile(10, "global/global", nullptr, nullptr);
  DB_QFile(20, "cities/second", nullptr, nullptr);
  Run();
  auto* mesh = reinterpret_cast<u8*>(DB_GetMesh3d(0x3001));
  ASSERT_NE(mesh, nullptr);
  // Fix-up replaces the geometry's identifier, 8 bytes into the mesh, with the geometry's console
  // address. Both files define mesh 0x3001, so pointing at 0x4D01 shows that the first file
  // answered.
  EXPECT_EQ(BE_Read<u32>(mesh + 8), OS_ToConsole(Database_Find(DB_pDB->pDatabase, DSKIND_MESH3DDATA, 0x4D01)));
  AnimTrack* tracks[4];
  ASSERT_EQ(DB_GetAnimTrackAll(0x9000, 4, tracks), 2);
  EXPECT_EQ(AnimTrack_KeyTime(tracks[0], 0), 10.0f);
  EXPECT_EQ(AnimTrack_KeyTime(tracks[1], 0), 20.0f);
  EXPECT_EQ(tracks[1]->flags, ANIMTRACK_PREPARED);
  EXPECT_EQ(DB_GetAnimTrack(0x9000), tracks[0]);
  // The limit caps both what is written and what is returned, though two tracks exist.
  EXPECT_EQ(DB_GetAnimTrackAll(0x9000, 1, tracks), 1);
  int visited = 0;
  // The visitor returns 1 to go on to the next track and counts its calls through the user
  // pointer.
  DB_Callback(
      DSKIND_ANIMTRACK, [](void*, u32, u32, void* n) { return ++*static_cast<int*>(n), 1; }, &visited);
  EXPECT_EQ(visited, 2);

  // Without the first group the same identifier falls through to the second file, so the mesh now
  // leads to geometry 0x4D02.
  DB_Flush(10);
  mesh = reinterpret_cast<u8*>(DB_GetMesh3d(0x3001));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(BE_Read<u32>(mesh + 8), OS_ToConsole(Database_Find(DB_pDB->pDatabase, DSKIND_MESH3DDATA, 0x4D02)));
  // Identifiers are looked up within their kind: 0x3001 is a mesh, so no texture is found under
  // it.
  EXPECT_EQ(DB_GetTex(0x3001), nullptr);
}

TEST_F(DBTest, ADatasetQueuedTwiceInAGroupLoadsOnceAndNeedsTwoFlushes) {
  Start();
  const u32 baseline = HeapUsed();
  DB_QFile(10, "global/global", Note, nullptr);
  // The spelling differs only in case, which does not make it another file. It is answered without
  // data, adds a second reference to the entry and leaves the first request's name in place.
  DB_QFile(10, "Global/Global", Note, nullptr);
  Run();
  ASSERT_EQ(gAnswers.size(), 2u);
  EXPECT_EQ(gAnswers[0].code, DB_LOADED);
  EXPECT_EQ(gAnswers[0].size, u32(MeshFile(0x4D01, 10).size()));
  EXPECT_EQ(gAnswers[1].code, DB_ALREADY_LOADED);
  EXPECT_EQ(gAnswers[1].data, nullptr);
  EXPECT_EQ(gAnswers[1].size, 0u);
  std::vector<DatabaseEntry*> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->payload, gAnswers[0].data);
  EXPECT_EQ(entries[0]->refCount, 2);
  EXPECT_STREQ(entries[0]->name, "global/global.wii");

  void* mesh = DB_GetMesh3d(0x3001);
  ASSERT_NE(mesh, nullptr);
  // Takes the count from 2 to 1, so the mesh stays at the same address. The second flush removes
  // the entry, and the heap is back where it began.
  DB_Flush(10);
  EXPECT_EQ(DB_GetMesh3d(0x3001), mesh);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0]->refCount, 1);
  DB_Flush(10);
  EXPECT_EQ(DB_GetMesh3d(0x3001), nullptr);
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(HeapUsed(), baseline);
}

TEST_F(DBTest, TheSameDatasetInTwoGroupsIsLoadedTwice) {
  Start();
  DB_QFile(10, "global/global", Note, nullptr);
  DB_QFile(20, "global/global", Note, nullptr);
  Run();
  ASSERT_EQ(gAnswers.size(), 2u);
  EXPECT_EQ(gAnswers[0].code, DB_LOADED);
  EXPECT_EQ(gAnswers[1].code, DB_LOADED);
  ASSERT_NE(gAnswers[0].data, gAnswers[1].data);
  std::vector<DatabaseEntry*> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->group, 10);
  EXPECT_EQ(entries[1]->group, 20);
  EXPECT_EQ(entries[0]->refCount, 1);
  EXPECT_EQ(entries[1]->refCount, 1);
  // Each copy is linked to its own geometry.
  auto* first = static_cast<Dataset*>(gAnswers[0].data);
  auto* second = static_cast<Dataset*>(gAnswers[1].data);
  auto* secondMesh = reinterpret_cast<u8*>(Dataset_GetMesh3d(second, 0x3001));
  EXPECT_EQ(DB_GetMesh3d(0x3001), Dataset_GetMesh3d(first, 0x3001));
  EXPECT_EQ(BE_Read<u32>(secondMesh + 8), OS_ToConsole(Dataset_Find(second, DSKIND_MESH3DDATA, 0x4D01)));

  // Flushing touches only its own group: the copy in group 20 stays and now answers the lookup.
  DB_Flush(10);
  EXPECT_EQ(reinterpret_cast<u8*>(DB_GetMesh3d(0x3001)), secondMesh);
  DB_Flush(20);
  EXPECT_EQ(DB_GetMesh3d(0x3001), nullptr);
}

// Kind 15 has no reader: a file of nothing else is handed on and not kept.
TEST_F(DBTest, ADatasetWhoseOnlyRecordsAreOfKind15IsNotKept) {
  const std::vector<u8> dropped(16, 0x15);
  // The mesh array is present but empty, so it gives no reason to keep the file.
  disc.Add("drop/only15.wii", Text(Bake_Vaps({{DSKIND_DROPPED, {{0x1500, dropped}}}, {DSKIND_MESH3D, {}}})));
  disc.Add("drop/empty15.wii", Text(Bake_Vaps({{DSKIND_DROPPED, {}}, {DSKIND_MESH3D, {{0x3003, MeshRecord(0)}}}})));
  disc.Add("drop/both.wii",
           Text(Bake_Vaps({{DSKIND_DROPPED, {{0x1500, dropped}}}, {DSKIND_MESH3D, {{0x3004, MeshRecord(0)}}}})));
  disc.Mount();
  Start();
  const u32 baseline = HeapUsed();
  DB_QFile(10, "drop/only15", Note, nullptr);
  Run();
  DB_QFile(10, "drop/only15", Note, nullptr);  // not kept, so read again
  Run();
  ASSERT_EQ(gAnswers.size(), 2u);
  for (const Answer& a : gAnswers) {
    EXPECT_EQ(a.code, DB_LOADED);
    // The pointers are compared with null and never followed: the datasets are not kept, and the
    // heap is back at its baseline by now.
    EXPECT_NE(a.data, nullptr);
  }
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(HeapUsed(), baseline);

  // One file has an empty kind 15 array beside a mesh, the other a record of each. In both a mesh
  // remains after kind 15 is left out, so both are kept.
  DB_QFile(10, "drop/empty15", Note, nullptr);
  DB_QFile(10, "drop/both", Note, nullptr);
  Run();
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_NE(DB_GetMesh3d(0x3003), nullptr);
  EXPECT_NE(DB_GetMesh3d(0x3004), nullptr);
}

TEST_F(DBTest, LanguagesLoadTheirStringFiles) {
  // The machine comes first because the callback for loaded strings is a function object inside
  // it.
  VM::Create(64, 4, 4);
  Start();
  VM::VMObject* fn = VM::NewFunction(Id("stringsloaded"), 1, StringsLoaded, nullptr);
  ASSERT_NE(fn, nullptr);
  DB_SetStringLoadedCB(fn);
  DB_RegisterLanguageFile(0, "global/scripts/wiistrus.txt");
  DB_RegisterLanguageFile(3, "global/scripts/wiistrfr.txt");
  DB_RegisterLanguageFile(1, "global/scripts/wiistrge.txt");  // not on the disc
  OutputCapture out;
  DB_RegisterLanguageFile(4, "global/scripts/a_name_far_too_long.txt");
  DB_RegisterLanguageFile(12, "x.txt");
  EXPECT_NE(out.Take().find("refused"), std::string::npos);

  DB_SetLanguage(0);
  Run();
  EXPECT_EQ(String("txt_ok"), u"OK \x19");
  EXPECT_EQ(gStringCalls, 1);
  EXPECT_EQ(gStringArgs, 1);
  DB_SetLanguage(3);
  Run();
  EXPECT_EQ(String("txt_ok"), u"Oui");
  // Loading French replaces only the texts it contains. It has no txt_keep, so the English one
  // read before stays.
  EXPECT_EQ(String("txt_keep"), u"kept");
  EXPECT_EQ(gStringCalls, 2);
  // A language whose file the disc lacks reads English's; one without a
  // file changes nothing.
  DB_SetLanguage(1);
  Run();
  EXPECT_EQ(String("txt_ok"), u"OK \x19");
  EXPECT_EQ(gStringCalls, 3);
  // Back to French first, so that a wrong fall back to English would show in txt_ok. Language 4
  // has no file because its name was refused above, and 8 was never given one; neither may load
  // anything or call back, so the call count stays at 4.
  DB_SetLanguage(3);
  Run();
  OutputCapture quiet;
  DB_SetLanguage(4);
  DB_SetLanguage(8);
  Run();
  EXPECT_EQ(String("txt_ok"), u"Oui");
  EXPECT_EQ(gStringCalls, 4);

  char16_t cut[3];
  // The room of 3 counts the terminator, which leaves two characters of "kept".
  DB_GetStringUnicode(Id("txt_keep"), cut, 3);
  EXPECT_EQ(std::u16string(cut), u"ke");
  // Texts are not tied to a group's files and outlive the flush.
  DB_Flush(0);
  EXPECT_EQ(String("txt_keep"), u"kept");
  // Every buffer went back to the database's heap.
  EXPECT_EQ(DB_pDB->pDatabase->heap->used, 0u);
  // Deleted here and not left to TearDown, because the database still holds the callback and has
  // to go before the machine that owns it.
  DB_Delete();
  VM::Destroy();
}

// A registered handler takes each file of its extension and frees it; the
// boot's own handlers are checked in tests/boot.
struct Handed {
  std::string name;
  std::string extension;
  u32 length;
};
std::vector<Handed> gHanded;
// Copies what the test will check, since the entry is only looked at during the call. The handler
// owns the buffer and has to free it, or the heap check in the test would fail.
void TakeFile(const DBFileQEntry* entry, const char* extension, void*) {
  gHanded.push_back({entry->name, extension, entry->length});
  Mem_Free(entry->buffer);
}

TEST_F(DBTest, HandlersTakeTheirFilesAndFreeThem) {
  disc.Add("global/scripts/tiny.ddf", "<tiny name=\"fromxml\"><v n=\"42\"/></tiny>");
  disc.Add("global/scripts/gld_wii.ds", "function main() end");
  disc.Add("credits.cre", Utf16File(u"Credits"));
  disc.Mount();
  Start();
  gHanded.clear();
  const u32 baseline = DB_pDB->pDatabase->heap->used;
  // Handlers are registered before any file is queued, so each file finds its own when it arrives.
  for (const char* extension : {".ds", ".ddf", ".at", ".cre"})
    EXPECT_EQ(DB_RegisterExtension(extension, TakeFile, nullptr), 1);
  for (const char* name : {"global/scripts/tiny.ddf", "global/scripts/archetyp.at", "credits.cre"})
    EXPECT_EQ(DB_QFile(5, name, nullptr, nullptr), 1);
  Run();
  ASSERT_EQ(gHanded.size(), 3u);
  EXPECT_EQ(gHanded[0].name, "global/scripts/tiny.ddf");
  EXPECT_EQ(gHanded[0].extension, ".ddf");
  EXPECT_EQ(gHanded[1].extension, ".at");
  EXPECT_EQ(gHanded[1].length, 13u);
  EXPECT_EQ(gHanded[2].extension, ".cre");
  EXPECT_EQ(DB_pDB->pDatabase->heap->used, baseline);
  // A caller's callback takes the file instead of the handler.
  DB_QFile(6, "global/scripts/gld_wii.ds", Note, &kRaw);
  Run();
  EXPECT_EQ(gHanded.size(), 3u);
  ASSERT_EQ(gAnswers.size(), 1u);
  EXPECT_EQ(gAnswers[0].code, DB_LOADED);
  EXPECT_EQ(gAnswers[0].size, 19u);
}

TEST_F(DBTest, FontSetsAreFoundByTheirName) {
  Start();
  // Comes from game memory because it is handed over to the database below; the test does not free
  // it and leaves it alone after the flush.
  auto* fs = static_cast<Fontset*>(_Mem_Alloc(sizeof(Fontset)));
  *fs = {Id("big"), 1.0f, nullptr};
  DB_AddFontset(5, fs);
  // The name is hashed without regard to case, so "BIG" matches the identifier of "big".
  EXPECT_EQ(DB_GetFont("BIG"), fs);
  EXPECT_EQ(DB_GetFont("small"), nullptr);
  EXPECT_EQ(DB_GetFont(""), nullptr);
  OutputCapture quiet;
  DB_Flush(5);
  EXPECT_EQ(DB_GetFont("big"), nullptr);
}

}  // namespace

}  // namespace db_test
