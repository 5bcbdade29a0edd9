/*
 * Turns an XML text of skeletons, skeletal animations and limb lists into one nested dataset
 * image. Baker walks the rows once, and the handler of each outer element reads on to its own
 * closing tag, packs what it read and keeps it as a record under the CRC of its name. Tracks are
 * numbered instead: slot tracks and note tracks of all animations go into one shared list, and an
 * animation holds their indices. Mistakes are gathered in error_, and the image is written only
 * after the whole text has passed without one.
 */
#include "tools/kit/AnimBake.h"

#include <cmath>
#include <map>
#include <memory>

#include "anim/AnimKey.h"
#include "anim/AnimTrack.h"
#include "anim/BoneArray.h"
#include "anim/SkelBone.h"
#include "core/Crc32.h"
#include "core/XML.h"
#include "data/Dataset.h"
#include "tools/kit/ImageBuilder.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/VapsBake.h"
#include "tools/kit/XmlSourceReader.h"

namespace {

void PutFloats(ImageBuilder* b, const float* f, int n) {
  for (int i = 0; i < n; ++i) b->F32(f[i]);
}

using Record = VapsRecord;

u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// The identifier of a list of bone types, as big-endian u16s.
u32 TypesHash(const std::vector<u16>& types) {
  // The types are laid out as bytes before hashing, so their order counts as well as their values:
  // types 1 and 2 are hashed as 00 01 00 02.
  ImageBuilder b;
  for (u16 t : types) b.U16(t);
  // An empty list gives 0 without asking for a CRC, so a skeleton with no bones and an animation
  // with no slots still match.
  return b.Size() == 0 ? 0 : Ostvale::Crc32(b.Data(), b.Size(), false).GetValue();
}

enum Keyword : u32 {
  K_SKELETON,
  K_SKELETON_END,
  K_BONE,
  K_MARKER,
  K_SKELANIM,
  K_SKELANIM_END,
  K_SLOT,
  K_TRACK,
  K_TRACK_END,
  K_KEY,
  K_NOTES,
  K_NOTES_END,
  K_NOTE,
  K_LIMBS,
  K_LIMBS_END,
  K_LIMB,
};

const XMLKeyword kKeywords[] = {
    {K_SKELETON, "skeleton"},   {K_SKELETON_END, "/skeleton"},
    {K_BONE, "bone"},           {K_MARKER, "marker"},
    {K_SKELANIM, "skelanim"},   {K_SKELANIM_END, "/skelanim"},
    {K_SLOT, "slot"},           {K_TRACK, "track"},
    {K_TRACK_END, "/track"},    {K_KEY, "key"},
    {K_NOTES, "notes"},         {K_NOTES_END, "/notes"},
    {K_NOTE, "note"},           {K_LIMBS, "limbs"},
    {K_LIMBS_END, "/limbs"},    {K_LIMB, "limb"},
    {XML_KEYWORD_END, nullptr},
};

struct KeyKind {
  const char* name;
  u8 type;
  // Size of one key in 32-bit words, its time included. It must agree with what TrackKeys writes:
  // a tcbq key is 4 bytes of time, 20 of zeros and 16 of quaternion, 40 in all, so 10 words.
  u8 words;
};
const KeyKind kKeyKinds[] = {{"linv", ANIMKEY_LINV, 4},     {"linq", ANIMKEY_LINQ, 5},   {"tcbq", ANIMKEY_TCBQ, 10},
                             {"linq16", ANIMKEY_LINQ16, 3}, {"linq8", ANIMKEY_LINQ8, 2}, {"linq14", ANIMKEY_LINQ14, 2}};

struct Track {
  ImageBuilder bytes;
  u16 keys = 0;
};

struct Slot {
  u16 type = 0;
  // Indices into the Baker's tracks_; -1 goes into the record as 0xFFFFFFFF where a role has no
  // track.
  s32 track[3] = {-1, -1, -1};  // pos, rot, scale
  u32 trackLine[3] = {};        // where each is given
};

class Baker : public XmlSourceReader {
 public:
  Baker(const char* text, int length) : XmlSourceReader(text, length, kKeywords, "animbake") {}

