// A whole figure on the character rig: a skeleton of 40 bones (spine, head,
// arms with fingers, legs, ears, a ponytail and a tail) and a skinned mesh of
// 2,808 vertices, a tube around every bone, baked with the tools; a one-second
// walk; a camera card for its billboard level; and the camera and depth state
// and lights to draw it in perspective.
#pragma once
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "render/GL.h"
#include "render/GLLighting.h"
#include "render/Mesh3dData.h"
#include "tests/anim/CharacterRig.h"

struct FigureBone {
  const char* type;
  int parent;
  V_t pos;     // from the parent, unrotated
  f32 radius;  // of the tube from the parent's joint to this one
};

// Parents come before their children.
inline const std::array<FigureBone, 40> kFigureBones = {{
    {"root", -1, {0, 0, 0}, 0},
    {"pelvis", 0, {0, 1, 0}, 0},
    {"spine", 1, {0, 0.15f, 0}, 0.14f},
    {"spine1", 2, {0, 0.15f, 0}, 0.15f},
    {"spine2", 3, {0, 0.15f, 0}, 0.16f},
    {"neck", 4, {0, 0.15f, 0}, 0.16f},
    {"head", 5, {0, 0.08f, 0}, 0.05f},
    {"l clavicle", 4, {0.08f, 0.12f, 0}, 0.05f},
    {"l upperarm", 7, {0.14f, 0, 0}, 0.05f},
    {"l forearm", 8, {0, -0.28f, 0}, 0.05f},
    {"l hand", 9, {0, -0.25f, 0}, 0.04f},
    {"l finger0", 10, {0.03f, -0.07f, 0.02f}, 0.03f},
    {"l finger1", 10, {0.015f, -0.08f, 0}, 0.03f},
    {"l finger2", 10, {0, -0.08f, 0}, 0.03f},
    {"l finger3", 10, {-0.015f, -0.08f, 0}, 0.03f},
    {"l finger4", 10, {-0.03f, -0.07f, 0}, 0.03f},
    {"r clavicle", 4, {-0.08f, 0.12f, 0}, 0.05f},
    {"r upperarm", 16, {-0.14f, 0, 0}, 0.05f},
    {"r forearm", 17, {0, -0.28f, 0}, 0.05f},
    {"r hand", 18, {0, -0.25f, 0}, 0.04f},
    {"r finger0", 19, {-0.03f, -0.07f, 0.02f}, 0.03f},
    {"r finger1", 19, {-0.015f, -0.08f, 0}, 0.03f},
    {"r finger2", 19, {0, -0.08f, 0}, 0.03f},
    {"r finger3", 19, {0.015f, -0.08f, 0}, 0.03f},
    {"r finger4", 19, {0.03f, -0.07f, 0}, 0.03f},
    {"l thigh", 1, {0.1f, 0, 0}, 0.08f},
    {"l calf", 25, {0, -0.45f, 0}, 0.07f},
    {"l foot", 26, {0, -0.45f, 0}, 0.06f},
    {"l toe0", 27, {0, -0.04f, 0.14f}, 0.04f},
    {"r thigh", 1, {-0.1f, 0, 0}, 0.08f},
    {"r calf", 29, {0, -0.45f, 0}, 0.07f},
    {"r foot", 30, {0, -0.45f, 0}, 0.06f},
    {"r toe0", 31, {0, -0.04f, 0.14f}, 0.04f},
    {"ponytail1", 6, {0, 0.12f, -0.1f}, 0.04f},
    {"ponytail11", 33, {0, -0.12f, -0.04f}, 0.035f},
    {"ponytail12", 34, {0, -0.12f, 0}, 0.03f},
    {"l ear", 6, {0.1f, 0.08f, 0}, 0.03f},
    {"r ear", 6, {-0.1f, 0.08f, 0}, 0.03f},
    {"tail", 1, {0, 0, -0.1f}, 0.03f},
    {"tail1", 38, {0, -0.1f, -0.12f}, 0.025f},
}};

