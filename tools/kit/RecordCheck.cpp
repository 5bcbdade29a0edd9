#include "tools/kit/RecordCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "ai/map/MapCell.h"
#include "city/CityGridCell.h"
#include "data/RomInstance.h"
#include "data/TexRom.h"
#include "platform/HavokPhysics.h"
#include "render/GLUtil.h"
#include "render/Mesh3dData.h"
#include "sdk/os/OS.h"

namespace {

u32 Word(const u8* at) { return u32(at[0]) << 24 | u32(at[1]) << 16 | u32(at[2]) << 8 | at[3]; }

// The vertex count of the geometry a mesh is checked with; -1 for none.
s64 gVerts = -1;

// The first line the game's check reports while it runs, without its end of
// line: what is wrong, in the game's own words.
std::string gSaid;

bool Hear(const char* fmt, va_list args) {
  if (gSaid.empty()) {
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, args);
    gSaid = line;
    while (!gSaid.empty() && (gSaid.back() == '\n' || gSaid.back() == '\r')) gSaid.pop_back();
  }
  return true;
}

bool CheckInstance(const u8* data, u32 size) {
  return RomInstance_Check(reinterpret_cast<const RomInstance*>(data), size) != 0;
}

// With its geometry's vertex count, the colour sets too.
bool CheckMesh(const u8* data, u32 size) {
  const auto* mesh = reinterpret_cast<const Mesh3d_Wii*>(data);
  return (gVerts < 0 ? Mesh3d_Check(mesh, size) : Mesh3d_CheckColours(mesh, size, u32(gVerts))) != 0;
}

bool CheckGeometry(const u8* data, u32 size) {
  return Mesh3dData_Check(reinterpret_cast<const Mesh3dData_Wii*>(data), size) != 0;
}

bool CheckTexture(const u8* data, u32 size) { return GL_TexRomFits(reinterpret_cast<const TexRom*>(data), size); }

bool CheckCell(const u8* data, u32 size) {
  return CityGridCell_Check(reinterpret_cast<const CityGridCell*>(data), size) != 0;
}

bool CheckMapCell(const u8* data, u32 size) {
  const char* why = nullptr;
  const bool fits = MapCell_Check(data, size, &why) != 0;
  if (!fits && why) gSaid = why;
  return fits;
}

// Made as the game makes it and let go.
bool CheckShape(const u8* data, u32 size) {
  if (hkpShape* shape = HavokPhysics::CreateShapeFromStream(data, size, nullptr, nullptr)) {
    shape->removeReference();
    return true;
  }
  if (gSaid.empty()) gSaid = "it gives no shape";
  return false;
}

struct KindCheck {
  bool (*check)(const u8* data, u32 size);  // the game's own check of the kind at load
  u32 padding;                              // the boundary the kind's baker pads a record to
  bool holdsId;  // its first word is the identifier it streams as (an instance's, an AI map cell's)
};
// By stream type, a row for each kind data/StreamKinds.h packs: citybake's
// instances and cells, meshbake's meshes and geometry, texbake's textures
// (level bytes are whole 32-byte tiles), aimapbake's cells and shapebake's
// shapes.
constexpr KindCheck kChecks[] = {{CheckInstance, 4, true},  {CheckMesh, 32, false}, {CheckGeometry, 32, false},
                                 {CheckTexture, 32, false}, {CheckCell, 4, false},  {CheckMapCell, 4, true},
                                 {CheckShape, 4, false}};
static_assert(std::size(kChecks) == size_t(RECORDCHECK_KINDS), "a check for each kind the worlds pack");

// The game's load-time check of the kind on the first size bytes of a record
// copied to an aligned buffer, as a loaded record lies.
bool GameCheck(int kind, const u8* data, u32 size, std::string* why) {
  const bool fits = kChecks[kind].check(data, size);
  if (!fits && why) *why = gSaid.empty() ? "its kind's check refuses it" : gSaid;
  return fits;
}

