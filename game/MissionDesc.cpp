#include "game/MissionDesc.h"

#include <cstring>
#include <iterator>

#include "entity/DescMgr.h"
#include "sdk/os/OS.h"

namespace {

constexpr DescriptorEntry Group(const char* name) { return {.type = DESC_GROUP, .attribute = name}; }
constexpr DescriptorEntry Crc(const char* name, u32 offset, u32 value = 0) {
  return {.type = DESC_CRC, .offset = offset, .attribute = name, .defaultWord = value};
}
constexpr DescriptorEntry Bool(const char* name, u32 offset) {
  return {.type = DESC_BOOL, .offset = offset, .attribute = name, .step = 1};
}
constexpr DescriptorEntry Text(const char* name, u32 offset) {
  return {.type = DESC_STRING, .offset = offset, .attribute = name, .size = MISSIONDESC_NAME_SIZE};
}
constexpr DescriptorEntry Unit(const char* name, u32 offset, f32 value) {
  return {.type = DESC_FLOAT, .offset = offset, .attribute = name, .defaultFloat = value, .maximum = 1, .step = 0.002f};
}
constexpr DescriptorEntry List(const char* name, u32 offset, s32 count, u32 countOffset, u32 size) {
  return {.type = DESC_GROUP,
          .offset = offset,
          .attribute = name,
          .count = count,
          .countOffset = countOffset,
          .size = size};
}

#define AT(field) u32(offsetof(MissionDesc, field))
#define ROW(field) u32(offsetof(MissionCheckpointDesc, field))

const DescriptorEntry kEntries[] = {
    Group("settings"),
    Bool("ishub", AT(ishub)),
    Text("citypath", AT(citypath)),
    Text("cityfile", AT(cityfile)),
    Text("streamanimfile", AT(streamanimfile)),
    Bool("fadeatend", AT(fadeatend)),
    Crc("globalsaveid", AT(globalsaveid)),
    Group("ambient"),
    Unit("r", AT(ambient) + 0, 0.372549f),
    Unit("g", AT(ambient) + 4, 0.392157f),
    Unit("b", AT(ambient) + 8, 0.431373f),
    Group("shadow"),
    Unit("r", AT(shadow) + 0, 0),
    Unit("g", AT(shadow) + 4, 0),
    Unit("b", AT(shadow) + 8, 0),
    Unit("a", AT(shadow) + 12, 0.375f),
    Group("main"),
    Crc("preload", AT(preload)),
    Crc("unload", AT(unload)),
    Crc("startup", AT(startup)),
    Crc("update", AT(update)),
    Crc("cleanup", AT(cleanup)),
    Crc("camupdate", AT(camupdate)),
    Crc("prestartup", AT(prestartup)),
    Crc("prestartupdone", AT(prestartupdone)),
    Crc("specialscenesetup", AT(specialscenesetup)),
    Crc("specialscenefinish", AT(specialscenefinish)),
    Text("premovie", AT(premovie)),
    Crc("premoviesubtitle", AT(premoviesubtitle)),
    Text("premovieb", AT(premovieb)),
    Crc("premoviebsubtitle", AT(premoviebsubtitle)),
    Text("postmovie", AT(postmovie)),
    Crc("postmoviesubtitle", AT(postmoviesubtitle)),
    Crc("PlayerDesc", AT(PlayerDesc), 0x98197A65),  // "player"
    Crc("loadtopscreen", AT(loadtopscreen)),
    Crc("loadbottomscreen", AT(loadbottomscreen)),
    Group("playermgr"),
    Crc("player1create", AT(player1create)),
    Crc("player2create", AT(player2create)),
    List("file", AT(file), MISSIONDESC_FILES, AT(numFiles), sizeof(MissionFileDesc)),
    Text("name", 0),
    List("lockobject", AT(lockobject), MISSIONDESC_LOCKOBJECTS, AT(numLockObjects), 4),
    Crc("name", 0),
    List("checkpoint", AT(checkpoint), MISSIONDESC_CHECKPOINTS, AT(numCheckpoints), sizeof(MissionCheckpointDesc)),
    Crc("marker", ROW(marker)),
    Crc("carmarker", ROW(carmarker)),
    Crc("airplanemarker", ROW(airplanemarker)),
    Crc("spline", ROW(spline)),
    Crc("savename", ROW(savename)),
};
static_assert(std::size(kEntries) == MISSIONDESC_ENTRIES);

#undef AT
#undef ROW

int Rows(u32 count, int capacity) { return count > u32(capacity) ? capacity : int(count); }

}  // namespace

void MissionDesc_Register() {
  DescMgr::RegisterType(int(MISSIONDESC_TYPE_ID), "mission", nullptr, nullptr, int(sizeof(MissionDesc)), kEntries,
                        MISSIONDESC_ENTRIES, nullptr);
}

void MissionDesc_Defaults(MissionDesc* desc) {
  std::memset(desc, 0, sizeof *desc);
  DescMgr::SetDefaults(desc, sizeof *desc, kEntries, MISSIONDESC_ENTRIES, 0);
}

const MissionDesc* MissionDesc_Find(u32 id) {
  return static_cast<const MissionDesc*>(DescMgr::FindID(int(id), int(MISSIONDESC_TYPE_ID)));
}

int MissionDesc_NumFiles(const MissionDesc* desc) { return Rows(desc->numFiles, MISSIONDESC_FILES); }
int MissionDesc_NumLockObjects(const MissionDesc* desc) { return Rows(desc->numLockObjects, MISSIONDESC_LOCKOBJECTS); }
int MissionDesc_NumCheckpoints(const MissionDesc* desc) { return Rows(desc->numCheckpoints, MISSIONDESC_CHECKPOINTS); }

const char* MissionDesc_Text(const char (&field)[MISSIONDESC_NAME_SIZE]) {
  if (std::memchr(field, 0, MISSIONDESC_NAME_SIZE)) return field;
  OSReport("MissionDesc: a text field of %d bytes has no end; read as empty\n", int(MISSIONDESC_NAME_SIZE));
  return "";
}