// The walk's swing, in turns of a bone about x at the quarters of its second.
struct FigureSwing {
  const char* bone;
  f32 degrees[5];
};
inline const FigureSwing kFigureWalk[] = {
    {"l thigh", {-30, 0, 30, 0, -30}},
    {"r thigh", {30, 0, -30, 0, 30}},
    {"l calf", {10, 30, 10, 40, 10}},
    {"r calf", {10, 40, 10, 30, 10}},
    {"l upperarm", {25, 0, -25, 0, 25}},
    {"r upperarm", {-25, 0, 25, 0, -25}},
    {"l forearm", {-30, -15, -5, -15, -30}},
    {"r forearm", {-5, -15, -30, -15, -5}},
    {"spine", {0, 4, 0, 4, 0}},
};

inline std::string FigureSkeletonXml() {
  std::string x = "<animbake>\n  <skeleton name=\"figure_lod0\">\n";
  char line[160];
  for (const FigureBone& b : kFigureBones) {
    std::snprintf(line, sizeof line, "    <bone type=\"%s\" parent=\"%d\" pos=\"%g %g %g\"/>\n", b.type, b.parent,
                  double(b.pos.x), double(b.pos.y), double(b.pos.z));
    x += line;
  }
  x += "  </skeleton>\n  <skelanim name=\"figure_walk\">\n";
  for (const FigureSwing& s : kFigureWalk) x += std::string("    <slot bone=\"") + s.bone + "\"/>\n";
  int slot = 0;
  for (const FigureSwing& s : kFigureWalk) {
    std::snprintf(line, sizeof line, "    <track slot=\"%d\" role=\"rot\" key=\"linq\" loop=\"yes\">", slot++);
    x += line;
    for (int k = 0; k < 5; ++k) {
      const double half = double(s.degrees[k]) * M_PI / 360.0;
      std::snprintf(line, sizeof line, "<key time=\"%d\" q=\"%.6f 0 0 %.6f\"/>", 1200 * k, std::sin(half),
                    std::cos(half));
      x += line;
    }
    x += "</track>\n";
  }
  return x + "  </skelanim>\n</animbake>\n";
}

// Where each bone's joint is at the bind pose.
inline std::vector<V_t> FigureJoints() {
  std::vector<V_t> at;
  for (const FigureBone& b : kFigureBones) {
    const V_t base = b.parent < 0 ? V_t{0, 0, 0} : at[size_t(b.parent)];
    at.push_back(V_t{base.x + b.pos.x, base.y + b.pos.y, base.z + b.pos.z});
  }
  return at;
}

