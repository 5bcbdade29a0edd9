// Localised texts by the identifier of their key (Ostvale::Crc32 of the key),
// each a zero-terminated UTF-16 string kept on the manager's own heap.
//
// Two file forms load into it. The record form is big-endian: the word
// 0x1BADBABE, then records {u32 identifier, u32 byte length n, n bytes of
// UTF-16 text with its zero unit} to the end of the file. The text form is
// lines of key then text, UTF-16 little-endian after the mark FF FE or 8-bit
// without it; controller-button tokens in the texts become icon codes. Every
// text is stored as UTF-16 whichever form it came in. A later load of a key
// replaces its text.
#pragma once
#include "core/HashFixed.h"
#include "core/Heap.h"
#include "core/Mem.h"

enum : u32 {
  STRINGFILE_MAGIC = 0x1BADBABE,
  STRINGMGR_LINE_MAX = 4096,  // units of an expanded text line, its zero included
  STRINGMGR_KEY_MAX = 128,    // characters of a key, its zero included
};

class StringMgr {
 public:
  MEM_CLASS_ALLOC

  // A heap of units x 2,048 bytes in the second bank and room for capacity
  // texts (capacity / 5 hash buckets).
  StringMgr(u32 units, u32 capacity);
  ~StringMgr();

  // The text, or an empty string for an identifier not loaded.
  const char16_t* GetString(u32 id) const;
  // Whether a text is loaded for the identifier (an empty one counts).
  bool Holds(u32 id) const;
  u32 NumStrings() const;
  // False when its heap or table could not be made.
  bool IsReady() const { return mpTable != nullptr; }
  // Walks its heap and its table (Heap_Check, HashFixed_Check); true when
  // both are sound or were never made.
  bool Check() const;

  // The record form. A file whose records do not fit it exactly is refused
  // whole with a message (0); 1 once loaded.
  // `name`, when given, is the file the bytes came from, for the messages.
  int LoadStrings2Mem(const void* buffer, u32 size, const char* name = nullptr);
  // The text form: 1 for UTF-16 text, 0 for 8-bit text.
  int ParseStrings2Mem(const void* buffer, u32 size);

  // Token expansion of one text line into out (at most outMax units with the
  // terminating zero; the rest is cut).
  void ParseString(char16_t* out, u32 outMax, const char16_t* in) const;
  void ParseString(char* out, u32 outMax, const char* in) const;

 private:
  bool Store(u32 id, const char16_t* text, u32 units);
  void TakeLine(const char16_t* line, u32 length, char* key, bool* haveKey);

  u32 mHeapSize;
  Heap* mpHeap;
  u32 mCapacity;
  HashFixed* mpTable;
};
