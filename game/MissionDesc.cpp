/*
 * Lays out the mission record as a table of descriptor entries and gives bounded access to the
 * records built from it. The one table serves both registration with DescMgr and the filling of
 * defaults, and lookups use the type id that registration passes. Readers go through clamped row
 * counts and a text check, so a bad count or an unterminated name does not lead past the record's
 * arrays. On top of these, one search picks the file name to report when a script function is
 * missing.
 */
#include "game/MissionDesc.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "data/DB.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"

namespace {

using namespace DescEntry;

// Offsets under a plain group count from the start of the record (AT); those under a row group
// count from the start of one row (ROW, or a bare 0 for a row's first field).
#define AT(field) u32(offsetof(MissionDesc, field))
#define ROW(field) u32(offsetof(MissionCheckpointDesc, field))

// Order matters: names such as "r" and "name" repeat, and only the group before them tells them
// apart. A row group also gives its array's offset, capacity, count field and row size.
const DescriptorEntry kEntries[] = {
    Group("settings"),
    Bool("ishub", AT(ishub), 0, 0, 0, 1),
    Text(NameKind::File, "citypath", AT(citypath), MISSIONDESC_NAME_SIZE),
    Text(NameKind::File, "cityfile", AT(cityfile), MISSIONDESC_NAME_SIZE),
    Text(NameKind::File, "streamanimfile", AT(streamanimfile), MISSIONDESC_NAME_SIZE),
    Bool("fadeatend", AT(fadeatend), 0, 0, 0, 1),
    Crc(NameKind::Nothing, "globalsaveid", AT(globalsaveid)),
    Group("ambient"),
    Float("r", AT(ambient) + 0, 0.372549f, 0, 1, 0.002f),
    Float("g", AT(ambient) + 4, 0.392157f, 0, 1, 0.002f),
    Float("b", AT(ambient) + 8, 0.431373f, 0, 1, 0.002f),
    Group("shadow"),
    Float("r", AT(shadow) + 0, 0, 0, 1, 0.002f),
    Float("g", AT(shadow) + 4, 0, 0, 1, 0.002f),
    Float("b", AT(shadow) + 8, 0, 0, 1, 0.002f),
    Float("a", AT(shadow) + 12, 0.375f, 0, 1, 0.002f),
    Group("main"),
    ScriptCall("preload", AT(preload)),
    ScriptCall("unload", AT(unload)),
    ScriptCall("startup", AT(startup)),
    ScriptCall("update", AT(update)),
    ScriptCall("cleanup", AT(cleanup)),
    Crc(NameKind::ScriptFunction, "camupdate", AT(camupdate)),
    ScriptCall("prestartup", AT(prestartup)),
    ScriptCall("prestartupdone", AT(prestartupdone)),
    Crc(NameKind::ScriptFunction, "specialscenesetup", AT(specialscenesetup)),
    Crc(NameKind::ScriptFunction, "specialscenefinish", AT(specialscenefinish)),
    Text(NameKind::File, "premovie", AT(premovie), MISSIONDESC_NAME_SIZE),
    Crc(NameKind::StringKey, "premoviesubtitle", AT(premoviesubtitle)),
    Text(NameKind::File, "premovieb", AT(premovieb), MISSIONDESC_NAME_SIZE),
    Crc(NameKind::StringKey, "premoviebsubtitle", AT(premoviebsubtitle)),
    Text(NameKind::File, "postmovie", AT(postmovie), MISSIONDESC_NAME_SIZE),
    Crc(NameKind::StringKey, "postmoviesubtitle", AT(postmoviesubtitle)),
    Crc(NameKind::Descriptor, "PlayerDesc", AT(PlayerDesc), 0x98197A65),  // "player"
    Crc(NameKind::Texture, "loadtopscreen", AT(loadtopscreen)),
    Crc(NameKind::Texture, "loadbottomscreen", AT(loadbottomscreen)),
    Group("playermgr"),
    Crc(NameKind::ScriptFunction, "player1create", AT(player1create)),
    Crc(NameKind::ScriptFunction, "player2create", AT(player2create)),
    Group("file", AT(file), MISSIONDESC_FILES, AT(numFiles), sizeof(MissionFileDesc)),
    Text(NameKind::Own, "name", 0, MISSIONDESC_NAME_SIZE),
    Group("lockobject", AT(lockobject), MISSIONDESC_LOCKOBJECTS, AT(numLockObjects), 4),
    Crc(NameKind::Own, "name", 0),
    Group("checkpoint", AT(checkpoint), MISSIONDESC_CHECKPOINTS, AT(numCheckpoints), sizeof(MissionCheckpointDesc)),
    Crc(NameKind::Instance, "marker", ROW(marker)),
    Crc(NameKind::Instance, "carmarker", ROW(carmarker)),
    Crc(NameKind::Instance, "airplanemarker", ROW(airplanemarker)),
    Crc(NameKind::Instance, "spline", ROW(spline)),
    Crc(NameKind::StringKey, "savename", ROW(savename)),
};
// Registration and defaults pass the constant, not the array's size: too large a value would read
// past the table, too small a one would drop its last entries.
static_assert(std::size(kEntries) == MISSIONDESC_ENTRIES);

#undef AT
#undef ROW

// The comparison is unsigned, so a huge count cannot turn negative: with a capacity of 8, both 9
// and 0xFFFFFFFF give 8, while 3 stays 3.
int Rows(u32 count, int capacity) { return count > u32(capacity) ? capacity : int(count); }

}  // namespace