// A tube of 12 sides and 6 rings from each bone's parent joint to its own,
// on the parent bone, and one up from the head for the skull: 39 tubes. The
// texture wraps once around and once along each.
inline MeshBakeDesc FigureMesh(u32 texture) {
  constexpr int kSides = 12, kRings = 6;
  const std::vector<V_t> joints = FigureJoints();
  struct Tube {
    V_t from, to;
    f32 radius;
    u8 bone;
  };
  std::vector<Tube> tubes;
  for (size_t i = 2; i < kFigureBones.size(); ++i) {
    const int p = kFigureBones[i].parent;
    tubes.push_back({joints[size_t(p)], joints[i], kFigureBones[i].radius, u8(p)});
  }
  const V_t head = joints[6];
  tubes.push_back({head, V_t{head.x, head.y + 0.24f, head.z}, 0.11f, 6});

  MeshBakeDesc d;
  MeshBakeGroup g;
  g.textures = {texture};
  for (const Tube& t : tubes) {
    V_t w{t.to.x - t.from.x, t.to.y - t.from.y, t.to.z - t.from.z};
    const f32 len = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    w = V_t{w.x / len, w.y / len, w.z / len};
    // u and v across the tube with u x v = w, so that the triangles below
    // wind counter-clockwise seen from outside.
    const V_t helper = std::fabs(w.y) < 0.9f ? V_t{0, 1, 0} : V_t{1, 0, 0};
    V_t u{w.y * helper.z - w.z * helper.y, w.z * helper.x - w.x * helper.z, w.x * helper.y - w.y * helper.x};
    const f32 ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    u = V_t{u.x / ul, u.y / ul, u.z / ul};
    const V_t v{w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
    const u16 first = u16(d.positions.size());
    for (int r = 0; r < kRings; ++r) {
      const f32 along = f32(r) / (kRings - 1);
      for (int s = 0; s < kSides; ++s) {
        const f32 a = 2.0f * f32(M_PI) * f32(s) / kSides;
        const V_t n{std::cos(a) * u.x + std::sin(a) * v.x, std::cos(a) * u.y + std::sin(a) * v.y,
                    std::cos(a) * u.z + std::sin(a) * v.z};
        d.positions.push_back(V_t{t.from.x + (t.to.x - t.from.x) * along + t.radius * n.x,
                                  t.from.y + (t.to.y - t.from.y) * along + t.radius * n.y,
                                  t.from.z + (t.to.z - t.from.z) * along + t.radius * n.z});
        d.normals.push_back(n);
        d.texCoords.push_back({f32(s) / kSides, along});
        d.bones.push_back(t.bone);
      }
    }
    auto at = [&](int r, int s) {
      const u16 i = u16(first + r * kSides + (s % kSides));
      return MeshBakeCorner{i, i, i};
    };
    for (int r = 0; r + 1 < kRings; ++r)
      for (int s = 0; s < kSides; ++s) {
        g.triangles.push_back({at(r, s), at(r, s + 1), at(r + 1, s)});
        g.triangles.push_back({at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
      }
  }
  d.groups.push_back(g);
  return d;
}

// The card of the billboard level: a quad one wide and two high standing on
// the body's origin, facing +z.
inline MeshBakeDesc FigureCard(u32 texture) {
  MeshBakeDesc d;
  d.positions = {V_t{-0.5f, 0, 0}, V_t{0.5f, 0, 0}, V_t{0.5f, 2, 0}, V_t{-0.5f, 2, 0}};
  d.texCoords = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  MeshBakeGroup g;
  g.textures = {texture};
  auto c = [](u16 i) { return MeshBakeCorner{i, 0, i}; };
  g.triangles = {{c(0), c(1), c(2)}, {c(0), c(2), c(3)}};
  d.groups.push_back(g);
  return d;
}

// An 8 by 8 RGB565 texture in the graphics processor's 4 by 4 tiles, each
// texel the colour `rows` names: one character a texel, row 0 on top.
inline std::vector<u8> Texture565(const char* const rows[8]) {
  std::vector<u8> b(TEXROM_HEADER_SIZE + 128, 0);
  b[0] = 0x01;  // 16 bits a texel (bits 20-27), layout class 0: RGB565
  b[7] = 8, b[9] = 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      u16 c = 0;
      switch (rows[y][x]) {
        case 'r':
          c = 0xF800 | (0x10 << 5) | 0x08;
          break;
        case 'y':
          c = 0xFFE0 & ~0x001F;
          break;
        case 'b':
          c = (0x08 << 11) | (0x20 << 5) | 0x1F;
          break;
        case 's':
          c = (0x1E << 11) | (0x30 << 5) | 0x14;
          break;  // skin
        case 'g':
          c = (0x04 << 11) | (0x30 << 5) | 0x08;
          break;
        case 'w':
          c = 0xFFFF;
          break;
        default:
          c = (0x06 << 11) | (0x0C << 5) | 0x06;
          break;  // dark grey
      }
      const size_t at = TEXROM_HEADER_SIZE + size_t((y / 4) * 2 + x / 4) * 32 + size_t((y % 4) * 4 + x % 4) * 2;
      b[at] = u8(c >> 8), b[at + 1] = u8(c);
    }
  return b;
}

inline const char* const kFigureSkin[8] = {"rrrryyyy", "rrrryyyy", "rrrryyyy", "rrrryyyy",
                                           "yyyyrrrr", "yyyyrrrr", "yyyyrrrr", "yyyyrrrr"};
inline const char* const kFigureCardImage[8] = {"bbbssbbb", "bbbssbbb", "bbrrrrbb", "bsrrrrsb",
                                                "bsrrrrsb", "bbggggbb", "bbgbbgbb", "bbgbbgbb"};

inline const char* const kFigureDescriptors = R"(<descriptors>
  <character name="figure" mesh="figure" skeleton="figure" uselod="yes">
    <skin name="figure_skin" billboard="figure_card"/>
  </character>
  <animtable name="figuremoves"><set move="walkfwd" anim="figure_walk"/></animtable>
</descriptors>)";

class FigureRig : public CharacterRig {
 protected:
  void SetUp() override {
    CharacterRig::SetUp();
    const MeshBakeDesc body = FigureMesh(Id("figure_skin"));
    files[1][Id("figure_lod0")] = MeshBake_Instance(Id("figure_geo"), {}, {});
    std::vector<u8> geometry = MeshBake_Geometry(body);
    // Unlit: the normals are skinned but light nothing.
    geometry[1] &= u8(~(3u << (MESH3D_FMT_LIGHTING_SHIFT - 16)));
    files[2][Id("figure_geo")] = geometry;
    files[1][Id("figure_lod3")] = MeshBake_Instance(Id("figure_card_geo"), {}, {});
    files[2][Id("figure_card_geo")] = MeshBake_Geometry(FigureCard(Id("figure_card")));
    files[3][Id("figure_skin")] = Texture565(kFigureSkin);
    files[3][Id("figure_card")] = Texture565(kFigureCardImage);

    const std::string xml = FigureSkeletonXml();
    std::vector<unsigned char> skeleton;
    std::string error;
    ASSERT_TRUE(AnimBake_FromXML(xml.c_str(), int(xml.size()), &skeleton, &error)) << error;
    disc.Add("global/figure.wii", std::string(skeleton.begin(), skeleton.end()));
    const ImageBuilder skins = Bake_Vaps({{DSKIND_SKIN4ROM, {{Id("figure_lod0"), MeshBake_Skin(body)}}}});
    disc.Add("global/figureskin.wii", std::string(skins.Vector().begin(), skins.Vector().end()));
    moreDescriptors = kFigureDescriptors;
    moreDatasets = {"global/figure", "global/figureskin"};
  }

  // A camera at the origin looking down -z through a 640 by 480 view, the
  // depth buffer cleared.
  static void Camera() {
    Elmvar_CamToWorldMtx = Mtx_t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.4f, 0.4f, -0.3f, 0.3f, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Skinned meshes are always lit: a grey ambient and a white light far
    // above, to the left and behind the camera, its distance attenuation
    // about 1 at the figure.
    const f32 ambient[4] = {0.2f, 0.2f, 0.25f, 1}, colour[4] = {0.7f, 0.7f, 0.65f, 1};
    const f32 from[4] = {-50, 80, 100, 1}, k[3] = {0, 1, 0};
    glLightModelfv(0, ambient);
    wiiglSetAttenuationNumerator(135);
    for (u32 i = 0; i < 3; ++i) glLightfv(0, 6 + i, &k[i]);
    glLightfv(0, 3, from);
    glLightfv(0, 1, colour);
    wiiglEnableLight(0);
  }
  // The body turned `degrees` about y and standing at `at`.
  static Mtx_t Body(f32 degrees, V_t at) {
    const f32 a = degrees * f32(M_PI) / 180.0f, c = std::cos(a), s = std::sin(a);
    return Mtx_t{{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, at.x, at.y, at.z, 1}};
  }
};