  bool Run(std::vector<u8>* image, std::string* error) {
    while (!xml_->atEnd && error_.empty()) {
      NextRow();
      if (xml_->declaration) continue;
      switch (xml_->keyword) {
        case K_SKELETON:
          Skeleton();
          break;
        case K_SKELANIM:
          SkelAnim();
          break;
        case K_LIMBS:
          LimbList();
          break;
        default:
          break;
      }
    }
    Finish();
    if (error_.empty() && bones_.empty() && anims_.empty() && limbs_.empty())
      error_ = "holds no skeleton, animation or limbs";
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    std::vector<Record> tracks;
    // A track's key in its array is its index in tracks_, the same number the animations' records
    // already hold, so the list must not be sorted or thinned out here.
    for (size_t i = 0; i < tracks_.size(); ++i) tracks.push_back({u32(i), tracks_[i]});
    std::vector<Record> arrays[] = {tracks, bones_, anims_, limbs_};
    const u32 kinds[] = {DSKIND_ANIMTRACK, DSKIND_BONES, DSKIND_SKELANIM, DSKIND_LIMBS};
    std::vector<Record> top;
    for (int i = 0; i < 4; ++i)
      if (!arrays[i].empty()) top.push_back({kinds[i], Vaps_ArrayImage(kinds[i], 2, arrays[i])});
    *image = Vaps_ArrayImage(0, 5, top);
    return true;
  }

 private:
  int BoneType(const char* key) {
    const std::string name = Text(key);
    const int type = SkelBone_StringToType(name.c_str());
    if (!Has(key)) {
      Fail(Field(key) + " is missing");
    } else if (type < 0) {
      Fail(Field(key) + (name.empty() ? " is empty" : " is " + ToolNumber_Quote(name) + ", an unknown bone type"));
    }
    // 0 stands in for a bad type so that the caller can go on packing; the error already recorded
    // keeps the image from being written.
    return type < 0 ? 0 : type;
  }
  // A record's name, which its identifier is made of: one a record of its
  // kind already has (by its identifier) is refused, as the game would find
  // the first record alone.
  u32 Name(std::map<u32, u32>* lines) {
    std::string name;
    if (!Value("name", &name)) {
      Fail(Field("name") + " is missing");
    } else if (name.empty()) {
      Fail(Field("name") + " is empty");
    }
    const u32 id = Id(Text("name").c_str());
    // After an error the map is left alone, so a missing or empty name isn't reported as a
    // duplicate as well.
    if (error_.empty()) {
      const auto [first, fresh] = lines->emplace(id, xml_->rowLine);
      if (!fresh)
        Fail(std::string(xml_->tag) + " " + ToolNumber_Quote(name) + " is named on line " +
             std::to_string(first->second) + " too");
    }
    return id;
  }
  // A bone type a skeleton's bones, or an animation's slots, hold once: the
  // game binds an animation's slot to the first bone of its type, and the
  // second of a type is never moved, or never moves one.
  void OnceType(const char* what, int type, std::map<int, u32>* lines) {
    if (!error_.empty()) return;
    const auto [first, fresh] = lines->emplace(type, xml_->rowLine);
    if (!fresh)
      Fail(std::string(what) + " " + ToolNumber_Quote(Text(std::string(what) == "bone type" ? "type" : "bone")) +
           " is given on line " + std::to_string(first->second) + " too");
  }
  // A key's or a note's time in ticks, 0 when not given.
  f32 Time() {
    f32 time = 0;
    if (F32("time", &time) && time < 0) Fail(Field("time") + " is negative");
    return time;
  }

