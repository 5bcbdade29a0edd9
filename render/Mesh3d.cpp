/*
 * Draws a mesh by walking its material groups and its display list together, each group owning the
 * next run of bytes in that one list. The normal path binds the vertex arrays, then sends every
 * visible group through an initialiser, a choice of material by group kind, and a TEV set-up that
 * is skipped when the type matches the last one. Shadow-map passes take a separate path that
 * writes the mesh's identifier as a flat colour. Arrays must be bound before a list is called,
 * because the list only runs against what is bound. The GL state, the konst colours and the
 * current material type are shared between groups, so each path puts back what later drawing
 * relies on.
 */
#include "render/Mesh3d.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/BigEndian.h"
#include "data/StreamDataEntry.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/GLLighting.h"
#include "render/GLMaterial.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/LightMgr.h"
#include "render/Mesh3dData.h"
#include "render/Mesh3dStr.h"
#include "render/ShadowMapMgr.h"
#include "render/wiigl.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

// Indexed by a ROW_ value, then by the texture kind less one. A lit group whose texture loaded as
// kind 1 gets 8, and as kind 2 gets 4.
const u32 vMaterialOptions[4][2] = {{7, 3}, {8, 4}, {9, 5}, {10, 6}};

namespace {

// KIND_ values are compared whole, never bit by bit. TYPE_ bits and SHADOW_FLAG_SPOT are ORed over
// a material number, so material numbers must stay below 128. For example, material 9 with an
// environment map and a spot shadow is 0x100 | 128 | 9 = 0x189.
enum : u32 {
  GEOM_COLOURS = 1,  // the geometry bits of SetupGeometryFormat
  GEOM_NORMALS = 2,
  GEOM_TEXCOORDS = 4,

  KIND_PLAIN = 2,
  KIND_SPECULAR = 6,
  KIND_SPECULAR_MAP = 134,
  KIND_ENV = 18,
  KIND_ENV_SPECULAR = 22,
  KIND_ENV_MASK = 146,
  KIND_ENV_MASK_SPECULAR = 150,

  GROUP_DOUBLE_SIDED = 0x2,
  GROUP_WHITE = 0x4,
  GROUP_NO_DEPTH = 0x10,
  GROUP_OPAQUE = 0x20,
  // The blend modes share bit 0x80, so a mode has to be masked and compared whole: testing for
  // GROUP_BLEND_ADD alone would also match GROUP_BLEND_DARKEN.
  GROUP_BLEND_MASK = 0x1C0,
  GROUP_BLEND_DARKEN = 0xC0,
  GROUP_BLEND_ADD = 0x80,
  GROUP_HIDDEN = 0x8000,

  ROW_UNLIT = 0,
  ROW_LIT = 1,
  ROW_SPECULAR = 2,
  ROW_SPECULAR_MAP = 3,

  TYPE_ENV = 0x100,
  TYPE_ENV_MASK = 0x300,
  TYPE_ENV_SPECULAR = 0x400,
  TYPE_ENV_MASK_SPECULAR = 0x800,
  TYPE_LIT_GREY = 11,  // the lit plain type of meshes without lighting normals

