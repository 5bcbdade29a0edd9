/*
 * Turns the XML source of AI map cells into the binary records the game loads. The parser walks
 * the rows, checks each value against what the record's fields can hold, and fills plain cell
 * structures. References between sectors are checked in two later passes, one when a cell closes
 * and one when the source ends, since they may point forward. The baking half then works out
 * planes, spheres and portal slots and writes them in a fixed order. It indexes by reference and
 * narrows counts without checking, so it relies on cells that passed the parse or keep the same
 * limits.
 */
#include "tools/kit/AiMapBake.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ai/map/MapCell.h"
#include "tools/kit/CityBake.h"
#include "tools/kit/ImageBuilder.h"
#include "tools/kit/StreamBake.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/XmlSourceReader.h"

namespace {

enum : u32 {
  K_CELL = 1,
  K_CELL_END,
  K_NEIGHBOUR,
  K_EXTERNAL,
  K_SECTOR,
  K_SECTOR_END,
  K_CORNER,
  K_JUMP,
  K_PORTAL,
};

// The entry with the null name closes the table and has to stay last; a new element goes before
// it.
const XMLKeyword kKeywords[] = {
    {K_CELL, "cell"},     {K_CELL_END, "/cell"},      {K_NEIGHBOUR, "neighbour"}, {K_EXTERNAL, "external"},
    {K_SECTOR, "sector"}, {K_SECTOR_END, "/sector"},  {K_CORNER, "corner"},       {K_JUMP, "jump"},
    {K_PORTAL, "portal"}, {XML_KEYWORD_END, nullptr},
};

constexpr u32 kLocal = 0x10000u;  // references below are sectors of the cell
constexpr u32 kMostCell = 0x7FFF0000u;

// Fills one cell at a time and appends it to the result, noting source lines beside the data so
// that a late check can still name the right row.
class Parser : public XmlSourceReader {
 public:
  explicit Parser(const std::string& text) : XmlSourceReader(text.data(), int(text.size()), kKeywords, "aimap") {}

  bool Run(AiMapBakeDesc* out, std::string* error) {
    while (!xml_->atEnd && error_.empty()) {
      NextRow();
      if (!xml_->declaration && xml_->keyword == K_CELL) Cell(out);
    }
    Finish();
    if (error_.empty() && out->cells.empty()) error_ = "holds no cell";
    // Waits until every cell is read, because a reference may name a cell that stands further down
    // in the source.
    if (error_.empty()) CheckWholeIds(*out);
    if (error_.empty()) return true;
    *error = error_;
    return false;
  }