  void Skeleton() {
    const u32 id = Name(&skeletonLines_);
    // Kept here because rowLine has moved on by the time the limits are checked after the rows.
    const u32 line = xml_->rowLine;
    ImageBuilder bones, markers;
    std::vector<u16> types;
    std::map<int, u32> typeLines;
    Rows(K_SKELETON_END, [&](u32 k) {
      // Set afresh for each row, so an attribute left out gets its default and not the value of
      // the row before.
      f32 q[4] = {0, 0, 0, 1}, p[3] = {0, 0, 0}, s[3] = {1, 1, 1};
      if (k == K_BONE) {
        const int type = BoneType("type");
        OnceType("bone type", type, &typeLines);
        s32 parent = -1;
        // types.size() is the index this bone is about to get, so a parent has to be lower: the
        // third bone, index 2, can name 0, 1 or -1.
        if (S32("parent", &parent, -1, INT32_MAX) && parent >= int(types.size()))
          Fail("a parent must come before its bone");
        F32s("rot", q, 4);
        F32s("pos", p, 3);
        F32s("scale", s, 3);
        PutFloats(&bones, q, 4);
        PutFloats(&bones, p, 3);
        PutFloats(&bones, s, 3);
        // The parent has one byte, and the limit of 255 bones checked below keeps a real index at
        // 254 or less.
        bones.U8(parent < 0 ? u8(BONE_NO_PARENT) : u8(parent)).U8(0).U16(u16(type));
        types.push_back(u16(type));
      } else if (k == K_MARKER) {
        s32 bone = -1;
        u32 kind = 0;
        if (S32("bone", &bone, 0, INT32_MAX, true) && bone >= int(types.size()))
          Fail("a marker needs a bone before it");
        U32("kind", &kind, 0, 255);
        F32s("rot", q, 4);
        F32s("pos", p, 3);
        PutFloats(&markers, q, 4);
        PutFloats(&markers, p, 3);
        // Seven floats and these four bytes make a marker 32 bytes. The marker count is worked out
        // by dividing by that size, so a change of layout has to change the divisor too.
        markers.U8(u8(bone)).U8(u8(kind)).U16(0);
      }
    });
    if (types.size() > 255 || markers.Size() / 32 > 255) Fail("more than 255 bones or markers", line);
    ImageBuilder b;
    b.U16(u16(types.size())).U16(u16(types.size()));
    b.U8(u8(markers.Size() / 32)).U8(u8(markers.Size() / 32)).U16(0);
    b.U32(TypesHash(types));
    b.Bytes(bones.Data(), bones.Size()).Bytes(markers.Data(), markers.Size());
    bones_.push_back({id, b.Vector()});
  }

  // Keys of one track; the header is written once the count is known.
  void TrackKeys(const KeyKind& kind, u8 flags, Track* t) {
    t->bytes.U8(kind.type).U8(kind.words).U8(flags).Zeros(5);
    std::map<f32, u32> timeLines;
    Rows(K_TRACK_END, [&](u32 k) {
      if (k != K_KEY) return;
      const f32 time = Time();
      // A track holds one value at a time: of two keys at one time (a
      // linq14 key's time is its frame), one is never reached.
      auto once = [&](f32 at, const std::string& what) {
        if (!error_.empty()) return;
        const auto [first, fresh] = timeLines.emplace(at, xml_->rowLine);
        if (!fresh) Fail("a key at " + what + " is given on line " + std::to_string(first->second) + " too");
      };
      // A linq14 key is checked further down, once its frame is known: times 160 and 200 differ,
      // yet both fall on frame 1.
      if (kind.type != ANIMKEY_LINQ14) once(time, "time " + Text("time"));
      f32 v[4] = {0, 0, 0, 1};
      // Tested before the count goes up, as the 16-bit count would wrap to 0 at the next key.
      if (t->keys == 0xFFFF) Fail("a track holds 65,535 keys at the most");
      ++t->keys;
      ImageBuilder* b = &t->bytes;
      if (kind.type == ANIMKEY_LINV) {
        v[3] = 0;
        F32s("v", v, 3);
        b->F32(time);
        PutFloats(b, v, 3);
        return;
      }
      F32s("q", v, 4);
      const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
      // Scales the quaternion to length 1, so the packed kinds stay within their range: 0 0 0 2
      // becomes 0 0 0 1. One of length 0 stays all zeros, which avoids a division by zero.
      for (float& c : v) c = n > 0 ? c / n : 0;
      auto s16of = [](float c) { return s16(std::lround(c * 32767.0f)); };
      switch (kind.type) {
        case ANIMKEY_LINQ:
          b->F32(time);
          PutFloats(b, v, 4);
          break;
        case ANIMKEY_TCBQ:
          b->F32(time).Zeros(20);
          PutFloats(b, v, 4);
          break;
        case ANIMKEY_LINQ16:
          b->F32(time);
          for (float c : v) b->U16(u16(s16of(c)));
          break;
        case ANIMKEY_LINQ8:
          b->F32(time);
          for (float c : v) b->U8(u8(s8(std::lround(c * 127.0f))));
          break;
        default: {  // KeyLinQ14: w's next six bits ride in the low bits of x, y and z
          const u16 w = u16(s16of(v[3]));
          // i = 0, 1 and 2 take bits 7-6, 5-4 and 3-2 of w; its top byte follows, and its lowest
          // two bits are lost, which leaves 14. The key 0 0 0 1 has w = 0x7FFF, so x, y and z are
          // each written as 0003, then come 7F and the frame.
          for (int i = 0; i < 3; ++i) b->U16(u16((u16(s16of(v[i])) & ~3u) | ((w >> (6 - 2 * i)) & 3u)));
          // The quotient is cut down, not rounded: time 500 gives 3.125 and so frame 3. A frame
          // attribute replaces the result.
          u32 frame = u32(time / 160.0f);
          if (Has("frame")) {
            U32("frame", &frame, 0, 255);
          } else if (frame > 255) {
            Fail("a linq14 key's frame, its time / 160, is " + std::to_string(frame) + ", past 255");
          }
          once(f32(frame), "frame " + std::to_string(frame));
          b->U8(u8(w >> 8)).U8(u8(frame));
        }
      }
    });
    // The count fills the upper half of the word and the lower half stays 0: three keys are
    // patched in as 00 03 00 00.
    t->bytes.Patch32(4, u32(t->keys) << 16);
  }