  SHADOW_FLAG_SPOT = 128,
  ID_ALPHA_REF = 16,
};

constexpr f32 kWhite[4] = {1, 1, 1, 1};
// Just short of 1, so that a group without GROUP_OPAQUE fails the test for exactly 1 in
// Mesh3dInitMaterial and is blended.
constexpr f32 kAlmostOpaque = 0.99f;
constexpr f32 kAlphaPassOpaque = 0.988f;

// The negated test also sends NaN to 0. Fractions are cut, not rounded: 0.5 gives 127.
u8 MeshToByte(f32 v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return u8(v * 255.0f);
}

// An entry beyond the group's count gives null, so callers may ask for a slot the group does not
// have.
TextureObject_t* EntryTexture(Mesh3dMaterial* group, u32 entry) {
  if (entry >= group->numTextures) return nullptr;
  return Mesh3dMaterial_Entries(group)[entry].texture.ptr<TextureObject_t>();
}

// Reads the entry's colour word as a big-endian float. The bytes are copied because the word's own
// accessor would convert it as an integer. A missing entry counts as strength 0.
f32 EntryAmount(Mesh3dMaterial* group, u32 entry) {
  if (entry >= group->numTextures) return 0.0f;
  be_f32 amount;
  amount = 0.0f;
  std::memcpy(&amount, &Mesh3dMaterial_Entries(group)[entry].colour, sizeof amount);
  return amount.get();
}

u32 TextureName(const TextureObject_t* t) { return t ? t->name : 0; }

// Of the four values of this two-bit field, only 2 and 3 mean that the normals are meant for
// lighting; a mesh can have normals and still be drawn unlit.
bool HasLightingNormals(const Mesh3dData_Wii* data) {
  const u32 lighting = (data->format.get() >> MESH3D_FMT_LIGHTING_SHIFT) & 3;
  return lighting == 2 || lighting == 3;
}

void SetFog(bool on) {
  if (on)
    glEnable(GL_FOG);
  else
    glDisable(GL_FOG);
}

// Texturing from the group's first entry; the texture kind it loaded as.
int SetupGroupTexture(Mesh3dMaterial* group) {
  TextureObject_t* t = EntryTexture(group, 0);
  // The 0 returned here lies outside the 1 to 2 that SetupAndRenderWiiMaterial accepts, so the
  // group is reported and not drawn.
  if (!t) {
    glDisable(GL_TEXTURE_2D);
    return 0;
  }
  glEnable(GL_TEXTURE_2D);
  return t->Flush();
}

void SetupGroupCulling(const Mesh3dMaterial* group) {
  if (group->flags.get() & GROUP_DOUBLE_SIDED)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
}

// White material colour on channel 1 with the group's specular strength as
// alpha, and specular lighting with its exponent.
void SetupGroupSpecular(Mesh3dMaterial* group) {
  // Entry 1 holds the specular strength, so the kinds that come here keep their further maps from
  // entry 2 on.
  const u8 a = MeshToByte(EntryAmount(group, 1));
  GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, a});
  ENABLE_SPECULAR(f32(group->specularExponent));
}

// Must name exactly the kinds that call SetupGroupSpecular, since it decides whether specular
// lighting is switched off again after the draw.
bool UsesSpecular(u32 kind) {
  return kind == KIND_SPECULAR || kind == KIND_SPECULAR_MAP || kind == KIND_ENV_SPECULAR ||
         kind == KIND_ENV_MASK_SPECULAR;
}

// The spot shadow's identifier comparison, for a mesh that receives shadows
// while spot shadows are being drawn.
u32 SetupSpotShadow(const Mesh3d_Wii* mesh) {
  // Only the first active spot shadow is compared against. The returned bit becomes part of the
  // type, so a shadowed group and an unshadowed one of the same material do not share a TEV
  // set-up.
  if (!LightMgr::spLightMgr || LightMgr::snActiveSpotShadows <= 0 || !LightMgr::sapSpotShadowTexs[0]) return 0;
  if ((mesh->flags.get() & MESH3D_NO_RECEIVE_SHADOW) || !RenderShadowMaps()) return 0;
  SetupIDShadowMapMatrices(LightMgr::sapActiveSpotShadows[0], mesh->renderId);
  return SHADOW_FLAG_SPOT;
}

// Made at the first draw that needs it and then kept on the mesh; null when there is no memory,
// which the caller has to check.
ShadowMapList* ShadowList(Mesh3d_Wii* mesh) {
  ShadowMapList* list = mesh->shadows.get();
  if (list) return list;
  list = new ShadowMapList;
  if (!list) return nullptr;
  mesh->shadows = list;
  return list;
}