 private:
  // A cell's id, as a cell or a neighbour names one.
  bool CellId(const char* key, u32* id) {
    if (!U32(key, id, kLocal, kMostCell, true)) return false;
    // The low 16 bits of a whole sector id carry the sector's index, so a cell's own id must leave
    // them clear: 0x10000 passes, 0x10004 is refused.
    return (*id & 0xFFFF) == 0 ||
           Fail(Field(key) + " is " + std::to_string(*id) + ", not a multiple of 0x10000 (a cell's id)");
  }
  // Compares exactly, with no tolerance, so doors that differ in the last bit of a coordinate
  // count as two.
  static bool Same(const f32* a, const f32* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
  // An identifier a cell lists once.
  void Once(const char* what, u32 id, std::map<u32, u32>* lines) {
    // After an earlier failure the id may still be the caller's default 0, which must not be
    // entered as if the source gave it.
    if (!error_.empty()) return;
    // On a repeat, emplace leaves the first entry alone, so the message can name the line where
    // the id first stood.
    const auto [first, fresh] = lines->emplace(id, xml_->rowLine);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    if (!fresh) Fail(std::string(what) + " " + text + " is given on line " + std::to_string(first->second) + " too");
  }
  // Sector references apart by blanks.
  std::vector<u32> References(const char* key) {
    std::string value, why;
    if (!Value(key, &value)) Fail(Field(key) + " is missing");
    std::vector<u32> out;
    std::istringstream in(value);
    for (std::string w; in >> w;) {
      u32 ref = 0;
      if (!ToolNumber_U32(w, &ref, &why)) Fail(Field(key) + " " + why);
      // A word that fails to parse still adds a 0; the recorded error is what rejects the source.
      // A blank value gives an empty list, which the jump's count check refuses.
      out.push_back(ref);
    }
    return out;
  }
  // The game refuses a cell with a place past the map's reach.
  void InReach(const char* key, const f32* v, int n) {
    for (int i = 0; i < n; ++i)
      if (std::fabs(v[i]) > MAPCELL_REACH) {
        Fail(Field(key) + " lies past the map's reach (" + std::to_string(int(MAPCELL_REACH)) + " on each axis)");
        return;
      }
  }
  void Cell(AiMapBakeDesc* out) {
    AiMapBakeCell cell;
    // Kept now, since reading the cell's children moves rowLine on.
    const u32 line = xml_->rowLine;
    CellId("id", &cell.id);
    F32s("min", cell.min, 3, true);
    F32s("max", cell.max, 3, true);
    InReach("min", cell.min, 3);
    InReach("max", cell.max, 3);
    for (int k = 0; k < 3; ++k)
      if (cell.min[k] > cell.max[k]) Fail("a cell's min lies above its max");
    if (error_.empty()) {
      const auto [first, fresh] = cellLines_.emplace(cell.id, line);
      char id[16];
      std::snprintf(id, sizeof id, "0x%x", cell.id);
      if (!fresh) Fail(std::string("cell id ") + id + " is given on line " + std::to_string(first->second) + " too");
    }
    lines_.clear();
    // These two live for one cell: a cell may not repeat a neighbour or an external, but different
    // cells may list the same one.
    std::map<u32, u32> neighbourLines, externalLines;
    Rows(K_CELL_END, [&](u32 k) {
      if (k == K_NEIGHBOUR) {
        u32 id = 0;
        CellId("id", &id);
        Once("neighbour", id, &neighbourLines);
        cell.neighbours.push_back(id);
      } else if (k == K_EXTERNAL) {
        u32 id = 0;
        U32("id", &id, kLocal, UINT32_MAX, true);
        Once("external", id, &externalLines);
        wholeIds_.push_back({id, xml_->rowLine});
        cell.externals.push_back(id);
      } else if (k == K_SECTOR) {
        Sector(&cell);
      } else if (k == K_JUMP) {
        // A jump shares the sector list and takes the next index: after two sectors it is number
        // 2, and portals can refer to it by that.
        AiMapBakeSector s;
        s.type = 1;
        s.links = References("link");
        s.hasCentre = Has("centre");
        F32s("centre", s.centre, 3);
        F32("radius", &s.radius);
        InReach("centre", s.centre, 3);
        if (s.radius < 0) Fail(Field("radius") + " is negative");
        if (s.radius > 4 * MAPCELL_REACH) Fail(Field("radius") + " lies past four times the map's reach");
        // The link count is baked into a single byte, hence 255.
        if (s.links.empty() || s.links.size() > 255) Fail("a jump links 1 to 255 sectors");
        lines_.push_back(xml_->rowLine);
        cell.sectors.push_back(s);
      } else if (k == K_PORTAL) {
        AiMapBakePortal p;
        // Both ends accept the full range here; that a must be a sector of this cell is settled in
        // CheckReferences, once the sector count is known.
        U32("a", &p.a, 0, UINT32_MAX, true);
        U32("b", &p.b, 0, UINT32_MAX, true);
        F32s("from", p.from, 3, true);
        F32s("to", p.to, 3, true);
        InReach("from", p.from, 3);
        InReach("to", p.to, 3);
        Flag("closed", &p.closed);
        Value("name", &p.name);
        // Two doors between two sectors are two ways through; one door given
        // twice is one way the path finder weighs twice.
        for (size_t i = 0; i < cell.portals.size() && error_.empty(); ++i) {
          const AiMapBakePortal& q = cell.portals[i];
          // Direction does not matter for the sectors or for the end points: 0 to 1 from P to Q is
          // the same door as 1 to 0 from Q to P.
          const bool pair = (q.a == p.a && q.b == p.b) || (q.a == p.b && q.b == p.a);
          if (pair && ((Same(q.from, p.from) && Same(q.to, p.to)) || (Same(q.from, p.to) && Same(q.to, p.from))))
            Fail("the portal between " + std::to_string(p.a) + " and " + std::to_string(p.b) + " is given on line " +
                 std::to_string(portalLines_[i]) + " too");
        }
        portalLines_.push_back(xml_->rowLine);
        cell.portals.push_back(p);
      } else {
        Fail("unknown element <" + std::string(xml_->tag) + "> in a cell");
      }
    });
    CheckReferences(cell, line);
    out->cells.push_back(cell);
  }

  void Sector(AiMapBakeCell* cell) {
    AiMapBakeSector s;
    const u32 line = xml_->rowLine;
    const std::string type = Has("type") ? Text("type") : "walk";
    s.type = type == "blocked" ? 2 : 0;
    if (type != "walk" && type != "blocked")
      Fail(Field("type") + (type.empty() ? " is empty" : " is \"" + type + "\", not walk or blocked"));
    F32("floor", &s.floor, true);
    F32("ceiling", &s.ceiling, true);
    InReach("floor", &s.floor, 1);
    InReach("ceiling", &s.ceiling, 1);
    // Written as a negation so that equal heights are refused along with reversed ones; a sector
    // needs some height.
    if (error_.empty() && !(s.ceiling > s.floor)) Fail("a sector's ceiling lies above its floor");
    std::vector<u32> cornerLines;
    Rows(K_SECTOR_END, [&](u32 k) {
      if (k != K_CORNER) {
        Fail("a sector holds corners");
        return;
      }
      std::pair<f32, f32> corner;
      F32("x", &corner.first, true);
      F32("z", &corner.second, true);
      InReach("x", &corner.first, 1);
      InReach("z", &corner.second, 1);
      // A corner given twice folds the sector's outline on itself: its hull
      // is not the floor the source draws.
      for (size_t i = 0; i < s.corners.size() && error_.empty(); ++i)
        if (s.corners[i] == corner)
          Fail("the corner " + Text("x") + " " + Text("z") + " is given on line " + std::to_string(cornerLines[i]) +
               " too");
      cornerLines.push_back(xml_->rowLine);
      s.corners.push_back(corner);
    });
    // The floor and the ceiling add two planes to one per edge, so 253 corners make 255 planes,
    // the most the record's count byte holds. The saved line is passed because rowLine has moved
    // past the corners.
    if (s.corners.size() < 3 || s.corners.size() > 253) Fail("a sector has 3 to 253 corners", line);
    lines_.push_back(line);
    cell->sectors.push_back(s);
  }

  // A jump's and a portal's references are checked once the cell's sectors
  // are all known, each refusal at the line that names it.
  void CheckReferences(const AiMapBakeCell& cell, u32 cellLine) {
    const size_t n = cell.sectors.size();
    // With 3 sectors, reference 2 passes and 3 fails. From 0x10000 on a reference is a whole id,
    // which fails only where the sector must belong to this cell; CheckWholeIds looks at the
    // others.
    auto local = [&](u32 ref, bool mustBeLocal, u32 line) {
      if (ref < kLocal ? ref >= n : mustBeLocal)
        Fail("sector reference " + std::to_string(ref) + " names no sector" +
                 (mustBeLocal && ref >= kLocal ? " of this cell" : ""),
             line);
    };
    auto whole = [&](u32 ref, u32 line) {
      if (ref >= kLocal) wholeIds_.push_back({ref, line});
    };
    // Counts slots the way AiMapBake_Cell hands them out, one for each end in this cell, because
    // that total also goes into one byte. The bounds tests below keep an already refused reference
    // from indexing past the array.
    std::vector<u32> slots(n, 0);
    for (size_t i = 0; i < n; ++i)
      for (u32 l : cell.sectors[i].links) local(l, false, lines_[i]), whole(l, lines_[i]);
    for (size_t i = 0; i < cell.portals.size(); ++i) {
      const AiMapBakePortal& p = cell.portals[i];
      local(p.a, true, portalLines_[i]);
      local(p.b, false, portalLines_[i]);
      whole(p.b, portalLines_[i]);
      if (p.a < n) ++slots[p.a];
      if (p.b < n) ++slots[p.b];
    }
    for (size_t i = 0; i < n; ++i)
      if (slots[i] > 255) Fail("a sector has more than 255 portals", lines_[i]);
    // Sector records store portal indices in 16 bits.
    if (cell.portals.size() > 0xFFFF) Fail("more than 65,535 portals", cellLine);
    portalLines_.clear();
  }

  // A whole sector id names the sector of its cell that the game finds when
  // it holds that cell; a cell of this source is the one the game finds
  // under its id, so a sector it lacks is named by nothing. A cell the source
  // does not hold may come from another source of the world: the stream tool
  // resolves those against the world it packs.
  void CheckWholeIds(const AiMapBakeDesc& desc) {
    // A cell that holds 3 sectors takes indices 0 to 2, so index 3 is refused. If no cell of the
    // source has the id, the reference passes here.
    for (const auto& [ref, line] : wholeIds_) {
      const u32 cellId = ref & MAPAREA_CELL_MASK, index = ref & MAPAREA_INDEX_MASK;
      char text[48];
      std::snprintf(text, sizeof text, "sector reference 0x%x names no sector: ", ref);
      if (cellId == 0) {
        Fail(text + std::string("no cell's id is 0"), line);
        return;
      }
      for (const AiMapBakeCell& cell : desc.cells)
        if (cell.id == cellId && index >= cell.sectors.size()) {
          char held[48];
          std::snprintf(held, sizeof held, "the cell 0x%x holds %zu", cellId, cell.sectors.size());
          Fail(text + std::string(held), line);
          return;
        }
    }
  }

  // This list and portalLines_ run index for index with the current cell's sectors and portals and
  // are emptied for each cell, so every push to one needs its partner. cellLines_ and wholeIds_
  // grow over the whole source.
  std::vector<u32> lines_;                     // where each sector of the cell stands
  std::map<u32, u32> cellLines_;               // where each cell stands, by id
  std::vector<u32> portalLines_;               // and each portal
  std::vector<std::pair<u32, u32>> wholeIds_;  // {sector id, line} of each whole reference
};

// Geometry of a hull sector: its planes, centre and radius.
struct Hull {
  // Each plane is {nx, ny, nz, d} with the normal pointing outward; a point p is inside when n·p
  // <= d for all of them. Floor 0 and ceiling 4 give -y <= 0 and y <= 4.
  std::vector<std::array<f32, 4>> planes;
  f32 centre[3] = {};
  f32 radius = 0;
};

// Needs at least one corner, as the centre is the plain mean of the corners and divides by their
// number.
Hull HullOf(const AiMapBakeSector& s) {
  Hull h;
  f32 cx = 0, cz = 0;
  for (const auto& [x, z] : s.corners) cx += x, cz += z;
  cx /= f32(s.corners.size());
  cz /= f32(s.corners.size());
  h.centre[0] = cx, h.centre[1] = 0.5f * (s.floor + s.ceiling), h.centre[2] = cz;
  h.planes.push_back({0, -1, 0, -s.floor});
  h.planes.push_back({0, 1, 0, s.ceiling});
  for (size_t i = 0; i < s.corners.size(); ++i) {
    const auto& [x0, z0] = s.corners[i];
    const auto& [x1, z1] = s.corners[(i + 1) % s.corners.size()];
    // In double, so that a short edge's normal comes out of unit length.
    const double ex = double(z1) - z0, ez = -(double(x1) - x0);
    const double len = std::sqrt(ex * ex + ez * ez);
    // An edge of no length has no normal and would divide by zero. Skipping it is why the plane
    // count is taken from the list and not from the corners.
    if (len == 0) continue;
    f32 nx = f32(ex / len), nz = f32(ez / len);
    // Flips a normal that points at the centre, so either winding works. The edge (0,0) to (4,0)
    // gives (0,-1); with the centre at z = 2 the product is -2, so it stays.
    if (nx * (cx - x0) + nz * (cz - z0) > 0) nx = -nx, nz = -nz;
    h.planes.push_back({nx, 0, nz, nx * x0 + nz * z0});
  }
  const f32 half = 0.5f * (s.ceiling - s.floor);
  // The sphere reaches the farthest corner at floor or ceiling height: a 4 by 4 square that is 4
  // high gives sqrt(4 + 4 + 4), about 3.46.
  for (const auto& [x, z] : s.corners)
    h.radius = std::max(h.radius, std::sqrt((x - cx) * (x - cx) + (z - cz) * (z - cz) + half * half));
  return h;
}

}  // namespace

bool AiMapBake_Parse(const std::string& source, AiMapBakeDesc* out, std::string* error) {
  *out = {};
  return Parser(source).Run(out, error);
}

bool AiMapBake_Load(const std::string& path, AiMapBakeDesc* out, std::string* error) {
  return Tool_LoadSource(path, error, [&](const std::string& source) { return AiMapBake_Parse(source, out, error); });
}

std::vector<u8> AiMapBake_Cell(const AiMapBakeCell& cell) {
  const u32 n = u32(cell.sectors.size());
  // Makes every reference whole before it is written: in cell 0x20000, 3 becomes 0x20003, while
  // 0x30001 stays as it is.
  auto idOf = [&](u32 ref) { return ref < kLocal ? cell.id | ref : ref; };
  // The portal slots of each sector: {sector on the other side, portal index}.
  std::vector<std::vector<std::pair<u32, u16>>> slots(n);
  for (size_t i = 0; i < cell.portals.size(); ++i) {
    const AiMapBakePortal& p = cell.portals[i];
    slots[p.a].push_back({idOf(p.b), u16(i)});
    // A portal into another cell adds a slot on the near side alone, as the far sector is not in
    // this record.
    if (p.b < kLocal) slots[p.b].push_back({idOf(p.a), u16(i)});
  }
  std::vector<Hull> hulls(n);
  // A jump's hull stays zeroed, and the averaging of its centre below starts from that zero.
  for (u32 i = 0; i < n; ++i)
    if (cell.sectors[i].type != 1) hulls[i] = HullOf(cell.sectors[i]);

  ImageBuilder block;
  std::vector<u32> offsets;
  for (u32 i = 0; i < n; ++i) {
    const AiMapBakeSector& s = cell.sectors[i];
    // Counted from the start of the sector block, not of the area or the record.
    offsets.push_back(u32(block.Pos()));
    f32 centre[3] = {hulls[i].centre[0], hulls[i].centre[1], hulls[i].centre[2]};
    f32 radius = hulls[i].radius;
    if (s.type == 1) {
      radius = s.radius;
      if (s.hasCentre) {
        std::memcpy(centre, s.centre, sizeof centre);
      } else {
        u32 local = 0;
        // Linked jumps and sectors of other cells are left out, having no hull here. Local centres
        // at x = 1 and x = 5 give 3; with no local sector the centre stays at the origin, and the
        // division is skipped.
        for (u32 l : s.links)
          if (l < kLocal && cell.sectors[l].type != 1) {
            for (int k = 0; k < 3; ++k) centre[k] += hulls[l].centre[k];
            ++local;
          }
        for (int k = 0; k < 3 && local; ++k) centre[k] /= f32(local);
      }
    }
    const u32 count = s.type == 1 ? u32(s.links.size()) : u32(hulls[i].planes.size());
    // The fixed part takes 36 bytes. Links of 4 bytes or planes of 16 follow, then the slots.
    block.U32(0).F32(centre[0]).F32(centre[1]).F32(centre[2]).F32(radius);
    block.U8(s.type).U8(0).U8(u8(slots[i].size())).U8(u8(count)).U32(0).U32(0).U32(0);
    if (s.type == 1) {
      for (u32 l : s.links) block.U32(idOf(l));
    } else {
      for (const auto& pl : hulls[i].planes) block.F32(pl[0]).F32(pl[1]).F32(pl[2]).F32(pl[3]);
    }
    // Two parallel arrays in the same order: entry k of the first is the sector across, entry k of
    // the second the portal leading there.
    for (const auto& slot : slots[i]) block.U32(slot.first);
    for (const auto& slot : slots[i]) block.U16(slot.second);
    // An odd number of 2-byte portal indices would leave the next sector off a 4-byte boundary.
    // Three corners and one portal make 36 + 80 + 4 + 2 = 122 bytes, padded to 124.
    block.Align(4);
  }

  // Holds pointers into cell.portals, so that subtracting its start below gives back each portal's
  // index.
  std::vector<const AiMapBakePortal*> persistent;
  for (const AiMapBakePortal& p : cell.portals)
    if (!p.name.empty()) persistent.push_back(&p);

  ImageBuilder area;
  // The head is 52 bytes: four counts, then a zero, the sizes of the offset table and the sector
  // block, and 24 zero bytes. The parts after it must keep the order offsets, sectors, externals,
  // portals, named portals.
  area.U32(n).U32(u32(cell.externals.size())).U32(u32(cell.portals.size())).U32(u32(persistent.size()));
  area.U32(0).U32(4 * n).U32(u32(block.Size())).Zeros(24);
  for (u32 off : offsets) area.U32(off);
  area.Bytes(block.Data(), block.Size());
  for (u32 e : cell.externals) area.U32(e);
  for (const AiMapBakePortal& p : cell.portals) {
    for (f32 v : p.from) area.F32(v);
    for (f32 v : p.to) area.F32(v);
    area.U32(p.closed ? 1 : 0);
  }
  // Portals that share a name give several pairs with the same identifier, each with its own
  // index.
  for (const AiMapBakePortal* p : persistent) area.U32(CityBake_Id(p->name)).U32(u32(p - cell.portals.data()));

  ImageBuilder out;
  out.U32(cell.id);
  for (f32 v : cell.min) out.F32(v);
  for (f32 v : cell.max) out.F32(v);
  // A cell without sectors records an area size of 0 and the area is not written at all, its
  // externals included; this test and the one before the final append must agree.
  out.U32(u32(cell.neighbours.size())).U32(0).U32(0).U32(n ? u32(area.Size()) : 0).U32(0);
  // Closes a 64-byte head. Block A, the neighbour ids and the area follow, so with no block A and
  // two neighbours the area starts at byte 72.
  out.U32(u32(cell.blockA.size())).Zeros(12);
  out.Bytes(cell.blockA.data(), cell.blockA.size());
  for (u32 id : cell.neighbours) out.U32(id);
  if (n) out.Bytes(area.Data(), area.Size());
  return out.Vector();
}

std::map<u32, std::vector<u8>> AiMapBake_Records(const AiMapBakeDesc& desc) {
  std::map<u32, std::vector<u8>> out;
  // Keyed by id, so the records come out in ascending order whatever the source's order; a
  // repeated id would replace the earlier record, which the parser rules out.
  for (const AiMapBakeCell& cell : desc.cells) out[cell.id] = AiMapBake_Cell(cell);
  return out;
}

std::string AiMapBake_StreamFile(const AiMapBakeDesc& desc) { return StreamBake_TypeFile(AiMapBake_Records(desc)); }
