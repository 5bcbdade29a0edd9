/*
 * Keeps the registered roots packed in the first gnUnittests slots of a fixed table. Construction
 * appends a root, destruction closes the gap, and lookups walk the filled slots, so a position
 * holds only until the next sort or removal.
 */
#include "core/Unittest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// Zero-initialised before any constructor runs, so roots may register from
// any translation unit's static initialisation.
UnittestRoot* gapUnittests[UNITTEST_MAX];
u32 gnUnittests;

namespace {

enum : u32 { FIND_TEXT_SIZE = 512 };

void LowerCopy(char* out, const char* in) {
  u32 i = 0;
  // The cast to u8 matters: tolower is undefined for the negative values a plain char may hold.
  for (; in[i] && i < FIND_TEXT_SIZE - 1; ++i) out[i] = char(std::tolower(u8(in[i])));
  out[i] = 0;
}

}  // namespace

UnittestRoot::UnittestRoot() {
  SetName(nullptr);
  // A table that is full refuses the root rather than writing past its end.
  if (gnUnittests >= UNITTEST_MAX) {
    std::fprintf(stderr, "UnittestRoot: registry full (%u roots), root not registered\n", UNITTEST_MAX);
    return;
  }
  gapUnittests[gnUnittests++] = this;
}

UnittestRoot::~UnittestRoot() {
  for (u32 i = 0; i < gnUnittests; ++i) {
    if (gapUnittests[i] != this) continue;
    // The last root takes the freed slot, so a removal can break the sorted order: C, B, A without
    // C becomes A, B.
    gapUnittests[i] = gapUnittests[gnUnittests - 1];
    gapUnittests[--gnUnittests] = nullptr;
    return;
  }
}

void UnittestRoot::SetName(const char* name) {
  if (!name) name = "noname";
  std::snprintf(mName, sizeof mName, "%s", name);
}

void UnittestMgr_Sort() {
  std::stable_sort(gapUnittests, gapUnittests + gnUnittests,
                   [](UnittestRoot* a, UnittestRoot* b) { return std::strcmp(a->Name(), b->Name()) > 0; });
}

u32 UnittestMgr_NumEntries() { return gnUnittests; }

UnittestRoot* UnittestMgr_Entry(unsigned int i) { return i < gnUnittests ? gapUnittests[i] : nullptr; }

UnittestRoot* UnittestMgr_FindName(const char* text, unsigned int* index) {
  char wanted[FIND_TEXT_SIZE];
  char name[FIND_TEXT_SIZE];
  // Null or empty text is found in every name, so it gives the first root.
  LowerCopy(wanted, text ? text : "");
  for (u32 i = 0; i < gnUnittests; ++i) {
    LowerCopy(name, gapUnittests[i]->Name());
    if (!std::strstr(name, wanted)) continue;
    if (index) *index = i;
    return gapUnittests[i];
  }
  return nullptr;
}