// The TEV set-up of a group's type: the material, then the stages its kind
// and the spot shadow append.
void SetupGroupType(u32 kind, u32 type, u32 material, bool hasMask) {
  // Neighbouring groups of one type pay for the set-up once. Textures and konst colours can differ
  // within a type, so they are loaded outside this check.
  if (type == GetCurrentMaterialType()) return;
  SetCurrentMaterialType(type);
  SetupMaterial(material);
  if (kind == KIND_ENV || kind == KIND_ENV_SPECULAR) {
    SetupEnvMapShadersConstantAlpha();
  } else if (kind == KIND_ENV_MASK || kind == KIND_ENV_MASK_SPECULAR) {
    if (hasMask)
      SetupEnvMapShadersMask(kind == KIND_ENV_MASK_SPECULAR ? 1 : 0);
    else
      SetupEnvMapShadersConstantAlpha();
  }
  if (type & SHADOW_FLAG_SPOT) SetupIDShadowMapTev();
}

}  // namespace

// ---- Shadow-map lists -----------------------------------------------------------------

void ShadowMapList::AddShadow(ShadowMap* map) {
  // Nodes are reused: a draw sets count to 0 but leaves the chain. With three nodes and a count of
  // 0, the next call overwrites the first node's map and allocates nothing. A node is added only
  // when the chain ends before count is reached, and on failure count stays as it was.
  ShadowMapNode** link = &head;
  for (int i = 0; i < count && *link; ++i) link = &(*link)->next;
  if (!*link) {
    auto* node = new ShadowMapNode;
    if (!node) {
      OSReport("ShadowMapList::AddShadow - Error, no memory for a node\n");
      return;
    }
    node->next = nullptr;
    *link = node;
  }
  (*link)->map = map;
  ++count;
}

void ShadowMapList_Delete(ShadowMapList* list) {
  if (!list) return;
  // Follows the links rather than count, because nodes past count stay allocated after a draw.
  for (ShadowMapNode* node = list->head; node;) {
    ShadowMapNode* next = node->next;
    delete node;
    node = next;
  }
  delete list;
}

// ---- The walk ----------------------------------------------------------------------------

