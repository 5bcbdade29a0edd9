// Whole records of each stream type as their bakers make them, told apart by
// a variant number (their sizes and bytes differ): what a packer is handed.
#pragma once
#include <string>
#include <vector>

#include "sdk/Types.h"
#include "tools/kit/AiMapBake.h"
#include "tools/kit/CityBake.h"
#include "tools/kit/MeshBake.h"
#include "tools/kit/ShapeBake.h"
#include "tools/kit/TexBake.h"

inline std::string BakedRecordText(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Of stream type 0 (a placed instance) to 6 (a collision shape).
inline std::string BakedRecord(int type, u32 variant) {
  const std::string n = std::to_string(variant);
  switch (type) {
    case 0:
    case 4: {
      // An instance with a mesh entry from the second variant on; a cell
      // listing as many instances as the variant says.
      CityBakeDesc city;
      std::string source = "instance i" + n + " 4" + (variant ? " mesh m" + n : "") + " at " + n + " 0 0\n";
      source += "cell c" + n + "\nplane 1 0 0 " + n + "\n";
      for (u32 i = 0; i < variant; ++i) source += "load instances x" + std::to_string(i) + "\n";
      std::string error;
      if (!CityBake_Parse(source, &city, &error)) return error;
      const CityBakeOut out = CityBake_Records(city);
      const auto& records = type == 0 ? out.instances : out.cells;
      return BakedRecordText(records.begin()->second);
    }
    case 1:
      return BakedRecordText(MeshBake_Instance(0x100 + variant, {}, {}));
    case 2: {
      // A fan of variant + 1 triangles.
      MeshBakeDesc desc;
      std::string obj = "v 0 0 0\nv 1 0 0\n", error;
      for (u32 i = 0; i <= variant; ++i) obj += "v 1 " + std::to_string(i + 1) + " 0\n";
      for (u32 i = 0; i <= variant; ++i) obj += "f 1 " + std::to_string(i + 2) + " " + std::to_string(i + 3) + "\n";
      if (!MeshBake_ParseObj(obj, "", &desc, &error)) return error;
      return BakedRecordText(MeshBake_Geometry(desc));
    }
    case 3: {
      u32 gx = 0;
      TexBake_Format(variant % 2 ? "rgb5a3" : "rgba8", &gx);
      const u32 side = 4 << (variant % 3);
      const std::vector<u8> rgba(side * side * 4, u8(40 * variant + 7));
      return BakedRecordText(TexBake_Record(gx, rgba.data(), side, side));
    }
    case 5: {
      AiMapBakeCell cell;
      cell.id = 0x10000 * (variant + 1);
      for (int k = 0; k < 3; ++k) cell.max[k] = f32(variant + 1);
      for (u32 i = 0; i < variant; ++i) cell.neighbours.push_back(0x10000 * (variant + 2 + i));
      return BakedRecordText(AiMapBake_Cell(cell));
    }
    case 6: {
      const f32 s = f32(variant + 1);
      std::vector<V_t> points = {{0, 0, 0}, {s, 0, 0}, {0, s, 0}, {0, 0, s}};
      for (u32 i = 0; i < variant; ++i) points.push_back({s, s, f32(i) * 0.1f});
      return BakedRecordText(ShapeBake_Hull(points));
    }
    default:
      return "";
  }
}
