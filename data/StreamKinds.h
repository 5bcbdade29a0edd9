// The kinds of record the streams carry, by stream type: what the game calls
// them in its messages, the word a stream manifest names each by, and the
// letter of the world's file that packs them ("range_m.wii"). The game, the
// packer (streambake) and the check of a baked record (tools/kit/RecordCheck)
// all read this one table, so a new kind is a row here (CONTRIBUTING says
// what else it needs).
#pragma once
#include "data/StreamMgrMemory.h"

struct StreamKind {
  const char* name;    // singular, "geometry"
  const char* plural;  // "geometries"
  const char* word;    // its manifest word; null for a kind no world file packs
  char letter;         // the world file's letter; 0 for none
};

inline constexpr StreamKind kStreamKinds[STREAM_NUM_TYPES] = {
    {"instance", "instances", "instance", 'r'},
    {"mesh", "meshes", "mesh", 'm'},
    {"geometry", "geometries", "geometry", 'd'},
    {"texture", "textures", "texture", 't'},
    {"cell", "cells", "cell", 'c'},
    {"AI map cell", "AI map cells", "aimap", 'a'},
    {"collision shape", "collision shapes", "shape", 'i'},
    // A mission's animations stream from a file of their own.
    {"animation", "animations", nullptr, 0},
};

// The kinds a world's files pack are the first ones, types 0 to
// STREAM_PACKED_KINDS - 1; the world's duplicated data (STREAM_DUPL_TYPE)
// follows them, in the file of this letter.
inline constexpr int StreamKind_Packed() {
  int n = 0;
  while (n < int(STREAM_NUM_TYPES) && kStreamKinds[n].word) ++n;
  for (int t = n; t < int(STREAM_NUM_TYPES); ++t)
    if (kStreamKinds[t].word) return -1;
  return n;
}
enum : int { STREAM_PACKED_KINDS = StreamKind_Packed() };
static_assert(STREAM_PACKED_KINDS > 0, "the packed kinds come first, one word each");
inline constexpr char STREAM_DUPL_LETTER = 's';

// Two kinds never share a word or a letter: a manifest's word and a world's
// file each name one kind.
inline constexpr bool StreamKind_Same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
inline constexpr bool StreamKind_Distinct() {
  for (int i = 0; i < STREAM_PACKED_KINDS; ++i) {
    if (kStreamKinds[i].letter == 0 || kStreamKinds[i].letter == STREAM_DUPL_LETTER) return false;
    for (int j = i + 1; j < STREAM_PACKED_KINDS; ++j)
      if (kStreamKinds[i].letter == kStreamKinds[j].letter ||
          StreamKind_Same(kStreamKinds[i].word, kStreamKinds[j].word))
        return false;
  }
  return true;
}
static_assert(StreamKind_Distinct(), "each packed kind has a word and a world file's letter of its own");