void Mesh3d_Render(Mesh3d_Wii* mesh) {
  if (!mesh) return;
  if (!pglIsColorOverridden()) glColor4f(1, 1, 1, 1);
  Mesh3dData_Wii* data = Mesh3d_Data(mesh);
  if (IsInsideShadowMapRenderPass()) {
    if (mesh->flags.get() & MESH3D_NO_CAST_SHADOW) {
      // The identifier is also what SetupSpotShadow hands to the comparison, so a mesh kept out of
      // the map must not hold on to an old one.
      mesh->renderId = 0u;
      return;
    }
    // The identifier pass does not bind positions itself; that lets Mesh3d_RenderAlpha_v run it on
    // positions of its own.
    GXSetArray(GX_VA_POS, data->positions.get(), 12);
    Mesh3d_RenderIDForShadowMap(mesh);
    return;
  }
  const f32 u = data->texOffsetU.get(), v = data->texOffsetV.get();
  const bool scroll = u != 0.0f || v != 0.0f;
  // The same flag guards the push and the pop, which keeps the texture stack balanced. Model-view
  // is made current again each time, before other code touches a matrix.
  if (scroll) {
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glTranslatef(u, v, 0.0f);
    glMatrixMode(GL_MODELVIEW);
  }
  Mesh3d_RenderElements(mesh);
  if (data->format.get() & MESH3D_FMT_NORMALS) glDisable(GL_LIGHTING);
  if (scroll) {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
}

namespace {

// The mesh whose groups are being drawn, for a line about one of them.
const Mesh3d_Wii* gDrawnMesh = nullptr;

// A group the material table has no column for is said once a mesh, naming
// the mesh and the file it was read from, so that its author finds the
// material: once a frame would flood the log. A streamed mesh's entry keeps
// that it was said; a dataset's mesh, which has none, is kept here (the first
// few of them).
void SayUntexturedGroup(const Mesh3dMaterial* group, const Mesh3dData_Wii* data, u32 kind) {
  auto* entry = static_cast<Mesh3dStr*>(StreamMgr::EntryOfData(STREAM_TYPE_MESH, gDrawnMesh));
  if (entry) {
    if (entry->saidUntextured) return;
    entry->saidUntextured = true;
  } else {
    // Keyed by the mesh data, so meshes sharing it are reported once. When all 16 places are
    // taken, further meshes are passed over in silence.
    static const void* said[16];
    static u32 count = 0;
    for (u32 i = 0; i < count; ++i)
      if (said[i] == data) return;
    if (count == std::size(said)) return;
    said[count++] = data;
  }
  // Counted from 1 for the reader: the third group is reported as 3.
  u32 index = 1;
  for (const Mesh3dMaterial* g = data->groups.get(); g && g != group && index < data->numGroups;
       g = Mesh3dMaterial_Next(const_cast<Mesh3dMaterial*>(g)))
    ++index;
  char who[64 + STREAM_INDEX_NAME];
  std::snprintf(who, sizeof who, "%s", gDrawnMesh ? "a mesh of a loaded dataset" : "a mesh");
  if (entry) StreamDataEntry_Who(entry, "mesh", who, sizeof who);
  OSReport(
      "SetupAndRenderWiiMaterial: %s: its material group %u of %u, of kind %u, has no texture%s; it is not drawn\n",
      who, index, u32(data->numGroups), kind, group->numTextures ? " loaded" : "");
}

}  // namespace

void Mesh3d_RenderElements(Mesh3d_Wii* mesh) {
  AttemptToPreventCrash();
  // Set only while the groups are drawn, so that SayUntexturedGroup can name the mesh; other
  // callers of NewMeshSetup leave it null and get the general wording.
  gDrawnMesh = mesh;
  ShadowMapList* list = ShadowList(mesh);
  const bool shadowed = list && list->count > 0 && wiiglGetCurrentObjectMatrixTransposed();
  Mesh3dData_Wii* data = Mesh3d_Data(mesh);
  const u32 format = data->format.get();
  u32 bits = 0;
  bool lighting = false;
  GXSetArray(GX_VA_POS, data->positions.get(), 12);
  if ((format & MESH3D_FMT_TEXCOORDS) && data->texCoords.get()) {
    GXSetArray(GX_VA_TEX0, data->texCoords.get(), 8);
    bits |= GEOM_TEXCOORDS;
  }
  // Normals win over vertex colours: the mesh's own colours are bound only when there are no
  // normals to use, and a dummy array stands in when there are neither.
  if ((format & MESH3D_FMT_NORMALS) && data->normals.get()) {
    GXSetArray(GX_VA_NRM, data->normals.get(), 12);
    bits |= GEOM_NORMALS;
    lighting = HasLightingNormals(data);
    if (lighting)
      glEnable(GL_LIGHTING);
    else
      glDisable(GL_LIGHTING);
  } else if ((mesh->flags.get() & MESH3D_EXTLIGHTS) && mesh->colours.get()) {
    GXSetArray(GX_VA_CLR0, mesh->colours.get(), 4);
    bits |= GEOM_COLOURS;
  } else {
    wiiglSetDummyColorArray();
  }
  SetupGeometryFormat(bits);
  const u32 shadowFlag = SetupSpotShadow(mesh);
  // Vertex colours count as lit just as GL lighting does, so either one selects ROW_LIT.
  NewMeshSetup(data, shadowFlag, (bits & GEOM_COLOURS) || lighting ? 1 : 0, bits, Mesh3dInitMaterial);
  gDrawnMesh = nullptr;
  ResetGXStates(shadowed ? 1 : 0);
  // A group with a colour of its own changes these material colours, and the next mesh must not
  // inherit them.
  glMaterialfv(0, 0, kWhite);
  glMaterialfv(0, 1, kWhite);
  // Empties the list for the next round of AddShadow calls but keeps its nodes for reuse.
  if (shadowed) list->count = 0;
}

void NewMeshSetup(Mesh3dData_Wii* data, u32 shadowFlag, int lit, u32 format, Mesh3dMaterialInit init) {
  // A no-depth group turns the depth test off; the caller's setting comes back
  // after the mesh.
  const bool depthTest = glIsEnabled(GL_DEPTH_TEST) != 0;
  const u8* cursor = static_cast<const u8*>(data->displayList.get());
  Mesh3dMaterial* group = data->groups.get();
  for (u32 g = 0; g < data->numGroups; ++g, group = Mesh3dMaterial_Next(group)) {
    if (!(group->flags.get() & GROUP_HIDDEN))
      SetupAndRenderWiiMaterial(group, data, shadowFlag, lit, format, init, cursor);
    // Moves on for hidden groups too. With groups of 64, 32 and 96 bytes, the third starts at byte
    // 96 whether or not the second was drawn.
    cursor += group->displayListBytes.get();
  }
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_CULL_FACE);
  glBlendFunc(4, 5);
  glDepthMask(1);
  if (depthTest) glEnable(GL_DEPTH_TEST);
}

