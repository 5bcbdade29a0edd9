#include "tools/kit/RecordCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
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

struct Kind {
  const char* name;
  u32 padding;  // the boundary the kind's baker pads a record to
};
// By stream type: citybake's instances and cells, meshbake's meshes and
// geometry, texbake's textures (level bytes are whole 32-byte tiles),
// aimapbake's cells and shapebake's shapes.
constexpr Kind kKinds[RECORDCHECK_KINDS] = {{"placed instance", 4}, {"mesh", 32}, {"geometry", 32},
                                            {"texture", 32},        {"cell", 4},  {"AI map cell", 4},
                                            {"collision shape", 4}};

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

// The game's load-time check of the kind on the first size bytes of a record
// copied to an aligned buffer, as a loaded record lies; the shape is made as
// the game makes it and let go.
bool GameCheck(int kind, const u8* data, u32 size, std::string* why) {
  const char* mapWhy = nullptr;
  bool fits = false;
  switch (kind) {
    case 0:
      fits = RomInstance_Check(reinterpret_cast<const RomInstance*>(data), size) != 0;
      break;
    case 1:
      // With its geometry's vertex count, the colour sets too.
      fits = (gVerts < 0 ? Mesh3d_Check(reinterpret_cast<const Mesh3d_Wii*>(data), size)
                         : Mesh3d_CheckColours(reinterpret_cast<const Mesh3d_Wii*>(data), size, u32(gVerts))) != 0;
      break;
    case 2:
      fits = Mesh3dData_Check(reinterpret_cast<const Mesh3dData_Wii*>(data), size) != 0;
      break;
    case 3:
      fits = GL_TexRomFits(reinterpret_cast<const TexRom*>(data), size);
      break;
    case 4:
      fits = CityGridCell_Check(reinterpret_cast<const CityGridCell*>(data), size) != 0;
      break;
    case 5:
      fits = MapCell_Check(data, size, &mapWhy) != 0;
      if (!fits && mapWhy) gSaid = mapWhy;
      break;
    case 6:
      if (hkpShape* shape = HavokPhysics::CreateShapeFromStream(data, size, nullptr, nullptr)) {
        shape->removeReference();
        fits = true;
      } else if (gSaid.empty()) {
        gSaid = "it gives no shape";
      }
      break;
    default:
      break;
  }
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
    if (!(mesh->flags & MESH3D_EXTLIGHTS) || mesh->numLights > 0) return true;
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
  return kind >= 0 && kind < RECORDCHECK_KINDS ? kKinds[kind].name : "record";
}

namespace {

bool Read(int kind, const std::string& bytes, std::string* why) {
  if (kind < 0 || kind >= RECORDCHECK_KINDS) return *why = "is of no kind a packer packs", false;
  const std::string whole = std::string("is no ") + kKinds[kind].name + " record whole";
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
    return *why = "is no " + std::string(kKinds[kind].name) + " record: " + said, false;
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
  const u64 padding = kKinds[kind].padding;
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
  if (size > extent && !setsUnknown) return *why = "is no " + std::string(kKinds[kind].name) + " record" + held, false;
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