// Marks of the kind the game's check leaves open, as every baker writes
// them: a texture has a picture (its sides not 0), a lit mesh names its
// lights (its colour sets' length hangs on them), and a geometry's format
// word holds only the bits the renderer reads (its arrays, translucency,
// lighting), not another header's first word. Checked on a record whose
// header is whole.
bool KindMarks(int kind, const u8* data, std::string* why) {
  char said[96];
  if (kind == 3) {
    const auto* tex = reinterpret_cast<const TexRom*>(data);
    if (tex->width != 0 && tex->height != 0) return true;
    std::snprintf(said, sizeof said, "its sides are %u x %u: it holds no picture", unsigned(tex->width),
                  unsigned(tex->height));
  } else if (kind == 1) {
    const auto* mesh = reinterpret_cast<const Mesh3d_Wii*>(data);
    // 0 is the identifier of no name: the mesh would wait for good.
    if (Word(data + 8) == 0)
      std::snprintf(said, sizeof said, "it names no geometry (its geometry's identifier is 0)");
    else if (!(mesh->flags & MESH3D_EXTLIGHTS) || mesh->numLights > 0)
      return true;
    else
      std::snprintf(said, sizeof said, "its flags say it is lit by external lights, and it names none");
  } else if (kind == 2) {
    const u32 known = 0xF | MESH3D_FMT_TRANSLUCENT | (3u << MESH3D_FMT_LIGHTING_SHIFT);
    const u32 format = reinterpret_cast<const Mesh3dData_Wii*>(data)->format;
    if ((format & ~known) == 0) return true;
    std::snprintf(said, sizeof said, "its format word 0x%08X has bits no geometry's has", format);
  } else {
    return true;
  }
  *why = said;
  return false;
}

bool Quiet(int kind, const u8* data, u32 size, std::string* why) {
  gSaid.clear();
  OS_SetReportHook(Hear);
  const bool fits = GameCheck(kind, data, size, why);
  OS_SetReportHook(nullptr);
  return fits;
}

}  // namespace

const char* RecordCheck_KindName(int kind) {
  return kind >= 0 && kind < RECORDCHECK_KINDS ? kStreamKinds[kind].name : "record";
}

namespace {

bool Read(int kind, const std::string& bytes, std::string* why) {
  if (kind < 0 || kind >= RECORDCHECK_KINDS) return *why = "is of no kind a packer packs", false;
  const std::string whole = std::string("is no ") + kStreamKinds[kind].name + " record whole";
  if (bytes.size() > UINT32_MAX) return *why = whole + ": it is larger than 4 GiB", false;
  const u32 size = u32(bytes.size());
  // Aligned for its words, as a record the game loads is; the buffer is
  // kept from one record to the next.
  static std::vector<u64> aligned;
  if (aligned.size() < size / 8 + 4) aligned.resize(size / 8 + 4);
  auto* data = reinterpret_cast<u8*>(aligned.data());
  std::memcpy(data, bytes.data(), size);
  std::string said;
  if (!Quiet(kind, data, size, &said)) return *why = whole + ": " + said, false;
  if (!KindMarks(kind, data, &said))
    return *why = "is no " + std::string(kStreamKinds[kind].name) + " record: " + said, false;
  // Every check is of parts that fit: a longer prefix fits whenever a shorter
  // one does, so the fewest bytes that pass are found by halving.
  u32 lo = 0, hi = size;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (Quiet(kind, data, mid, nullptr))
      hi = mid;
    else
      lo = mid + 1;
  }
  const u64 padding = kChecks[kind].padding;
  const u64 extent = (u64(lo) + padding - 1) / padding * padding;
  const std::string held = ": its header describes " + std::to_string(extent) + " bytes (padded to " +
                           std::to_string(padding) + "), the file holds " + std::to_string(size);
  if (size < extent) return *why = whole + held + ": it is cut short", false;
  // The bakers write nothing past it: more is a file of another kind whose
  // first bytes happen to pass, or records run together.
  // A lit mesh's colour sets follow its lights, as many bytes as its
  // geometry has vertices: without the geometry, its end is not known.
  const bool setsUnknown =
      kind == 1 && gVerts < 0 && (reinterpret_cast<const Mesh3d_Wii*>(data)->flags & MESH3D_EXTLIGHTS);
  if (size > extent && !setsUnknown)
    return *why = "is no " + std::string(kStreamKinds[kind].name) + " record" + held, false;
  return true;
}

}  // namespace

bool RecordCheck_Read(int kind, const std::string& bytes, std::string* why) {
  gVerts = -1;
  return Read(kind, bytes, why);
}

bool RecordCheck_ReadMesh(const std::string& mesh, const std::string& geometry, std::string* why) {
  gVerts = geometry.size() >= sizeof(Mesh3dData_Wii) ? (u8(geometry[8]) << 8 | u8(geometry[9])) : 0;
  const bool fits = Read(1, mesh, why);
  gVerts = -1;
  return fits;
}

bool RecordCheck_ReadAs(int kind, u32 id, const std::string& bytes, std::string* why) {
  if (!RecordCheck_Read(kind, bytes, why)) return false;
  if (!kChecks[kind].holdsId) return true;
  const u32 held = Word(reinterpret_cast<const u8*>(bytes.data()));
  if (held == id) return true;
  char said[160];
  std::snprintf(said, sizeof said, "is no %s record 0x%08X: the identifier it holds is 0x%08X", kStreamKinds[kind].name,
                unsigned(id), unsigned(held));
  *why = said;
  return false;
}