void SetupAndRenderWiiMaterial(Mesh3dMaterial* group, Mesh3dData_Wii* data, u32 shadowFlag, int lit, u32,
                               Mesh3dMaterialInit init, const u8* displayList) {
  const bool fogWasOn = glIsEnabled(GL_FOG) != 0;
  // The initialiser may change both the current colour and the fog, so both are saved here and put
  // back at the end, even for a group that is not drawn.
  f32 saved[4];
  glGetFloatv(GL_CURRENT_COLOR, saved);
  f32 colour[4] = {saved[0], saved[1], saved[2], saved[3]};
  const int r = init(group, fogWasOn ? 1 : 0, colour);
  const u32 kind = group->kind.get();
  const u32 litRow = lit ? ROW_LIT : ROW_UNLIT;
  u32 row = litRow;
  u32 type = 0;  // the bits the kind adds to the material number
  bool drawn = true, hasMask = false, grey = false;
  if (r < 1 || r > 2) {
    // The material table has no column for an untextured group.
    SayUntexturedGroup(group, data, kind);
    drawn = false;
  } else {
    // Read again because the initialiser may have set a colour of its own.
    f32 current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    // A kind 2 texture takes the colour split over two konst registers: (1, 0.5, 0.25, 1) becomes
    // {255, 127, 0, 0} and {0, 0, 63, 255}.
    if (r == 2) {
      GXSetTevKColor(GX_KCOLOR0, GXColor{MeshToByte(current[0]), MeshToByte(current[1]), 0, 0});
      GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, MeshToByte(current[2]), MeshToByte(current[3])});
    } else {
      GXSetTevKColor(GX_KCOLOR0, GXColor{MeshToByte(current[0]), MeshToByte(current[1]), MeshToByte(current[2]),
                                         MeshToByte(current[3])});
    }
    switch (kind) {
      case KIND_PLAIN:
        // Only a tinted group of material 8 on a mesh without lighting normals switches to
        // TYPE_LIT_GREY. A channel of 0.99 becomes 252 and counts as tinted, while pure white is
        // 255 and stays on 8.
        grey = vMaterialOptions[row][r - 1] == 8 && !HasLightingNormals(data) &&
               (MeshToByte(current[0]) < 254 || MeshToByte(current[1]) < 254 || MeshToByte(current[2]) < 254);
        break;
      case KIND_SPECULAR:
      case KIND_SPECULAR_MAP:
        SetupGroupSpecular(group);
        row = ROW_SPECULAR;
        if (kind == KIND_SPECULAR_MAP) {
          row = ROW_SPECULAR_MAP;
          if (TextureObject_t* map = EntryTexture(group, 2)) {
            // Changing the texture unit alone loads nothing; the dirty mark goes with it so that
            // Flush takes the move into account.
            if (map->map != GX_TEXMAP3) map->map = GX_TEXMAP3, map->dirty = 1;
            map->Flush();
          }
        }
        break;
      case KIND_ENV:
      case KIND_ENV_SPECULAR: {
        // The environment map follows the specular entry when there is one, so it sits in entry 2
        // rather than 1. Its strength comes from the same entry.
        u32 entry = 1;
        if (kind == KIND_ENV_SPECULAR) {
          SetupGroupSpecular(group);
          row = ROW_SPECULAR;
          entry = 2;
        }
        type |= TYPE_ENV;
        SetupEnvMapTexMat(TextureName(EntryTexture(group, entry)), 0, EntryAmount(group, entry));
        break;
      }
      case KIND_ENV_MASK:
        type |= TYPE_ENV_MASK;
        // Without a mask texture, SetupGroupType falls back to the constant-alpha stages.
        hasMask = TextureName(EntryTexture(group, 2)) != 0;
        SetupEnvMapTexMat(TextureName(EntryTexture(group, 1)), TextureName(EntryTexture(group, 2)), 1.0f);
        break;
      case KIND_ENV_MASK_SPECULAR:
        SetupGroupSpecular(group);
        hasMask = TextureName(EntryTexture(group, 3)) != 0;
        // With a mask the row stays lit or unlit and the type gains 0x900. Without one the group
        // is drawn as a specular environment map, its strength taken from entry 3, and the type
        // gains 0x500, so the two cases cannot be mistaken for each other.
        if (hasMask) {
          type |= TYPE_ENV_MASK_SPECULAR;
          SetupEnvMapTexMat(TextureName(EntryTexture(group, 2)), TextureName(EntryTexture(group, 3)), 1.0f);
        } else {
          row = ROW_SPECULAR;
          type |= TYPE_ENV_SPECULAR;
          SetupEnvMapTexMat(TextureName(EntryTexture(group, 2)), 0, EntryAmount(group, 3));
        }
        type |= TYPE_ENV;
        break;
      default:
        drawn = false;
        break;
    }
  }
  if (drawn) {
    const u32 material = grey ? u32(TYPE_LIT_GREY) : vMaterialOptions[row][r - 1];
    type |= material | shadowFlag;
    SetupGroupType(kind, type, material, hasMask);
    // The display list goes straight to GX, so state changed through GL has to be committed first.
    glState_Commit();
    GXCallDisplayList(displayList, group->displayListBytes.get());
    // Otherwise the next group would be drawn with this one's specular lighting.
    if (UsesSpecular(kind)) DISABLE_SPECULAR();
  }
  SetFog(fogWasOn);
  glColor4fv(saved);
}

