/*
 * Records names by identifier and turns an identifier back into readable text for messages.
 * NamesGiven_Keep appends to the tables, NamesGiven_Show reads them or falls back on the
 * quoted-name lookup, and NamesGiven_SayNotFound prints the result once per site and identifier.
 * Records refer to their text by offset, and no single entry is ever removed: resetting the
 * counters is what empties the tables.
 */
#include "core/NamesGiven.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"

namespace {

enum : u32 { kNames = 2048, kText = 65536, kFiles = 64, kFileText = 4096, kSaid = 512 };

struct Kept {
  u32 id;
  u32 textAt;
  u32 line;
  s32 file;  // index into gFiles, -1 for none
};

Kept gKept[kNames];
u32 gKeptCount = 0;
char gText[kText];
u32 gTextUsed = 0;
u32 gFileAt[kFiles];
u32 gFileCount = 0;
char gFileText[kFileText];
u32 gFileTextUsed = 0;

struct Said {
  // Held by pointer, not copied, so the string must outlive the entry, as a literal does.
  const char* site;
  u32 id;
};
Said gSaid[kSaid];
u32 gSaidCount = 0;

// The scripts' quoted names live in the script floor, above this one, which
// hands their lookup down.
NamesGivenQuoted gQuoted = nullptr;

Kept* FindKept(u32 id) {
  for (u32 i = 0; i < gKeptCount; ++i)
    if (gKept[i].id == id) return &gKept[i];
  return nullptr;
}

// A file's place in the file table, added where there is room; -1 without.
s32 FileIndex(const char* file) {
  if (!file || !file[0]) return -1;
  for (u32 i = 0; i < gFileCount; ++i)
    if (std::strcmp(gFileText + gFileAt[i], file) == 0) return s32(i);
  const size_t bytes = std::strlen(file) + 1;
  // The used size never exceeds the table, so the subtraction cannot wrap. bytes counts the
  // terminator: a path of 9 characters needs 10.
  if (gFileCount >= kFiles || bytes > kFileText - gFileTextUsed) return -1;
  std::memcpy(gFileText + gFileTextUsed, file, bytes);
  gFileAt[gFileCount] = gFileTextUsed;
  gFileTextUsed += u32(bytes);
  return s32(gFileCount++);
}

}  // namespace

void NamesGiven_SetQuoted(NamesGivenQuoted quoted) { gQuoted = quoted; }

void NamesGiven_Keep(u32 id, const char* text, const char* file, u32 line) {
  if (!id || !text || !text[0]) return;
  // A name kept where no file was known (a script function's name the game
  // was handed) takes the place its file then gives.
  if (Kept* k = FindKept(id)) {
    if (k->file < 0 && file && file[0]) {
      // With the file table full this stays -1, so a later call can try again; until then
      // NamesGiven_Show ignores the line.
      k->file = FileIndex(file);
      k->line = line;
    }
    return;
  }
  const size_t bytes = std::strlen(text) + 1;
  if (gKeptCount >= kNames || bytes > kText - gTextUsed) return;
  std::memcpy(gText + gTextUsed, text, bytes);
  // A file that finds no room does not cost the name its place: it is kept with file -1.
  gKept[gKeptCount++] = {id, gTextUsed, line, FileIndex(file)};
  gTextUsed += u32(bytes);
}

const char* NamesGiven_Text(u32 id) {
  const Kept* k = FindKept(id);
  // Points into gText, so the text holds only until names kept after a NamesGiven_Reset overwrite
  // it.
  return k ? gText + k->textAt : nullptr;
}

bool NamesGiven_Placed(u32 id) {
  const Kept* k = FindKept(id);
  return k && k->file >= 0;
}

NamesGivenShown NamesGiven_Show(u32 id) {
  NamesGivenShown out;
  const Kept* k = FindKept(id);
  // A kept name wins; the scripts' lookup is asked only when there is none.
  const char* quoted = !k && gQuoted ? gQuoted(id) : nullptr;
  if (!k && quoted) {
    std::snprintf(out.text, sizeof out.text, "'%s'", OS_Escaped(quoted).c_str());
    return out;
  }
  if (!k) {
    std::snprintf(out.text, sizeof out.text, "0x%08X", id);
    return out;
  }
  const std::string name = OS_Escaped(gText + k->textAt);
  if (k->file < 0) {
    std::snprintf(out.text, sizeof out.text, "\"%s\"", name.c_str());
    return out;
  }
  const std::string file = OS_Escaped(gFileText + gFileAt[k->file]);
  if (k->line)
    std::snprintf(out.text, sizeof out.text, "\"%s\" (\"%s\" line %u)", name.c_str(), file.c_str(), k->line);
  else
    std::snprintf(out.text, sizeof out.text, "\"%s\" (\"%s\")", name.c_str(), file.c_str());
  return out;
}

bool NamesGiven_FirstSaid(const char* site, u32 id) {
  for (u32 i = 0; i < gSaidCount; ++i)
    if (gSaid[i].id == id && std::strcmp(gSaid[i].site, site) == 0) return false;
  // A full table answers as if the line had been said, because a line that cannot be recorded
  // would repeat on every call.
  if (gSaidCount >= kSaid) return false;
  gSaid[gSaidCount++] = {site, id};
  return true;
}

bool NamesGiven_SayNotFound(const char* site, u32 id, const char* what, const char* kind, const char* where,
                            const char* outcome) {
  // Identifier 0 is turned away first, so it takes no entry in the table.
  if (!id || !NamesGiven_FirstSaid(site, id)) return false;
  OSReport("%s: %s names the %s %s, which %s; %s\n", site, what, kind, NamesGiven_Show(id).text, where, outcome);
  return true;
}

void NamesGiven_ForgetSaid() { gSaidCount = 0; }

// gQuoted is not cleared, so the scripts' lookup goes on working after a reset.
void NamesGiven_Reset() { gKeptCount = gTextUsed = gFileCount = gFileTextUsed = gSaidCount = 0; }
