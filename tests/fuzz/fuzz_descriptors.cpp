// Descriptor files from disc, in either form: a first word of 0x1BADBABE is
// read as a binary file, anything else as XML, as the database's handler
// does. A fresh registry with the test types, the animation tables' types,
// the player input's and the seeker fume's is made and destroyed for every
// input, and every record it keeps is read in full; every animation table is built and asked for each
// move, and every blend mask laid over a small skeleton; every character's
// damage variants are followed; every person's attack outcomes are walked and
// its hair record and hair character looked up as a body does; every mission's
// rows in use and texts are read as the mission manager reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/AiDesc.h"
#include "anim/AnimTable.h"
#include "anim/character/CharacterDesc.h"
#include "core/BigEndian.h"
#include "game/AttackDefinitionDesc.h"
#include "game/MissionDesc.h"
#include "game/PlayerInputDesc.h"
#include "game/SeekerFumeDesc.h"
#include "overlay/EffectDesc.h"
#include "overlay/OverlayDesc.h"
#include "overlay/ScrollCreditsDesc.h"
#include "overlay/VirtualKeyboardElementDesc.h"
#include "person/PersonSimDesc.h"
#include "tests/entity/DescProbe.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

int ParseOwn(XML* xml, void* record) {
  int v = 0;
  XML_Tag1i(xml, "v", &v);
  BE_Write<s32>(record, v);
  return v;
}

void Touch(const void* p, u32 n) {
  volatile u8 sink = 0;
  const u8* b = static_cast<const u8*>(p);
  for (u32 i = 0; i < n; ++i) sink = sink + b[i];
}

void ReadAll(const char* type, u32 size) {
  void* found[64];
  int n = DescMgr::FindAllByType(int(Id(type)), found, 64);
  for (int i = 0; i < n; ++i) Touch(found[i], size);
}

void UseAnimTables() {
  // A root and a left hand.
  alignas(4) u8 skeleton[sizeof(BoneArray) + 2 * sizeof(Bone)] = {};
  auto* bones = reinterpret_cast<BoneArray*>(skeleton);
  bones->boneCapacity = 2;
  bones->numBones = 2;
  bones->boneTypesHash = 1;
  BoneArray_Bone(bones, 0)->parent = BONE_NO_PARENT;
  BoneArray_Bone(bones, 0)->type = 30;
  BoneArray_Bone(bones, 1)->type = 40;
  void* found[64];
  int n = DescMgr::FindAllByType(int(Id("characterblendmask")), found, 64);
  for (int i = 0; i < n; ++i) {
    const float* w = AnimTableMgr::GetMask(static_cast<const CharacterBlendMaskDesc*>(found[i]), bones);
    if (w) Touch(w, 2 * sizeof(float));
  }
  n = DescMgr::FindAllByType(int(Id("animtable")), found, 64);
  for (int i = 0; i < n; ++i) {
    AnimTable table(static_cast<const AnimTableDesc*>(found[i]));
    AnimTable::AnimData out;
    for (int move = 0; move < ANIMTABLE_MOVES; ++move) table.GetAnimData(&out, move, move % ANIMTABLE_MOODS, move % 16);
  }
}

// Every damage variant is followed and every palette section looked up.
void UseCharacters() {
  void* found[64];
  const int n = DescMgr::FindAllByType(int(CHARACTERDESC_TYPE_ID), found, 64);
  for (int i = 0; i < n; ++i) {
    const auto* desc = static_cast<const CharacterDesc*>(found[i]);
    for (int k = 0; k < CharacterDesc_NumDamage(desc); ++k)
      if (const CharacterDesc* variant = CharacterDesc_Damage(desc, k)) Touch(variant, sizeof *variant);
    int first = 0, num = 0;
    for (int k = 0; k < CharacterDesc_NumSkins(desc); ++k) GetPaletteSection(desc->skinTexture[k], first, num);
  }
}

// The rows a body reads, and the records its hair names.
void UsePersons() {
  void* found[64];
  const int n = DescMgr::FindAllByType(int(PERSONSIMDESC_TYPE_ID), found, 64);
  for (int i = 0; i < n; ++i) {
    const auto* desc = static_cast<const PersonSimDesc*>(found[i]);
    for (int k = 0; k < PersonSimDesc_NumAttackOutcomes(desc); ++k) Touch(&desc->attackOutcomes[k], 16);
    const auto* hair = static_cast<const PersonHairDesc*>(DescMgr::FindID(int(u32(desc->hairDesc)), -1));
    if (!hair || DescMgr::FindID(int(u32(desc->hairDesc)), int(PERSONHAIRDESC_TYPE_ID)) != hair) continue;
    for (int k = 0; k < PersonHairDesc_NumAnimXRefs(hair); ++k) Touch(&hair->animXRefs[k], 12);
    if (void* c = DescMgr::FindID(int(u32(hair->hairCharDesc)), int(CHARACTERDESC_TYPE_ID)))
      Touch(c, sizeof(CharacterDesc));
  }
}

