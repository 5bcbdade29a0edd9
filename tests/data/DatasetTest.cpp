/*
 * Exercises datasets from load to deletion, on images baked in memory rather than read from a
 * disc. An image built by Bake_Vaps or Wrap goes to Load, which copies it into a game heap block
 * and hands that to Dataset_NewROM; an accepted dataset stays in `made` until teardown.
 * Dataset_Fixup then turns identifiers and indices inside the image into console addresses, so
 * tests that expect links call it first, and lookups return records within that same image. The
 * name tests at the end need neither a heap nor a dataset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/SkelAnim.h"
#include "data/Dataset.h"
#include "data/GridDefinition.h"
#include "data/RomInstance.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/VapsWriter.h"

namespace {

// As a track index in SkelAnimRecord this stands for no track; the fix-up leaves such a slot null.
const u32 kNone = 0xFFFFFFFF;

BakedElement Rec(u32 id, const ImageBuilder& b) { return {id, b.Vector()}; }
BakedElement Rec(u32 id, std::vector<u8> bytes) { return {id, std::move(bytes)}; }

u32 Word(const void* at) { return ImageBuilder_ReadU32(at); }
// Links in an image are 32-bit words, so a host pointer has to be converted before it can be
// compared with one.
u32 Addr(const void* p) { return OS_ToConsole(p); }

class DatasetTest : public FreshMemory {
 protected:
  // Datasets go before the base class takes the heap down. A test that deletes its dataset itself
  // has to empty `made` first, or it would be deleted a second time here.
  void TearDown() override {
    for (Dataset* ds : made) Dataset_Delete(ds);
    FreshMemory::TearDown();
  }
  // Loads the image from a heap block; null (image freed) when refused.
  Dataset* Load(const ImageBuilder& image, const char* file = nullptr) {
    void* block = Bake_CopyToGameHeap(image);
    // Has to be in place before Dataset_NewROM goes through the records; set afterwards it would
    // come too late for this image.
    Dataset_SetRecordCheck(Dataset_RecordFits);
    Dataset* ds = Dataset_New();
    if (!block || !ds) return nullptr;
    // A refused image still belongs to the caller, so the block is freed here. An accepted one
    // belongs to the dataset, and Dataset_Delete gives it back.
    if (!Dataset_NewROM(ds, block, u32(image.Size()), file)) {
      Mem_Free(block);
      Dataset_Delete(ds);
      return nullptr;
    }
    made.push_back(ds);
    return ds;
  }
  std::vector<Dataset*> made;
};

// Everything the fix-ups link, with one partner of each kind missing.
ImageBuilder FullDataset() {
  // The missing partners are geometry 0x4D99 of mesh 0x3002, mesh 0x3999 in the instance's entry
  // 1, and track index 77 where the array has four tracks. Each must end as a null link and leave
  // the good links beside it intact.
  return Bake_Vaps({
      {DSKIND_MESH3DDATA, {Rec(0x4D01, GeometryRecord())}},
      {DSKIND_MESH3D, {Rec(0x3001, MeshRecord(0x4D01)), Rec(0x3002, MeshRecord(0x4D99))}},
      {DSKIND_ICS, {Rec(0x6001, std::vector<u8>(16, 0x66))}},
      {DSKIND_ANIMTRACK,
       {Rec(0x9000, TrackRecord({10, 20, 30})), Rec(0x9001, TrackRecord({5, 50}, 2, 5)), Rec(0x9002, TrackRecord({})),
        Rec(0x9003, TrackRecord({0, 60}, 10, 9))}},
      {DSKIND_SKELANIM,
       {Rec(0xD001, SkelAnimRecord(3, {{0, 1, kNone}, {kNone, 2, 77}})), Rec(0xD002, SkelAnimRecord(kNone, {}))}},
      {DSKIND_INSTANCE,
       {Rec(0xE001,
            RomInstanceRecord(
                0xE001,
                {{0, {0x3001, 0x11}}, {2, {0x6001, 0x22}}, {1, {0x3999, 0x33}}, {22, {0x2222}}, {25, {0x2525, 0}}}))}},
      {DSKIND_CITYGRID, {Rec(0x5001, GridRecord({0x10, 0x20}, {128}))}},
      {DSKIND_BONES, {Rec(0xC001, std::vector<u8>(32, 0))}},
  });
}

TEST_F(DatasetTest, FixupsLinkPartnersByConsoleAddress) {
  OutputCapture quiet;
  Dataset* ds = Load(FullDataset());
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);

  void* geometry = Dataset_Find(ds, DSKIND_MESH3DDATA, 0x4D01);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(Word(static_cast<u8*>(Dataset_Find(ds, DSKIND_MESH3D, 0x3001)) + 8), Addr(geometry));
  EXPECT_EQ(Word(static_cast<u8*>(Dataset_Find(ds, DSKIND_MESH3D, 0x3002)) + 8), 0u);  // no partner

  auto* rom = static_cast<RomInstance*>(Dataset_Find(ds, DSKIND_INSTANCE, 0xE001));
  ASSERT_NE(rom, nullptr);
  // Shortcuts 1 and 4 lead to entries 22 and 25, both 21 above their index. The record has no
  // entry 21, and shortcut 0 stays zero.
  EXPECT_EQ(rom->shortcut[0].id(), 0u);
  EXPECT_EQ(rom->shortcut[1].id(), Addr(RomInstance_FindStreamEntry(rom, 22)));
  EXPECT_EQ(rom->shortcut[4].id(), Addr(RomInstance_FindStreamEntry(rom, 25)));
  // Only the first word of the entry, the mesh identifier, is replaced by an address; the 0x11
  // after it must survive.
  auto* mesh = static_cast<be_u32*>(RomInstance_FindStreamEntry(rom, 0));
  EXPECT_EQ(mesh[0], Addr(Dataset_GetMesh3d(ds, 0x3001)));
  EXPECT_EQ(mesh[1], 0x11u);
  EXPECT_EQ(static_cast<be_u32*>(RomInstance_FindStreamEntry(rom, 2))[0], Addr(Dataset_GetICS(ds, 0x6001)));
  EXPECT_EQ(static_cast<be_u32*>(RomInstance_FindStreamEntry(rom, 1))[0], 0u);  // mesh of another file

  for (u32 id : {0x9000u, 0x9001u, 0x9002u, 0x9003u})
    EXPECT_EQ(static_cast<AnimTrack*>(Dataset_Find(ds, DSKIND_ANIMTRACK, id))->flags, ANIMTRACK_PREPARED);

  // The record names its tracks by position in the track array, not by identifier: slot 0 holds
  // {0, 1, none}, which becomes elements 0 and 1 and a null, and the note track is element 3.
  auto* sa = static_cast<SkelAnim*>(Dataset_Find(ds, DSKIND_SKELANIM, 0xD001));
  const VarArray* tracks = ds->arrays[DSKIND_ANIMTRACK];
  EXPECT_EQ(SkelAnim_Notetrack(sa), VarArray_Element(tracks, 3, nullptr, nullptr));
  EXPECT_EQ(SkelAnim_PosAnim(sa, 0), VarArray_Element(tracks, 0, nullptr, nullptr));
  EXPECT_EQ(SkelAnim_RotAnim(sa, 0), VarArray_Element(tracks, 1, nullptr, nullptr));
  EXPECT_EQ(SkelAnim_ScaleAnim(sa, 0), nullptr);
  EXPECT_EQ(SkelAnim_PosAnim(sa, 1), nullptr);
  EXPECT_EQ(SkelAnim_RotAnim(sa, 1), VarArray_Element(tracks, 2, nullptr, nullptr));
  EXPECT_EQ(SkelAnim_ScaleAnim(sa, 1), nullptr);  // index 77 is past the tracks
  // The empty track and the note track add nothing to the interval.
  EXPECT_EQ(f32(sa->startTime), 5.0f);
  // Keys 10 to 30 and 5 to 50 merge into 5 to 50. Had the note track's keys 0 and 60 counted, the
  // interval would be 0 to 60.
  EXPECT_EQ(f32(sa->endTime), 50.0f);
  auto* still = static_cast<SkelAnim*>(Dataset_Find(ds, DSKIND_SKELANIM, 0xD002));
  // With no track to narrow it the interval stays inverted, its start above its end.
  EXPECT_EQ(f32(still->startTime), 10000000.0f);
  EXPECT_EQ(f32(still->endTime), -10000000.0f);

  auto* grid = static_cast<GridDefinition*>(Dataset_Find(ds, DSKIND_CITYGRID, 0x5001));
  // The instances begin 16 bytes into the record. Two of 12 bytes each take 24, which puts the
  // bins at byte 40.
  EXPECT_EQ(grid->instances.get(), reinterpret_cast<CityGridInstance*>(reinterpret_cast<u8*>(grid) + 16));
  EXPECT_EQ(reinterpret_cast<u8*>(grid->bins.get()) - reinterpret_cast<u8*>(grid), 16 + 24);
  EXPECT_EQ(grid->bins->pageSize, 128u);
}

TEST_F(DatasetTest, FixupsRunOncePerImage) {
  OutputCapture quiet;
  Dataset* ds = Load(FullDataset());
  ASSERT_NE(ds, nullptr);
  const u8* image = ds->top->image;
  // dataSize leaves out what precedes the data, so that distance is added to compare the whole
  // image, header and index included.
  const u32 size = ds->top->dataSize + u32(ds->top->data - ds->top->image);
  Dataset_Fixup(ds, nullptr);
  std::vector<u8> once(image, image + size);
  // The link words hold addresses by now, no longer identifiers, so working through them again
  // would look up the wrong values. The flag is what makes this call leave every byte alone.
  Dataset_Fixup(ds, nullptr);
  EXPECT_EQ(std::vector<u8>(image, image + size), once);
  EXPECT_EQ(ds->flags, u32(DATASET_FIXED_UP));
  Dataset_Fixdown(ds, nullptr);
  EXPECT_EQ(ds->flags, 0u);
}

TEST_F(DatasetTest, AnimationWithoutTracksGetsNullTracks) {
  // The image has no track array at all, so even the low indices 0, 1 and 2 have nothing to refer
  // to.
  Dataset* ds = Load(Bake_Vaps({{DSKIND_SKELANIM, {Rec(0xD001, SkelAnimRecord(0, {{0, 1, 2}}))}}}));
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);
  auto* sa = static_cast<SkelAnim*>(Dataset_Find(ds, DSKIND_SKELANIM, 0xD001));
  EXPECT_EQ(sa->notetrack.id(), 0u);
  EXPECT_EQ(SkelAnim_PosAnim(sa, 0), nullptr);
  EXPECT_EQ(SkelAnim_RotAnim(sa, 0), nullptr);
  EXPECT_EQ(SkelAnim_ScaleAnim(sa, 0), nullptr);
  EXPECT_EQ(f32(sa->startTime), 10000000.0f);
}

TEST_F(DatasetTest, ArraysAreFoundByKindAndIdentifier) {
  OutputCapture out;
  // The numbers 1 to 6 given to MeshRecord are marks: they land at byte 8 of each record and, as
  // no fix-up runs here, tell which record a lookup returned.
  Dataset* ds = Load(Bake_Vaps({
      {DSKIND_MESH3D, {Rec(0x3001, MeshRecord(1))}},
      {DSKIND_MESH3D, {Rec(0x3001, MeshRecord(2)), Rec(0x3001, MeshRecord(3)), Rec(0x3002, MeshRecord(4))}},
      {24, {Rec(0x3001, MeshRecord(5))}},
      {0x7FFFFFFF, {Rec(0x3001, MeshRecord(6))}},
      {DSKIND_DROPPED, {}},
  }));
  ASSERT_NE(ds, nullptr);
  // The later array of a kind takes the slot; within it the first record of an identifier wins.
  EXPECT_EQ(Word(static_cast<u8*>(Dataset_Find(ds, DSKIND_MESH3D, 0x3001)) + 8), 2u);
  void* all[4];
  EXPECT_EQ(Dataset_FindAll(ds, DSKIND_MESH3D, 0x3001, 4, all), 2);
  EXPECT_EQ(Word(static_cast<u8*>(all[1]) + 8), 3u);
  // The count returned stops at the room given, though two records match.
  EXPECT_EQ(Dataset_FindAll(ds, DSKIND_MESH3D, 0x3001, 1, all), 1);
  EXPECT_EQ(Dataset_Find(ds, DSKIND_MESH3D, 0x3003), nullptr);
  EXPECT_EQ(Dataset_Find(ds, DSKIND_TEXTURE, 0x3001), nullptr);
  EXPECT_EQ(Dataset_Find(ds, 24, 0x3001), nullptr);
  // An empty array still takes its slot, so a kind with no records differs from a kind with no
  // array, whose slot is null.
  ASSERT_NE(ds->arrays[DSKIND_DROPPED], nullptr);
  EXPECT_EQ(VarArray_NumElements(ds->arrays[DSKIND_DROPPED]), 0);
  EXPECT_NE(out.Take().find("kind 24 ignored"), std::string::npos);
}

// Takes the builder by value, so the caller's image stays whole and can be cut again for another
// case.
ImageBuilder Cut(ImageBuilder b, size_t n) {
  b.Truncate(n);
  return b;
}

// Each image has a single defect, and the refusal must leave nothing allocated and print an error.
TEST_F(DatasetTest, BadDatasetsAreRefusedWhole) {
  ImageBuilder good = FullDataset();
  ImageBuilder noMagic = good;
  noMagic.Patch32(0, 0x12345678);
  ImageBuilder track = TrackRecord({1, 2, 3});
  ImageBuilder noKeySize = TrackRecord({1});
  noKeySize.Data()[1] = 0;
  ImageBuilder frameKeys = TrackRecord({1}, 16, 1);  // its frame number would be past the key
  // A grid instance's use count, render stamp and object are the running
  // game's: set in the file, the instance would count as made, or its word
  // be followed as the object.
  const auto grid = [](size_t at) {
    // The offset counts from the start of the record: 16 is the first instance and 16 + 12 the
    // second, so 16 + 12 + 5 is byte 5 of the second instance. One nonzero byte there is enough
    // for a refusal.
    ImageBuilder g = GridRecord({0x10, 0x20}, {128});
    g.Data()[at] = 1;
    return Bake_Vaps({{DSKIND_CITYGRID, {Rec(1, g)}}});
  };
  // Several sizes sit just under what the record needs. A mesh of 11 bytes lacks the last byte of
  // its geometry word at 8 to 11, and a grid cut to 28 bytes has room for one instance after its
  // 16-byte start while it counts two.
  std::vector<std::pair<std::string, ImageBuilder>> bad = {
      {"no magic", noMagic},
      {"cut in the header", Cut(good, 40)},
      {"cut in half", Cut(good, good.Size() / 2)},
      {"last byte missing", Cut(good, good.Size() - 1)},
      {"65 slots", Bake_Vaps({{DSKIND_SKELANIM, {Rec(1, SkelAnimRecord(kNone, {}, 65))}}})},
      {"slots past the record", Bake_Vaps({{DSKIND_SKELANIM, {Rec(1, SkelAnimRecord(kNone, {{0, 0, 0}}, 2))}}})},
      {"keys past the track", Bake_Vaps({{DSKIND_ANIMTRACK, {Rec(1, Cut(track, track.Size() - 4))}}})},
      {"keys of no words", Bake_Vaps({{DSKIND_ANIMTRACK, {Rec(1, noKeySize)}}})},
      {"frame keys of one word", Bake_Vaps({{DSKIND_ANIMTRACK, {Rec(1, frameKeys)}}})},
      {"instance entry past the record",
       Bake_Vaps({{DSKIND_INSTANCE, {Rec(1, Cut(RomInstanceRecord(1, {{0, {1, 2}}}), 116))}}})},
      {"grid of more instances than bytes", Bake_Vaps({{DSKIND_CITYGRID, {Rec(1, Cut(GridRecord({1, 2}, {}), 28))}}})},
      {"grid instance with a use count", grid(16 + 12 + 5)},
      {"grid instance with a render stamp", grid(16 + 7)},
      {"grid instance with an object", grid(16 + 12 + 8)},
      {"short texture", Bake_Vaps({{DSKIND_TEXTURE, {Rec(1, std::vector<u8>(127, 0))}}})},
      {"short mesh", Bake_Vaps({{DSKIND_MESH3D, {Rec(1, std::vector<u8>(11, 0))}}})},
  };
  for (const auto& [why, image] : bad) {
    OutputCapture out;
    HeapFigures before;
    EXPECT_EQ(Load(image), nullptr) << why;
    EXPECT_EQ(HeapFigures().Used(), before.Used()) << why;
    EXPECT_NE(out.Take().find("Error"), std::string::npos) << why;
  }
  OutputCapture quiet;
  // The undamaged image loads, so the cases made from it were refused for their damage and not for
  // something in the base.
  EXPECT_NE(Load(good), nullptr);
}

// A typed array whose index entries {key, size, offset} are written as given
// over the data bytes, so entries can share bytes.
ImageBuilder RawArray(u32 kind, const std::vector<std::vector<u32>>& entries, const std::vector<u8>& data) {
  std::vector<BakedElement> index;
  for (const auto& e : entries) index.push_back({e[0], ImageBuilder().U32(e[1]).U32(e[2]).Vector()});
  ImageBuilder b;
  // This header is 32 bytes long, with the data size at byte 16 and the kind word at byte 20,
  // where Wrap reads it. The hash index starts right behind it at byte 32.
  b.U32(DATASET_MAGIC).U32(0).U32(u32(entries.size())).U16(2).U16(0).U32(u32(data.size())).U32(kind).U32(0).U32(0);
  // One bucket, and entries of 12 bytes: the key, the size and the offset, a word each.
  Bake_HashCompactRaw(b, {0}, 12, index);
  b.Bytes(data.data(), data.size());
  return b;
}

// The dataset image over the arrays, each filed under its own kind word (or
// under `filedAs` where given), as the bakers file them.
ImageBuilder Wrap(const std::vector<ImageBuilder>& arrays, const u32* filedAs = nullptr) {
  VarArrayImageDesc top;
  top.alignExp = 5;
  for (size_t i = 0; i < arrays.size(); ++i)
    top.elements.push_back({filedAs ? filedAs[i] : Word(arrays[i].Data() + 20), arrays[i].Vector()});
  ImageBuilder image;
  Bake_VarArrayImage(image, top);
  return image;
}

TEST_F(DatasetTest, RecordsSharingBytesAreRefused) {
  std::vector<u8> tracks = TrackRecord({1, 2}).Vector();
  std::vector<u8> two = tracks;
  two.insert(two.end(), tracks.begin(), tracks.end());
  const u32 n = u32(tracks.size());
  // Records that touch are fine: the first covers bytes 0 to n - 1 and the second starts at n.
  // This also shows that the hand-built arrays are otherwise valid.
  ASSERT_NE(Load(Wrap({RawArray(DSKIND_ANIMTRACK, {{1, n, 0}, {2, n, n}}, two)})), nullptr);
  OutputCapture out;
  EXPECT_EQ(Load(Wrap({RawArray(DSKIND_ANIMTRACK, {{1, n, 0}, {2, n, 0}}, two)})), nullptr);
  // Records of a kind that no check reads, so only the overlap refuses them.
  EXPECT_EQ(Load(Wrap({RawArray(DSKIND_ICS, {{1, n, 0}, {2, n, 4}}, two)})), nullptr);
  // No buckets: the index's entries run 4 bytes into what is taken for the
  // data, where a fix-up's write would move the second entry.
  ImageBuilder indexOverData = RawArray(DSKIND_ICS, {{1, n, 0}, {2, n, n}}, two);
  // Byte 32 is the first word of the hash index, the bucket count.
  indexOverData.Patch32(32, 0);
  EXPECT_EQ(Load(Wrap({indexOverData})), nullptr);
  std::string said = out.Take();
  EXPECT_NE(said.find("overlap"), std::string::npos) << said;
}

// The key an array is filed under in the top index and the array's own kind
// word are one fact written twice; where they disagree the array is read by
// its own word, as ever, and the disagreement is said with the file, since the
// kind it was filed as is left without it.
TEST_F(DatasetTest, AnArrayFiledUnderAnotherKindIsSaidWithItsFile) {
  const u32 filedAs[] = {DSKIND_ANIMTRACK};
  OutputCapture out;
  Dataset* ds = Load(Wrap({RawArray(DSKIND_ICS, {{1, 16, 0}}, std::vector<u8>(16, 0x66))}, filedAs), "a/b.wii");
  ASSERT_NE(ds, nullptr);
  EXPECT_NE(Dataset_Find(ds, DSKIND_ICS, 1), nullptr);
  // The whole output is compared, so a second message would fail the test as well.
  EXPECT_EQ(out.Take(), "Dataset_NewROM - \"a/b.wii\": array 0 of kind 6 is filed as kind 9\n");
}

TEST_F(DatasetTest, DeleteGivesEverythingBack) {
  ImageBuilder image = FullDataset();
  OutputCapture quiet;
  HeapFigures before;
  Dataset* ds = Load(image);
  ASSERT_NE(ds, nullptr);
  // This test deletes the dataset itself, so teardown must not find it.
  made.clear();
  List_t list;
  List_Init(&list);
  // Linked into a list so that the deletion has to unlink the node; otherwise the list would keep
  // a pointer into freed memory.
  List_AddTail(&list, &ds->node);
  Dataset_Fixup(ds, nullptr);
  Dataset_Fixdown(ds, nullptr);
  Dataset_Delete(ds);
  // An empty list has its head pointing at its own tail node.
  EXPECT_EQ(list.head, reinterpret_cast<Node_t*>(&list.tail));
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

// A name containing a kept extension is used unchanged, and any other gets ".wii" appended. The
// match is not tied to the end of the name: "global/my.txtfiles/city" counts because of ".txt" in
// its directory.
TEST(DatasetNames, KeptExtensionsAreReadAsNamed) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"global/scripts/archetyp.at", "global/scripts/archetyp.at"},
      {"global/global", "global/global.wii"},
      {"global/scripts/universe.ddf", "global/scripts/universe.ddf"},
      {"cities/harbour", "cities/harbour.wii"},
      {"global/my.txtfiles/city", "global/my.txtfiles/city"},
      {"global/scripts/gld_wii.ds", "global/scripts/gld_wii.ds"},
      // The extensions are matched in lower case, as written.
      {"global/scripts/Range.DS", "global/scripts/Range.DS.wii"},
      {"GLOBAL/SCRIPTS/UNIVERSE.DDF", "GLOBAL/SCRIPTS/UNIVERSE.DDF.wii"},
      {"Credits.Cre", "Credits.Cre.wii"},
      {"global/range.Ds", "global/range.Ds.wii"},
      {"global/snd_wii/main.brsar", "global/snd_wii/main.brsar"},
      {"credits.cre", "credits.cre"},
      {"movie.wmv", "movie.wmv"},
      {"", ".wii"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(Dataset_DiscFileName(out, sizeof out, c.name), 1) << c.name;
    EXPECT_STREQ(out, c.file);
  }
  char out[64];
  // 59 letters, ".wii" and the closing zero fill the 64 bytes exactly. One letter more is refused,
  // and the buffer is left as an empty string rather than a cut name.
  std::string longest(59, 'a');
  EXPECT_EQ(Dataset_DiscFileName(out, sizeof out, longest.c_str()), 1);
  EXPECT_EQ(Dataset_DiscFileName(out, sizeof out, (longest + "b").c_str()), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Dataset_GenName(out, sizeof out, "name", "pre/", ".x"), 1);
  EXPECT_STREQ(out, "pre/name.x");
}

TEST(DatasetNames, OnlyVapsIsADataset) {
  const u8 vaps[] = {'v', 'a', 'p', 's', 0};
  const u8 other[] = {0x1B, 0xAD, 0xBA, 0xBE};
  EXPECT_TRUE(Data_isDataset(vaps, 5));
  // The magic takes four bytes, so three are too few to tell even though they match.
  EXPECT_FALSE(Data_isDataset(vaps, 3));
  EXPECT_FALSE(Data_isDataset(other, 4));
  EXPECT_FALSE(Data_isDataset(nullptr, 4));
}

}  // namespace