void MissionDesc_Register() {
  DescMgr::RegisterType(int(MISSIONDESC_TYPE_ID), "mission", nullptr, nullptr, int(sizeof(MissionDesc)), kEntries,
                        MISSIONDESC_ENTRIES, nullptr);
}

void MissionDesc_Defaults(MissionDesc* desc) {
  // Zeroing comes first; done after the defaults it would wipe values such as the shadow's "a" of
  // 0.375.
  std::memset(desc, 0, sizeof *desc);
  DescMgr::SetDefaults(desc, sizeof *desc, kEntries, MISSIONDESC_ENTRIES, 0);
}

const MissionDesc* MissionDesc_Find(u32 id) {
  return static_cast<const MissionDesc*>(DescMgr::FindID(int(id), int(MISSIONDESC_TYPE_ID)));
}

int MissionDesc_NumFiles(const MissionDesc* desc) { return Rows(desc->numFiles, MISSIONDESC_FILES); }
int MissionDesc_NumLockObjects(const MissionDesc* desc) { return Rows(desc->numLockObjects, MISSIONDESC_LOCKOBJECTS); }
int MissionDesc_NumCheckpoints(const MissionDesc* desc) { return Rows(desc->numCheckpoints, MISSIONDESC_CHECKPOINTS); }

// The index is not checked here, so callers keep it below MissionDesc_NumFiles. A returned name
// points into the record and lives no longer than it does.
const char* MissionDesc_Script(const MissionDesc* desc, int i) {
  const char* name = MissionDesc_Text(desc->file[i].name);
  // A script is what the database hands its script handler: a name that
  // holds ".ds" anywhere, in lower case as written.
  return std::strstr(name, ".ds") ? name : nullptr;
}

namespace {

// A name that ends as a script's would but for its dot ("range_ds",
// "range.DS"): the handler of scripts never takes it.
bool EndsAsAScript(const char* name) {
  const size_t n = std::strlen(name);
  if (n < 3) return false;
  const char before = name[n - 3];
  const bool word =
      (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || (before >= '0' && before <= '9');
  // OR with 0x20 folds capitals to lower case. "range_ds" matches because '_' is no letter or
  // digit; "birds" fails on its 'r'.
  return !word && (name[n - 2] | 0x20) == 'd' && (name[n - 1] | 0x20) == 's';
}

}  // namespace

const char* MissionDesc_FunctionsFile(const MissionDesc* desc) {
  // Every file is looked at: a script named without its ".ds", or with its
  // dot or its letters written otherwise, is read as a data file the disc
  // does not hold, and the script the record did name right is not the one
  // that lacks the function.
  const char* misnamed = nullptr;
  for (int i = 0; i < MissionDesc_NumFiles(desc); ++i) {
    const char* name = MissionDesc_Text(desc->file[i].name);
    // Names already taken as scripts are passed over without asking the disc; a negative length
    // counts as absent.
    if (!name[0] || MissionDesc_Script(desc, i) || DB_DiscFileLength(name) >= 0) continue;
    // The longest name has MISSIONDESC_NAME_SIZE - 1 characters, so ".ds" and the terminator
    // always fit.
    char script[MISSIONDESC_NAME_SIZE + 4];
    std::snprintf(script, sizeof script, "%s.ds", name);
    // A script found on the disc under the completed name is the strongest evidence, so it wins
    // even over a misnamed file noted earlier.
    if (DB_DiscFileLength(script) >= 0) return name;
    if (!misnamed && EndsAsAScript(name)) misnamed = name;
  }
  if (misnamed) return misnamed;
  for (int i = 0; i < MissionDesc_NumFiles(desc); ++i)
    if (const char* name = MissionDesc_Script(desc, i)) return name;
  return nullptr;
}

const char* MissionDesc_Text(const char (&field)[MISSIONDESC_NAME_SIZE]) {
  // The search stops at the field's size, so a name filling every byte is caught without reading
  // into the next field.
  if (std::memchr(field, 0, MISSIONDESC_NAME_SIZE)) return field;
  OSReport("MissionDesc: a text field of %d bytes has no end; read as empty\n", int(MISSIONDESC_NAME_SIZE));
  return "";
}