// ---- Material initialisers -------------------------------------------------------------

int Mesh3dInitMaterial(Mesh3dMaterial* group, int fogWasOn, f32* colour) {
  const int r = SetupGroupTexture(group);
  const f32 offset = group->polygonOffset.get();
  if (offset != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The group's offset is scaled into the slope factor and the units stay at 1: an offset of 0.5
    // gives a factor of -5.
    glPolygonOffset(-10.0f * offset, 1.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  SetupGroupCulling(group);
  const u32 flags = group->flags.get();
  const f32 fixed = glGetFixedAlphaEXT();
  // A fixed alpha of -1 means none is set. Any other value overrides the group's opaque flag, and
  // even a forced 1 takes the blended branch below.
  const bool forced = fixed != -1.0f;
  const f32 a = forced ? fixed : (flags & GROUP_OPAQUE) ? 1.0f : kAlmostOpaque;
  if (a == 1.0f && !forced) {
    glDisable(GL_BLEND);
    glDepthMask(1);
    glEnable(GL_ALPHA_TEST);
    if (fogWasOn) glEnable(GL_FOG);
    if (flags & GROUP_NO_DEPTH) {
      glDepthMask(0);
      glDisable(GL_DEPTH_TEST);
    }
  } else {
    // Read before blending is enabled: with a forced alpha and blending already on, a group
    // without a special mode keeps the blend function in place.
    const bool blendWasOn = glIsEnabled(GL_BLEND) != 0;
    glEnable(GL_BLEND);
    glDepthMask(doForceDepthWriteEXT());
    glDisable(GL_ALPHA_TEST);
    const u32 mode = flags & GROUP_BLEND_MASK;
    if (mode == GROUP_BLEND_DARKEN) {
      glBlendFunc(0, 3);
    } else if (mode == GROUP_BLEND_ADD) {
      glBlendFunc(4, 1);
      // Fog would add its own colour to the picture through an additive blend.
      // SetupAndRenderWiiMaterial restores the fog setting after the group.
      if (fogWasOn) glDisable(GL_FOG);
    } else if (!(forced && blendWasOn)) {
      glBlendFunc(4, 5);
    }
  }
  f32 c[4];
  // The entry's colour comes first, then plain white, then the colour passed in. The alpha passed
  // in is not used in any of the three; it is replaced by the one worked out above.
  Mesh3dTexEntry* e = group->numTextures ? Mesh3dMaterial_Entries(group) : nullptr;
  if (e && (e->flags.get() & MESH3DMAT_USE_COLOUR)) {
    // Alpha in the first byte, then blue, green, red.
    const u32 w = e->colour.get();
    // For example, 0x80FF0000 gives red 0, green 0, blue 1 and an alpha of 128/255 times a.
    c[0] = f32(w & 0xFF) / 255.0f;
    c[1] = f32((w >> 8) & 0xFF) / 255.0f;
    c[2] = f32((w >> 16) & 0xFF) / 255.0f;
    c[3] = f32(w >> 24) / 255.0f * a;
    glMaterialfv(0, 0, c);
    glMaterialfv(0, 1, c);
  } else if (flags & GROUP_WHITE) {
    c[0] = c[1] = c[2] = 1.0f, c[3] = a;
  } else {
    c[0] = colour[0], c[1] = colour[1], c[2] = colour[2], c[3] = a;
  }
  glColor4fv(c);
  return r;
}

// The alpha pass's initialiser. It relies on the alpha that Mesh3d_RenderAlpha_v forces
// beforehand, and ignores both the colour passed in and the group's polygon offset.
int SetupMeshGroup_Wii(Mesh3dMaterial* group, int fogWasOn, f32*) {
  const int r = SetupGroupTexture(group);
  SetupGroupCulling(group);
  const f32 fixed = glGetFixedAlphaEXT();
  if (fixed == 1.0f) {
    glDisable(GL_BLEND);
    glDepthMask(1);
    glEnable(GL_ALPHA_TEST);
    if (fogWasOn) glEnable(GL_FOG);
    glColor4f(1, 1, 1, 1);
    return r;
  }
  // An alpha such as 0.99 is drawn at full strength but still blended and without depth writes;
  // only exactly 1 takes the opaque path above.
  const f32 a = fixed > kAlphaPassOpaque ? 1.0f : fixed;
  glEnable(GL_BLEND);
  glDepthMask(0);
  glDisable(GL_ALPHA_TEST);
  const u32 mode = group->flags.get() & GROUP_BLEND_MASK;
  if (mode == GROUP_BLEND_DARKEN) {
    glBlendFunc(0, 3);
    glColor4f(1, 1, 1, a);
  } else if (mode == GROUP_BLEND_ADD) {
    glBlendFunc(1, 1);
    if (fogWasOn) glDisable(GL_FOG);
    glColor4f(1, 1, 1, a);
  } else {
    glBlendFunc(4, 5);
    // The ordinary mode passes its alpha through the blend colour and leaves the current colour
    // alone, unlike the two modes above.
    glBlendColorEXT(1, 1, 1, a);
  }
  return r;
}

// ---- The identifier pass and the alpha pass -----------------------------------------------

void Mesh3d_RenderIDForShadowMap(Mesh3d_Wii* mesh) {
  Mesh3dData_Wii* data = Mesh3d_Data(mesh);
  // The TEV is programmed by hand below. Every drawn group's type includes a non-zero material
  // number, so 0 matches none and the next normal group sets its stages up afresh.
  SetCurrentMaterialType(0);
  glDisable(GL_LIGHTING);
  u32 bits = GEOM_COLOURS;
  if (data->texCoords.get()) {
    GXSetArray(GX_VA_TEX0, data->texCoords.get(), 8);
    bits |= GEOM_TEXCOORDS;
  }
  wiiglSetDummyColorArray();
  SetupGeometryFormat(bits);
  GXSetNumTevStages(1);
  GXSetNumTexGens(1);
  GXSetNumChans(0);
  const u32 id = mesh->renderId;
  // The low 24 bits of the identifier become the colour, lowest byte in red: 0x010203 gives red 3,
  // green 2, blue 1.
  GXSetTevKColor(GX_KCOLOR0, GXColor{u8(id), u8(id >> 8), u8(id >> 16), 255});
  GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
  GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, ID_ALPHA_REF});
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  // The identifier's alpha only where the texel is more than barely there.
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_A0, GX_CA_KONST, GX_CA_ZERO);
  // The comparison yields the konst alpha of 255 when the texel's alpha is above ID_ALPHA_REF and
  // 0 otherwise: 17 passes, 16 does not.
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_COMP_A8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glState_Commit();
  const u8* cursor = static_cast<const u8*>(data->displayList.get());
  Mesh3dMaterial* group = data->groups.get();
  for (u32 g = 0; g < data->numGroups; ++g, group = Mesh3dMaterial_Next(group)) {
    const u32 bytes = group->displayListBytes.get();
    if (group->numTextures && !(group->flags.get() & GROUP_HIDDEN)) {
      if (TextureObject_t* t = EntryTexture(group, 0)) t->FlushAlphaTexture();
      GXCallDisplayList(cursor, bytes);
    }
    // Skipped groups still own their bytes in the list, so the cursor moves past them as well.
    cursor += bytes;
  }
  glDisable(GL_BLEND);
  GXSetNumChans(1);
  ResetGXStates(0);
}