  s32 AddTrack(const Track& t) {
    tracks_.push_back(t.bytes.Vector());
    return s32(tracks_.size() - 1);
  }

  void SkelAnim() {
    const u32 id = Name(&animLines_);
    std::vector<Slot> slots;
    std::map<int, u32> typeLines;
    s32 notes = -1;
    Rows(K_SKELANIM_END, [&](u32 k) {
      if (k == K_SLOT) {
        if (slots.size() >= SKELANIM_MAX_SLOTS) Fail("more than 64 slots");
        Slot s;
        s.type = u16(BoneType("bone"));
        OnceType("slot of bone type", s.type, &typeLines);
        slots.push_back(s);
      } else if (k == K_TRACK) {
        Track(slots);
      } else if (k == K_NOTES) {
        notes = Notes();
      }
    });
    ImageBuilder b;
    b.Zeros(64).F32(0).F32(0).U32(u32(slots.size())).U32(0).U32(u32(notes));
    std::vector<u16> types;
    for (const Slot& s : slots) types.push_back(s.type);
    b.U32(TypesHash(types));
    // The table is written at its full length with zeros in unused places, so the track words
    // after it start at one offset whatever the number of slots. The slot count above tells a real
    // type 0 from a filler.
    for (size_t i = 0; i < SKELANIM_MAX_SLOTS; ++i) b.U16(i < slots.size() ? slots[i].type : 0);
    for (const Slot& s : slots)
      for (s32 t : s.track) b.U32(u32(t));
    anims_.push_back({id, b.Vector()});
  }

