// The registry of descriptor types and of the records ("descriptors") read
// from descriptor files. Code configured by data registers its type once at
// start-up; records then come from XML text (AddXML) or a binary image
// (LoadFile) and are found by identifier, name or type. Records keep the
// binary layout, big-endian, whichever form they came from, so a binary
// record is used exactly as loaded.
//
// Everything the registry allocates comes from its own heap: records,
// headers, tables, the manager itself.
#pragma once
#include "core/DynArray.h"
#include "core/HashTab.h"
#include "core/Mem.h"
#include "core/MemPool.h"
#include "core/XML.h"
#include "entity/DescriptorEntry.h"

// One record. Kept in host order; a binary file stores the first five fields
// big-endian with a 32-bit data slot, followed by the data size.
struct DescHeader {
  u32 id;
  u32 type;
  u32 set;       // the data group the record was loaded with
  u16 ownsData;  // 1: the data is freed with the record
  u8 zero0;
  u8 zero1;
  void* data;
};

class DescMgr {
 public:
  MEM_CLASS_ALLOC

  typedef int (*ParserFn)(XML* xml, void* record);
  typedef void (*RecordFn)(void* record);

  struct DescType {
    u32 id;
    u32 size;          // bytes of one record
    const char* name;  // the XML element of a record
    ParserFn parser;   // reads a record itself, returning its identifier; or null
    RecordFn fixup;    // run on every record by Fixup(); or null
    s32 entryCount;
    const DescriptorEntry* entries;
    s32 groupCount;
    XMLKeyword* groupKeywords;  // {k, k-th group element} ..., {GROUP_END, "/" + name}, end
    RecordFn flip;              // run on each record read from a binary file, before any fix-up; or null
    // A type read by its own parser: the name fields its parser reads, as
    // rows that declare what each names (DeclareNames); never read through.
    s32 nameCount;
    const DescriptorEntry* names;
  };

  enum : u32 {
    MAX_TYPES = 64,
    KEYWORD_COUNT = MAX_TYPES + 3,
    KEYWORD_DESCRIPTORS = 64,
    KEYWORD_DESCRIPTORS_END = 65,
    GROUP_END = 999,
    RECORD_BUCKETS = 97,
    HEADER_PAGES = 1000,
    BINARY_MAGIC = 0x1BADBABE,
    BINARY_HEADER_SIZE = 24,
  };

  static DescMgr* mpMgr;

  // Once; a second call does nothing.
  static void Create(unsigned int bytes);
  static void Destroy();

  // 1 when registered; 0 with a message when there is no manager, no name,
  // or already MAX_TYPES types.
  static int RegisterType(int id, const char* name, ParserFn parser, RecordFn fixup, int size,
                          const DescriptorEntry* entries, int count, RecordFn flip);

  // A descriptor file in XML form; every record made is tagged with `set`.
  // Given the file's name, a file that ends inside an element is named.
  static void AddXML(const char* text, int size, int set, const char* file = nullptr);
  // A descriptor file in binary form (first word BINARY_MAGIC).
  static void LoadFile(const char* data, int size);

  // The data of the record filed under id with the type, or of any type for
  // -1; null for id 0. Records of different types may share an identifier
  // (their names are Crc32 values); a clash is reported when the second
  // arrives. A record of the same type replaces the earlier one.
  static void* FindID(int id, int type);
  static void* FindName(const char* name, int type);
  static int CountByType(int type);
  // At most max records of the type, in the record table's order.
  static int FindAllByType(int type, void** out, int max);
  // Each type's fixup on each of its records, types in registration order.
  static void Fixup();
  // Removes every record tagged with `set`.
  static void Flush(int set);

  // The defaults of the entries, written at record + base; never past
  // recordSize bytes of the record.
  static void SetDefaults(void* record, u32 recordSize, const DescriptorEntry* entries, int count, int base);
  // Reads one record whose start element is the current row.
  static void ParseXMLDescriptor(XML* xml, void* record, DescType* type, const char* name);
  // For a type's own parser: says, with the file and line, each attribute of
  // the current row that none of `names` is (its value is not read) and a
  // row whose start tag is malformed.
  static void SayUnknownAttributes(const XML* xml, const char* const* names, int count, const char* record);
  // For a type's own parser: says, with the file and line, an element of the
  // record that is none of its parts (a comment or a closing row is none).
  static void SayUnknownElement(const XML* xml, const char* type, const char* record);
  // For a type's own parser: keeps the name the current row's attribute
  // gives (with the suffix the game adds to it, or none) as the file wrote
  // it, with the file and line (core/NamesGiven.h).
  static void KeepGivenName(XML* xml, const char* attribute, const char* suffix = nullptr);
  // For a type read by its own parser: the rows of the name fields it reads
  // (groups for its row elements, the fields with what each names), which the
  // walk of every name field (entity/NameFields.h) lists; kept, not copied.
  static void DeclareNames(int type, const DescriptorEntry* entries, int count);
  // For a type's own parser: the file AddXML reads, or null when its caller
  // gave none.
  static const char* ReadingFile();

  u32 heapSize;
  Heap* heap;
  DynArray* types;  // of DescType, in registration order; the position is the type's index
  XMLKeyword keywords[KEYWORD_COUNT];
  HashTab* records;  // DescHeader* by record identifier
  MemPool* headerPool;

 private:
  static DescType* TypeAt(int index);
  static DescType* TypeById(u32 id);
  // The type's element name, for messages.
  static const char* TypeName(u32 type);
  static void RewriteKeywords();
  static XMLKeyword* BuildGroupKeywords(const char* name, const DescriptorEntry* entries, int count, s32* groups);
  // Takes a header and files the record under its identifier; 0 when the
  // pool or the table has no room.
  static int AddRecord(u32 id, u32 type, u32 set, void* data);
  static int AddXMLRecord(XML* xml, DescType* type, int set);
  static void ReadGroup(XML* xml, u8* record, DescType* type, const char* name, int group);
};