void Mesh3d_RenderAlpha_v(Mesh3d_Wii* mesh, const be_V_t* positions, const be_V_t* normals, float alpha, int) {
  Mesh3dData_Wii* data = Mesh3d_Data(mesh);
  // Both arrays must hold numVerts entries of 12 bytes, so 100 vertices make 1200 bytes. GX reads
  // main memory, so whatever the CPU still has in its cache is written out before either path
  // draws.
  const u32 bytes = 12u * data->numVerts.get();
  DCStoreRange(const_cast<be_V_t*>(positions), bytes);
  DCStoreRange(const_cast<be_V_t*>(normals), bytes);
  if (IsInsideShadowMapRenderPass()) {
    glDisable(GL_LIGHTING);
    GXSetArray(GX_VA_POS, positions, 12);
    Mesh3d_RenderIDForShadowMap(mesh);
    return;
  }
  AttemptToPreventCrash();
  glEnable(GL_LIGHTING);
  u32 bits = GEOM_NORMALS;
  GXSetArray(GX_VA_POS, positions, 12);
  if (data->texCoords.get()) {
    GXSetArray(GX_VA_TEX0, data->texCoords.get(), 8);
    bits |= GEOM_TEXCOORDS;
  }
  GXSetArray(GX_VA_NRM, normals, 12);
  SetupGeometryFormat(bits);
  const u32 shadowFlag = SetupSpotShadow(mesh);
  // SetupMeshGroup_Wii reads this value for each group. It goes back to -1 straight afterwards, or
  // later meshes would be drawn with this alpha too.
  glForceFixedAlphaEXT(alpha);
  NewMeshSetup(data, shadowFlag, 1, bits, SetupMeshGroup_Wii);
  glForceFixedAlphaEXT(-1.0f);
  glDisable(GL_LIGHTING);
  ResetGXStates(0);
}