  void Track(std::vector<Slot>& slots) {
    s32 slot = -1;
    if (!S32("slot", &slot, 0, INT32_MAX, true)) return;
    for (const char* needed : {"role", "key"})
      if (!Has(needed)) {
        Fail(Field(needed) + " is missing");
        return;
      }
    const std::string role = Text("role"), key = Text("key");
    const char* const roles[] = {"pos", "rot", "scale"};
    int r = 0;
    while (r < 3 && role != roles[r]) ++r;
    const KeyKind* kind = nullptr;
    for (const KeyKind& kk : kKeyKinds)
      if (key == kk.name) kind = &kk;
    if (slot < 0 || slot >= int(slots.size())) {
      Fail("a track needs a slot before it");
      return;
    }
    // r is 3 for an unknown role. Rotation takes each kind but linv, and the other two roles take
    // linv alone: pos with linq compares false with true, which differ, and is refused.
    if (r == 3 || !kind || (r == 1) != (kind->type != ANIMKEY_LINV)) {
      Fail("role \"" + role + "\" cannot take \"" + key + "\" keys");
      return;
    }
    // The slot plays one track a role: a second would never play.
    Slot& of = slots[size_t(slot)];
    if (of.track[r] >= 0 || of.trackLine[r]) {
      Fail("slot " + std::to_string(slot) + "'s " + role + " track is given on line " +
           std::to_string(of.trackLine[r]) + " too");
      return;
    }
    of.trackLine[r] = xml_->rowLine;
    bool loop = false, writeBack = false;
    Flag("loop", &loop);
    Flag("writeback", &writeBack);
    ::Track t;
    TrackKeys(*kind, u8((loop ? ANIMTRACK_PRELOOP | ANIMTRACK_POSTLOOP : 0) | (writeBack ? ANIMTRACK_WRITEBACK : 0)),
              &t);
    slots[size_t(slot)].track[r] = AddTrack(t);
  }

  s32 Notes() {
    ::Track t;
    t.bytes.U8(ANIMKEY_NOTE).U8(9).Zeros(6);
    Rows(K_NOTES_END, [&](u32 k) {
      if (k != K_NOTE) return;
      // Unlike a track's keys, two notes may share a time: no duplicate check is made here.
      const f32 time = Time();
      u32 flags = 0;
      U32("flags", &flags, 0, UINT32_MAX);
      if (t.keys == 0xFFFF) Fail("a note track holds 65,535 notes at the most");
      // Nine words a note, as the header says: time, three zeros, flags, two zeros, the script's
      // identifier and a last zero.
      t.bytes.F32(time).Zeros(12).U32(flags).U32(0).U32(0);
      t.bytes.U32(Id(Text("script").c_str())).U32(0);
      ++t.keys;
    });
    t.bytes.Patch32(4, u32(t.keys) << 16);
    return AddTrack(t);
  }

  void LimbList() {
    const u32 id = Name(&limbLines_);
    ImageBuilder header;
    for (const char* set : {"set1", "set2", "set3"}) header.U32(Id(Text(set).c_str()));
    ImageBuilder limbs;
    u16 count = 0;
    Rows(K_LIMBS_END, [&](u32 k) {
      if (k != K_LIMB) return;
      f32 p[3] = {0, 0, 0};
      u32 bone = 0, lod = 0xFF;
      F32s("pos", p, 3);
      U32("bone", &bone, 0, 0xFFFF);
      U32("lod", &lod, 0, 0xFF);
      if (count == 0xFFFF) Fail("a limb list holds 65,535 limbs at the most");
      // A 4x4 matrix that only moves: identity, with the position in its last four values, so pos
      // 1 2 3 ends it with 1 2 3 1.
      const float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p[0], p[1], p[2], 1};
      PutFloats(&limbs, offset, 16);
      limbs.U32(Id(Text("mesh").c_str())).U32(0).U16(u16(bone)).U8(u8(lod)).Zeros(5);
      ++count;
    });
    ImageBuilder b;
    b.U16(0).U16(count).Bytes(header.Data(), header.Size()).Bytes(limbs.Data(), limbs.Size());
    limbs_.push_back({id, b.Vector()});
  }

  std::vector<std::vector<u8>> tracks_;
  std::vector<Record> bones_, anims_, limbs_;
  std::map<u32, u32> skeletonLines_, animLines_, limbLines_;  // each name's line
};

}  // namespace

bool AnimBake_FromXML(const char* text, int length, std::vector<unsigned char>* image, std::string* error) {
  Baker baker(text, length);
  return baker.Run(image, error);
}

bool AnimBake_Load(const std::string& path, std::vector<unsigned char>* image, std::string* error) {
  return Tool_LoadSource(path, error, [&](const std::string& text) {
    return AnimBake_FromXML(text.data(), int(text.size()), image, error);
  });
}