// The rows the counts allow and every text, bounded as the manager reads them.
void UseMissions() {
  void* found[64];
  const int n = DescMgr::FindAllByType(int(MISSIONDESC_TYPE_ID), found, 64);
  for (int i = 0; i < n; ++i) {
    const auto* desc = static_cast<const MissionDesc*>(found[i]);
    for (int k = 0; k < MissionDesc_NumFiles(desc); ++k) Touch(MissionDesc_Text(desc->file[k].name), 1);
    for (int k = 0; k < MissionDesc_NumLockObjects(desc); ++k) Touch(&desc->lockobject[k], 4);
    for (int k = 0; k < MissionDesc_NumCheckpoints(desc); ++k) Touch(&desc->checkpoint[k], 20);
    for (const auto* text : {&desc->citypath, &desc->cityfile, &desc->streamanimfile, &desc->premovie, &desc->premovieb,
                             &desc->postmovie}) {
      const char* t = MissionDesc_Text(*text);
      Touch(t, u32(std::strlen(t)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Mem_Init();
  DescMgr::Create(0x50000);
  if (!DescMgr::mpMgr) std::abort();
  DescProbe_Register();
  DescMgr::RegisterType(int(Id("own")), "own", ParseOwn, nullptr, 4, nullptr, 0, nullptr);
  AnimTableDesc_Register();
  CharacterDesc_Register();
  PersonSimDesc_Register();
  PlayerInputDesc_Register();
  MissionDesc_Register();
  EffectDesc_Register();
  OverlayDesc_Register();
  ScrollCreditsDesc_Register();
  VirtualKeyboardElementDesc_Register();
  SeekerFumeDesc_Register();
  AttackDefinitionDesc_Register();
  AiDesc_Register();
  AnimTableMgr::Create();

  std::vector<char> file(data, data + size);  // exact size, no terminator
  if (size >= 4 && BE_Read<u32>(file.data()) == DescMgr::BINARY_MAGIC)
    DescMgr::LoadFile(file.data(), int(size));
  else
    DescMgr::AddXML(file.data(), int(size), 7);

  ReadAll("probe", kProbeSize);
  ReadAll("tiny", 4);
  ReadAll("own", 4);
  ReadAll("animtable", sizeof(AnimTableDesc));
  ReadAll("characterblendmask", sizeof(CharacterBlendMaskDesc));
  ReadAll("charactercollision", 324);
  ReadAll("animtablemgr", 4);
  ReadAll("character", sizeof(CharacterDesc));
  ReadAll("characterpalette", sizeof(CharacterPaletteDesc));
  ReadAll("person", sizeof(PersonSimDesc));
  ReadAll("personhair", sizeof(PersonHairDesc));
  ReadAll("PlayerInput", sizeof(PlayerInputDesc));
  ReadAll("mission", sizeof(MissionDesc));
  ReadAll("effect", sizeof(EffectDesc));
  ReadAll("gammaramp", sizeof(GammaRampDesc));
  ReadAll("overlay", sizeof(OverlayDesc));
  ReadAll("scrollcredits", sizeof(ScrollCreditsDesc));
  ReadAll("virtualkeyboardelement", sizeof(VirtualKeyboardElementDesc));
  ReadAll("seekerfume", sizeof(SeekerFumeDesc));
  ReadAll("attackdefinition", sizeof(AttackDefinitionDesc));
  ReadAll("aiclass", sizeof(AiClassDesc));
  DescMgr::Fixup();
  DescMgr::Fixup();
  UseAnimTables();
  UseCharacters();
  UsePersons();
  UseMissions();
  AnimTableMgr::Destroy();
  DescMgr::Flush(7);
  if (Mem_iPushed != 0) std::abort();  // every path gives the heap back
  if (!Heap_Check(DescMgr::mpMgr->heap) || !MemPool_Check(DescMgr::mpMgr->headerPool)) std::abort();
  DescMgr::Destroy();
  if (!GameHeapsSound()) std::abort();
  return 0;
}
