// Archetype files in XML form. Values are written through the component
// type's rows into the big-endian parameter block, converted by the row's
// type, so an XML archetype holds the same bytes as the binary one.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/XML.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"

namespace {

enum : u32 {
  K_RENAMING,
  K_RENAME,
  K_RENAMING_END,
  K_ARCHETYPES,
  K_ARCHETYPE,
  K_COMPONENT,
  K_FLOAT,
  K_BOOL,
  K_CRC32,
  K_INT,
  K_COLOR,
  K_LIST,
  K_ITEM,
  K_LIST_END,
  K_MULTILIST,
  K_MLLIST,
  K_MLITEM,
  K_MLLIST_END,
  K_MULTILIST_END,
  K_MARKPOS,
  K_MARKMTX,
  K_BOUNDBOX,
  K_VECTOR,
  K_STRING32,
  K_TEXTURE,
  K_COMPONENT_END,
  K_ARCHETYPE_END,
  K_ARCHETYPES_END,
};

const XMLKeyword kKeywords[] = {
    {K_RENAMING, "renaming"},
    {K_RENAME, "rename"},
    {K_RENAMING_END, "/renaming"},
    {K_ARCHETYPES, "archetypes"},
    {K_ARCHETYPE, "archetype"},
    {K_COMPONENT, "component"},
    {K_FLOAT, "float"},
    {K_BOOL, "bool"},
    {K_CRC32, "crc32"},
    {K_INT, "int"},
    {K_COLOR, "color"},
    {K_LIST, "list"},
    {K_ITEM, "item"},
    {K_LIST_END, "/list"},
    {K_MULTILIST, "multilist"},
    {K_MLLIST, "mllist"},
    {K_MLITEM, "mlitem"},
    {K_MLLIST_END, "/mllist"},
    {K_MULTILIST_END, "/multilist"},
    {K_MARKPOS, "markpos"},
    {K_MARKMTX, "markmtx"},
    {K_BOUNDBOX, "boundbox"},
    {K_VECTOR, "vector"},
    {K_STRING32, "string32"},
    {K_TEXTURE, "texture"},
    {K_COMPONENT_END, "/component"},
    {K_ARCHETYPE_END, "/archetype"},
    {K_ARCHETYPES_END, "/archetypes"},
    {XML_KEYWORD_END, nullptr},
};

const f32 kXmlDegToRad = 0.017453292f;
const Align_t kXmlBlockAlign = 4;

typedef char Text[XML_VALUE_SIZE];

// A name quoted from the file in a message: escaped, so that a damaged byte
// reaches the log as \xNN, and cut to 64 bytes.
std::string ArchetypeXmlShown(const char* text) {
  return OS_Escaped(std::string_view(text, std::min<size_t>(std::strlen(text), 64)));
}

u32 NameId(const char* text) {
  if (!*text) return 0;
  Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(text);
  return Ostvale::Crc32(text).GetValue();
}

u32 TagId(XML* xml, const char* name) {
  Text text;
  XML_Tag1z(xml, name, text, true);
  return NameId(text);
}

// A name the game may call as a script function: kept, for the message that
// names one the scripts lack.
u32 ArchetypeCallId(const char* text) {
  const u32 id = NameId(text);
  if (id) Ostvale::ReverseCrc32MgrSingleton::Instance()->Keep(Ostvale::Crc32(int(id)), text);
  return id;
}

// A name a component's field gives is kept as the file wrote it, so that
// one the game then looks up and does not find is said so.
void KeepArchetypeName(XML* xml, const char* file) {
  Text written;
  if (XML_Tag1z(xml, "value", written, false) && written[0])
    NamesGiven_Keep(Ostvale::Crc32(written).GetValue(), written, file, xml->rowLine);
}

void PutF32s(u8* p, const f32* v, int n) {
  for (int i = 0; i < n; ++i) BE_Write<f32>(p + 4 * i, v[i]);
}

// Where a value of an open list or multilist goes when it closes.
struct FieldRef {
  u8* params;
  u32 size;
  const ComponentStructDescEntry* row;

  u8* At(u32 bytes) const {
    if (u64(row->offset) + bytes <= size) return params + row->offset;
    OSReport("ArchetypeMgr::ParseFile: parameter 0x%08x at %u lies outside the %u-byte block; not written\n", row->key,
             row->offset, size);
    return nullptr;
  }
};

// Builds one multilist block: lists of items interleaved, filled list by list.
class XmlMultilist {
 public:
  bool Open(XML* xml, const FieldRef& field, const char* file) {
    int lists = 0, items = 0;
    XML_Tag1i(xml, "numlists", &lists);
    XML_Tag1i(xml, "numitems", &items);
    u64 bytes = 4 + 4 * u64(lists < 0 ? 0 : lists) * u64(items < 0 ? 0 : items);
    if (lists < 0 || items < 0 || bytes > 0xFFFFFFFFu) {
      OSReport("ArchetypeMgr::ParseFile: %s:%u: multilist of %d lists of %d items refused\n", file, xml->rowLine, lists,
               items);
      return false;
    }
    u8* block = static_cast<u8*>(_Mem_AllocAlign(u32(bytes), kXmlBlockAlign));
    if (!block) return false;
    if (!ArchetypeMgr::AddListBlock(block)) {
      Mem_Free(block);
      return false;
    }
    std::memset(block, 0, size_t(bytes));
    BE_Write<u32>(block, u32(items));
    mBlock = block;
    mFile = file;
    mField = field;
    mLists = u32(lists);
    mItems = u32(items);
    mList = 0;
    mItem = 0;
    mItemType = 0;
    return true;
  }
  bool IsOpen() const { return mBlock != nullptr; }
  void StartList(XML* xml) {
    mItem = 0;
    Text type;
    XML_Tag1z(xml, "type", type, true);
    mItemType = NameId(type);
    if (mList >= mLists) {
      OSReport("ArchetypeMgr::ParseFile: %s:%u: multilist has %u lists; list %u skipped\n", mFile, xml->rowLine, mLists,
               mList + 1);
    } else if (mItemType != Ostvale::Crc32("float").GetValue() && mItemType != Ostvale::Crc32("crc32").GetValue()) {
      OSReport(
          "ArchetypeMgr::ParseFile: %s:%u: a multilist's list of type \"%s\" holds neither floats nor "
          "identifiers; its items are left 0\n",
          mFile, xml->rowLine, ArchetypeXmlShown(type).c_str());
    }
  }
  // The list of the item, when it wrote a name (its text in text), else -1.
  int Item(XML* xml, Text& text) {
    u32 item = mItem++;
    if (mList >= mLists) return -1;
    if (item >= mItems) {
      OSReport("ArchetypeMgr::ParseFile: %s:%u: multilist lists hold %u items; item %u skipped\n", mFile, xml->rowLine,
               mItems, item + 1);
      return -1;
    }
    u8* word = mBlock + 4 * ComponentMultilist_Word(mList, item, mLists);
    const bool floats = mItemType == Ostvale::Crc32("float").GetValue();
    if (!floats && mItemType != Ostvale::Crc32("crc32").GetValue()) return -1;
    f32 f = 0;
    if (floats ? !XML_Tag1f(xml, "value", &f) : !XML_Tag1z(xml, "value", text, true)) {
      OSReport("ArchetypeMgr::ParseFile: %s:%u: a multilist's item gives no value; left 0\n", mFile, xml->rowLine);
      return -1;
    }
    if (floats) {
      BE_Write<f32>(word, f);
      return -1;
    }
    BE_Write<u32>(word, NameId(text));
    return int(mList);
  }
  // A list or a block short of what its row said it holds is said: what it
  // lacks is left 0.
  void EndList(const XML* xml) {
    if (mList < mLists && mItem < mItems)
      OSReport("ArchetypeMgr::ParseFile: %s:%u: a multilist's list holds %u of its %u items; the rest are left 0\n",
               mFile, xml->rowLine, mItem, mItems);
    ++mList;
  }
  void Close(const XML* xml) {
    if (mList < mLists)
      OSReport("ArchetypeMgr::ParseFile: %s:%u: a multilist of %u lists holds %u; the rest are left 0\n", mFile,
               xml->rowLine, mLists, mList);
    if (u8* p = mField.At(4)) BE_Write<u32>(p, OS_ToConsole(mBlock));
    mBlock = nullptr;
  }
  // The block stays with the manager; only its field is never written.
  void Abandon() { mBlock = nullptr; }

 private:
  u8* mBlock = nullptr;
  const char* mFile = "";
  FieldRef mField = {};
  u32 mLists = 0;
  u32 mItems = 0;
  u32 mList = 0;
  u32 mItem = 0;
  u32 mItemType = 0;
};

class Reader {
 public:
  Reader(const char* text, int size, const char* file) : mFile(file && *file ? file : "archetypes") {
    XML_Init(&mXml, 1.0f, text, size);
  }
  int Run();

 private:
  void Row();
  bool RefuseMalformed();
  void SayMisplaced(u32 line, const char* fault, const char* done) const;
  bool Ignores() const;
  // Notes text the reader would pass over between the last row and the next
  // (a tag whose '<' was damaged), for the next row's check.
  void NoteStrayText();
  // Whether the row stands where the file's nesting allows it, and closes
  // what it opened; keeps the open elements. False with mNestFault set.
  bool NestsRow();
  bool NestFault(u32 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Rename();
  void OpenArchetype();
  void Inherit(const Archetype* parent);
  void CloseArchetype();
  void OpenComponent();
  void Value();
  bool StoreWord(u8* p, const ComponentStructDescEntry* row);
  bool StoreText(u8* p, u32 room);
  void SayUnknownRow() const;
  void SkipUnknownRow();
  u32 OpenArchetypes() const;
  void EndArchetype();
  void NoteDropped();
  void SayDropped(bool atItsEnd) const;
  void OpenList(const FieldRef& field);
  void Item();
  void CloseList();
  void MultilistItem();
  void KeepHitNames();
  bool SelfClosing() const { return mXml.opens <= mXml.closes; }

  XML mXml;
  const char* mFile;
  bool mRefused = false;  // the open archetype holds a malformed row
  // The elements open around the row, outermost first.
  static constexpr u32 kNestDepth = 16;
  u32 mOpen[kNestDepth] = {};
  u32 mOpenCount = 0;
  char mStray[96] = {};  // what is wrong before the row (text found, escaped); empty when none
  u32 mStrayLine = 0;
  char mNestFault[192] = {};
  u32 mNestLine = 0;
  char mText[96] = {};  // text after the row's start tag (escaped), or a declaration over rows; empty when none
  u32 mTextLine = 0;
  u32 mResult = 0;
  bool mNamed = false;
  Archetype* mArchetype = nullptr;
  char mFullName[2 * XML_VALUE_SIZE + 1] = {};
  u32 mArchetypeDepth = 0;  // the archetype elements open in the file where the open archetype starts
  // An archetype closed by the end of one inside it (which is ignored): its
  // own end is still to come, and the rows before it are dropped.
  struct ClosedEarly {
    char name[2 * XML_VALUE_SIZE + 1];
    u32 line;   // of the end that closed it; 0: none
    u32 depth;  // its depth, as mArchetypeDepth
    u32 rows;   // dropped since, the first and last on these lines
    u32 first, last;
  } mEarly = {};
  ArchetypeComponent* mComponent = nullptr;
  const ComponentRegistration* mRegistration = nullptr;
  // The open component's name and type as the file gives them, for messages.
  char mComponentName[64] = {};
  char mComponentType[64] = {};
  u8* mList = nullptr;
  FieldRef mListField = {};
  XmlMultilist mMultilist;
  // The names the open archetype's material attributes give, one after the
  // other, each ended by 0: the function a target's hit calls, where the
  // archetype is a target's (else values its hits pass on).
  char mHitNames[256] = {};
  u32 mHitNamesUsed = 0;
};

int Reader::Run() {
  // A closing row more than the file opened is said as the row it is: the
  // rows after it are read on.
  while (!mXml.atEnd) {
    NoteStrayText();
    XML_GetRow(&mXml, kKeywords);
    Row();
  }
  if (mArchetype) {
    if (!mRefused)
      OSReport("ArchetypeMgr::ParseFile: %s: archetype \"%s\" is never closed; dropped\n", mFile,
               ArchetypeXmlShown(mFullName).c_str());
    ArchetypeMgr::DeleteArchetype(mArchetype);
  }
  if (mEarly.line) SayDropped(false);
  return int(mResult);
}

// A row whose attributes do not read, inside an archetype, refuses the
// archetype whole, as a bad record of the binary form does: what the row
// meant cannot be known, and an archetype without it would build objects that
// behave otherwise. Once refused, its rows are passed over up to its end.
// Outside an archetype the row alone is skipped. A row out of its place, or
// text between rows, is only said: the reader takes the row as its context
// has it (an item with no list open, a value with no component, an archetype
// inside another are ignored) and the archetype is made with what stands.
// True when the row is not to be read.
bool Reader::RefuseMalformed() {
  const bool nests = NestsRow();
  if (mRefused) {
    if (mXml.keyword == K_ARCHETYPE_END) CloseArchetype();
    return true;
  }
  if (mStray[0]) SayMisplaced(mStrayLine, mStray, "passed over");
  if (mXml.fault[0]) {
    if (!mArchetype && mXml.keyword == K_ARCHETYPE) OpenArchetype();
    if (!mArchetype) {
      OSReport("ArchetypeMgr::ParseFile: %s:%u: %s; row skipped\n", mFile, mXml.rowLine, mXml.fault);
      return true;
    }
    OSReport("ArchetypeMgr::ParseFile: %s:%u: %s; archetype \"%s\" refused\n", mFile, mXml.rowLine, mXml.fault,
             ArchetypeXmlShown(mFullName).c_str());
    mRefused = true;
    if ((mXml.keyword == K_ARCHETYPE && SelfClosing()) || mXml.keyword == K_ARCHETYPE_END) CloseArchetype();
    return true;
  }
  if (!nests) {
    // An archetype inside an open one is ignored, and its end closes the open one.
    char closes[2 * XML_VALUE_SIZE + 64] = "";
    if (mXml.keyword == K_ARCHETYPE && mArchetype && !SelfClosing())
      std::snprintf(closes, sizeof closes, ": its end closes archetype \"%s\"", ArchetypeXmlShown(mFullName).c_str());
    const std::string done = std::string(Ignores() ? "skipped" : "read") + closes;
    SayMisplaced(mNestLine, mNestFault, done.c_str());
  }
  if (mText[0]) SayMisplaced(mTextLine, mText, "passed over");
  return false;
}

void Reader::SayMisplaced(u32 line, const char* fault, const char* done) const {
  OSReport("ArchetypeMgr::ParseFile: \"%s\" line %u: %s; %s\n", OS_Escaped(mFile).c_str(), line, fault, done);
}

// Whether the row has nothing open to go in, so that reading it does nothing.
bool Reader::Ignores() const {
  switch (mXml.keyword) {
    case K_ARCHETYPE:
      return mArchetype != nullptr;
    case K_ARCHETYPE_END:
      return mArchetype == nullptr;
    case K_COMPONENT:
      return !mArchetype || mComponent;
    case K_ITEM:
    case K_LIST_END:
      return !mList;
    case K_MLLIST:
    case K_MLITEM:
    case K_MLLIST_END:
    case K_MULTILIST_END:
      return !mMultilist.IsOpen();
    case K_RENAMING:
    case K_RENAMING_END:
    case K_ARCHETYPES:
    case K_ARCHETYPES_END:
    case K_RENAME:
      return false;
    default:  // a parameter's value, or the end of a component
      return !mComponent;
  }
}

void Reader::NoteStrayText() {
  mStray[0] = 0;
  XML_StrayBeforeRow(&mXml, mStray, sizeof mStray, &mStrayLine);
}

namespace {

bool ArchetypeXmlOpens(u32 keyword) {
  switch (keyword) {
    case K_ARCHETYPES:
    case K_RENAMING:
    case K_ARCHETYPE:
    case K_COMPONENT:
    case K_LIST:
    case K_MULTILIST:
    case K_MLLIST:
      return true;
    default:
      return false;
  }
}

// The element a closing row closes; 0 for a row that closes nothing.
u32 ArchetypeXmlClosed(u32 keyword) {
  switch (keyword) {
    case K_ARCHETYPES_END:
      return K_ARCHETYPES;
    case K_RENAMING_END:
      return K_RENAMING;
    case K_ARCHETYPE_END:
      return K_ARCHETYPE;
    case K_COMPONENT_END:
      return K_COMPONENT;
    case K_LIST_END:
      return K_LIST;
    case K_MULTILIST_END:
      return K_MULTILIST;
    case K_MLLIST_END:
      return K_MLLIST;
    default:
      return 0;
  }
}

// Whether an element may stand directly in `parent` (0: the file's top).
bool ArchetypeXmlStandsIn(u32 keyword, u32 parent) {
  switch (keyword) {
    case K_ARCHETYPES:
      return parent == 0;
    case K_RENAMING:
    case K_ARCHETYPE:
      return parent == 0 || parent == K_ARCHETYPES;
    case K_RENAME:
      return parent == 0 || parent == K_ARCHETYPES || parent == K_RENAMING;
    case K_COMPONENT:
      return parent == K_ARCHETYPE;
    case K_ITEM:
      return parent == K_LIST;
    case K_MLLIST:
      return parent == K_MULTILIST;
    case K_MLITEM:
      return parent == K_MLLIST;
    default:  // a parameter's value
      return parent == K_COMPONENT;
  }
}

const char* ArchetypeXmlName(u32 keyword) {
  for (const XMLKeyword* k = kKeywords; k->name; ++k)
    if (k->id == keyword) return k->name;
  return "?";
}

}  // namespace

bool Reader::NestFault(u32 line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(mNestFault, sizeof mNestFault, format, args);
  va_end(args);
  mNestLine = line;
  return false;
}

// A tag damaged in one byte leaves the rows around it where the file's
// nesting does not have them (an item with no list open, a list's items
// after its end) or text between elements: each is said with its line. The
// open elements kept here are the file's, whatever the reader took of them.
bool Reader::NestsRow() {
  const u32 k = mXml.keyword;
  const u32 line = mXml.rowLine;
  mText[0] = 0;
  // A declaration whose quote was damaged runs on over the rows after it.
  if (mXml.declaration && std::strchr(mXml.row + 1, '<')) {
    std::snprintf(mText, sizeof mText, "the declaration runs on over the rows after it");
    mTextLine = line;
    return true;
  }
  if (k == XML_KEYWORD_NONE || k == XML_KEYWORD_END || mXml.declaration) return true;
  if (const u32 closed = ArchetypeXmlClosed(k)) {
    u32 at = mOpenCount;
    while (at > 0 && mOpen[at - 1] != closed) --at;
    if (at == 0)
      return NestFault(line, "</%s> closes no <%s> open", ArchetypeXmlName(closed), ArchetypeXmlName(closed));
    // What it closes with it: a component may go unclosed (an unknown row
    // that stood for its end was said), a list never.
    for (u32 i = at; i < mOpenCount; ++i) {
      if (mOpen[i] != K_COMPONENT) {
        const char* inner = ArchetypeXmlName(mOpen[i]);
        mOpenCount = at - 1;
        return NestFault(line, "<%s> is never closed before </%s>", inner, ArchetypeXmlName(closed));
      }
    }
    mOpenCount = at - 1;
    return true;
  }
  const u32 parent = mOpenCount ? mOpen[mOpenCount - 1] : 0;
  const bool stands = ArchetypeXmlStandsIn(k, parent);
  if (!SelfClosing()) {
    if (!ArchetypeXmlOpens(k)) return NestFault(line, "<%s> does not close where it opens", ArchetypeXmlName(k));
    if (mOpenCount == kNestDepth)
      return NestFault(line, "<%s> lies deeper than %u elements", ArchetypeXmlName(k), kNestDepth);
    mOpen[mOpenCount++] = k;
  }
  if (!stands) {
    if (parent == 0) return NestFault(line, "<%s> stands outside every element it belongs in", ArchetypeXmlName(k));
    return NestFault(line, "<%s> stands inside <%s>", ArchetypeXmlName(k), ArchetypeXmlName(parent));
  }
  XML_StrayInRow(&mXml, mText, sizeof mText, &mTextLine);
  return true;
}

void Reader::Row() {
  if (RefuseMalformed()) return;
  NoteDropped();
  switch (mXml.keyword) {
    case K_RENAME:
      Rename();
      break;
    case K_ARCHETYPES:
      if (!mNamed) mResult = TagId(&mXml, "name");
      mNamed = true;
      break;
    case K_RENAMING:
    case K_RENAMING_END:
      break;
    case K_ARCHETYPE:
      if (mArchetype) break;
      OpenArchetype();
      if (SelfClosing()) CloseArchetype();
      break;
    case K_COMPONENT:
      if (!mArchetype || mComponent) break;
      OpenComponent();
      if (SelfClosing()) mComponent = nullptr;
      break;
    case K_ITEM:
      Item();
      break;
    case K_LIST_END:
      CloseList();
      break;
    case K_MLLIST:
      if (mMultilist.IsOpen()) mMultilist.StartList(&mXml);
      break;
    case K_MLITEM:
      if (mMultilist.IsOpen()) MultilistItem();
      break;
    case K_MLLIST_END:
      if (mMultilist.IsOpen()) mMultilist.EndList(&mXml);
      break;
    case K_MULTILIST_END:
      if (mMultilist.IsOpen()) mMultilist.Close(&mXml);
      break;
    case K_COMPONENT_END:
      mComponent = nullptr;
      break;
    case K_ARCHETYPE_END:
      EndArchetype();
      break;
    case K_FLOAT:
    case K_BOOL:
    case K_CRC32:
    case K_INT:
    case K_COLOR:
    case K_LIST:
    case K_MULTILIST:
    case K_MARKPOS:
    case K_MARKMTX:
    case K_BOUNDBOX:
    case K_VECTOR:
    case K_STRING32:
    case K_TEXTURE:
      Value();
      break;
    default:
      SkipUnknownRow();
      break;
  }
}

// A row of no keyword is passed over with its section. One whose name is gone
// is said as the descriptor files' reader says it: what stands in the name's
// place, which the section's skip would pass over unsaid.
void Reader::SkipUnknownRow() {
  char what[96];
  u32 line = 0;
  if (XML_NamelessRow(&mXml, what, sizeof what, &line))
    SayMisplaced(line, what, "passed over");
  else if (mXml.keyword == XML_KEYWORD_NONE)
    SayUnknownRow();
  XML_SkipSection(&mXml);
}

u32 Reader::OpenArchetypes() const {
  u32 n = 0;
  for (u32 i = 0; i < mOpenCount; ++i) n += mOpen[i] == K_ARCHETYPE;
  return n;
}

// An archetype's end. One that ends an archetype inside the open one (said
// where it opened) closes the open one, as the file's reader always has: the
// rows up to the open one's own end are dropped, and that end, which closes
// nothing left, says them.
void Reader::EndArchetype() {
  const u32 open = OpenArchetypes();  // with this row's element closed
  if (mEarly.line && !mArchetype && open < mEarly.depth) {
    SayDropped(true);
    mEarly.line = 0;
    return;
  }
  if (mArchetype && mArchetypeDepth && open >= mArchetypeDepth && !mEarly.line) {
    std::snprintf(mEarly.name, sizeof mEarly.name, "%s", mFullName);
    mEarly.line = mXml.rowLine;
    mEarly.depth = mArchetypeDepth;
    mEarly.rows = 0;
  }
  CloseArchetype();
}

// A row of the archetype closed early, which no archetype is open to take.
void Reader::NoteDropped() {
  const u32 k = mXml.keyword;
  if (!mEarly.line || k > K_ARCHETYPES_END || !Ignores()) return;
  if (k == K_ARCHETYPE_END && OpenArchetypes() < mEarly.depth) return;  // its own end
  if (mEarly.rows++ == 0) mEarly.first = mXml.rowLine;
  mEarly.last = mXml.rowLine;
}

void Reader::SayDropped(bool atItsEnd) const {
  char what[3 * XML_VALUE_SIZE];
  char done[96] = "passed over";
  if (mEarly.rows == 1)
    std::snprintf(done, sizeof done, "the row after that end (line %u) is dropped", mEarly.first);
  else if (mEarly.rows)
    std::snprintf(done, sizeof done, "the %u rows after that end (lines %u to %u) are dropped", mEarly.rows,
                  mEarly.first, mEarly.last);
  const std::string name = ArchetypeXmlShown(mEarly.name);
  if (atItsEnd) {
    std::snprintf(what, sizeof what,
                  "</archetype> ends archetype \"%s\", which the end of an archetype inside it closed at line %u",
                  name.c_str(), mEarly.line);
    SayMisplaced(mXml.rowLine, what, done);
    return;
  }
  std::snprintf(what, sizeof what,
                "archetype \"%s\", which the end of an archetype inside it closed here, has no end of its own",
                name.c_str());
  SayMisplaced(mEarly.line, what, mEarly.rows ? done : "the file ends");
}

// A row the reader has no keyword for: a damaged element's name, whose
// section is passed over (with what it held).
void Reader::SayUnknownRow() const {
  if (!mXml.tag[0] || mXml.declaration) return;
  const bool closing = mXml.opens == 0 && mXml.closes > 0;
  OSReport("ArchetypeMgr::ParseFile: %s:%u: <%s%s> is no element of an archetype file; skipped\n", mFile, mXml.rowLine,
           closing ? "/" : "", ArchetypeXmlShown(mXml.tag).c_str());
}

void Reader::Rename() {
  ArchetypeMgr* mgr = ArchetypeMgr::mpMgr;
  if (mgr->numRenames >= ArchetypeMgr::MAX_RENAMES) return;
  mgr->renames[mgr->numRenames++] = {TagId(&mXml, "from"), TagId(&mXml, "to")};
}

void Reader::OpenArchetype() {
  Text name, parent;
  XML_Tag1z(&mXml, "name", name, true);
  bool hasParent = XML_Tag1z(&mXml, "parent", parent, true) && parent[0];
  if (hasParent)
    std::snprintf(mFullName, sizeof mFullName, "%s|%s", parent, name);
  else
    std::snprintf(mFullName, sizeof mFullName, "%s", name);
  auto* a = static_cast<Archetype*>(_Mem_Alloc(sizeof(Archetype)));
  if (!a) {
    OSReport("ArchetypeMgr::ParseFile: no memory for archetype \"%s\"\n", ArchetypeXmlShown(mFullName).c_str());
    return;
  }
  std::memset(a, 0, sizeof *a);
  a->persistent = 1;
  mArchetype = a;
  mArchetypeDepth = OpenArchetypes();
  if (hasParent) {
    if (const Archetype* p = ArchetypeMgr::Find(int(NameId(parent))))
      Inherit(p);
    else
      OSReport(
          "ArchetypeMgr::ParseFile: %s:%u: archetype \"%s\" names the parent \"%s\", which no archetype read "
          "before it is; it has only its own components\n",
          mFile, mXml.rowLine, ArchetypeXmlShown(name).c_str(), ArchetypeXmlShown(parent).c_str());
  }
  int flag = 0;
  if (XML_Tag1b(&mXml, "deprecated", &flag)) a->deprecated = u8(flag);
  if (XML_Tag1b(&mXml, "persistent", &flag)) a->persistent = u8(flag);
  if (XML_Tag1b(&mXml, "globalsave", &flag)) a->globalSave = u8(flag);
  Text text;
  if (XML_Tag1z(&mXml, "factory", text, true)) {
    u32 id = NameId(text);
    a->factory = id ? ComponentContainerMgr::FindFactory(int(id)) : nullptr;
  }
  if (XML_Tag1z(&mXml, "updatescript", text, true)) a->updateScript = ArchetypeCallId(text);
  if (XML_Tag1z(&mXml, "eventscript", text, true)) a->eventScript = ArchetypeCallId(text);
}

void Reader::Inherit(const Archetype* parent) {
  Archetype* a = mArchetype;
  a->deprecated = parent->deprecated;
  a->persistent = parent->persistent;
  a->globalSave = parent->globalSave;
  a->updateScript = parent->updateScript;
  a->eventScript = parent->eventScript;
  for (u32 i = 0; i < parent->numComponents && a->numComponents < ARCHETYPE_MAX_COMPONENTS; ++i) {
    const ArchetypeComponent* from = parent->components[i];
    ArchetypeComponent* c = ArchetypeMgr::NewComponent(from->name, from->type, from->size);
    if (!c) return;
    std::memcpy(c->params, from->params, from->size);
    a->components[a->numComponents++] = c;
  }
}

// A material's attribute list (its fourth) names, in a target, the script
// function the target's hit calls.
void Reader::MultilistItem() {
  Text text;
  const int list = mMultilist.Item(&mXml, text);
  if (list != 3 || !text[0] || !mComponent || mComponent->type != Ostvale::Crc32("materialproperties").GetValue())
    return;
  KeepArchetypeName(&mXml, mFile);
  const size_t bytes = std::strlen(text) + 1;
  if (bytes > sizeof mHitNames - mHitNamesUsed) return;  // unkept: a missing one is named by its identifier
  std::memcpy(mHitNames + mHitNamesUsed, text, bytes);
  mHitNamesUsed += u32(bytes);
}

// Only a target calls its materials' attributes: a name other archetypes'
// attributes give is no function, and is not kept.
void Reader::KeepHitNames() {
  bool target = false;
  for (u32 i = 0; i < mArchetype->numComponents; ++i)
    target |= mArchetype->components[i]->type == Ostvale::Crc32("target").GetValue();
  for (u32 at = 0; target && at < mHitNamesUsed; at += u32(std::strlen(mHitNames + at)) + 1)
    ArchetypeCallId(mHitNames + at);
  mHitNamesUsed = 0;
}

void Reader::CloseArchetype() {
  if (!mArchetype) return;
  mArchetype->id = NameId(mFullName);
  if (!mRefused) KeepHitNames();
  mHitNamesUsed = 0;
  if (mRefused) {
    ArchetypeMgr::DeleteArchetype(mArchetype);
    mRefused = false;
    mList = nullptr;
    mMultilist.Abandon();
  } else if (!ArchetypeMgr::AddArchetype(mArchetype)) {
    // Its blocks are gone: an open list or multilist has nowhere to go.
    mList = nullptr;
    mMultilist.Abandon();
  }
  mArchetype = nullptr;
  mComponent = nullptr;
}

void Reader::OpenComponent() {
  Text name, type;
  XML_Tag1z(&mXml, "name", name, true);
  XML_Tag1z(&mXml, "type", type, true);
  u32 nameId = NameId(name);
  u32 typeId = NameId(type);
  const ComponentRegistration* r = ArchetypeMgr::FindRegistration(typeId);
  if (!r) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: component \"%s\" of \"%s\": type not registered; ignored\n", mFile,
             mXml.rowLine, ArchetypeXmlShown(name).c_str(), ArchetypeXmlShown(type).c_str());
    return;
  }
  std::snprintf(mComponentName, sizeof mComponentName, "%.*s", int(sizeof mComponentName - 1), name);
  std::snprintf(mComponentType, sizeof mComponentType, "%.*s", int(sizeof mComponentType - 1), type);
  Archetype* a = mArchetype;
  for (u32 i = 0; i < a->numComponents; ++i) {
    if (a->components[i]->name == nameId) {
      mComponent = a->components[i];
      mRegistration = r;
      return;
    }
  }
  if (a->numComponents >= ARCHETYPE_MAX_COMPONENTS) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: \"%s\" already has %d components; \"%s\" not added\n", mFile,
             mXml.rowLine, ArchetypeXmlShown(mFullName).c_str(), int(ARCHETYPE_MAX_COMPONENTS),
             ArchetypeXmlShown(name).c_str());
    return;
  }
  ArchetypeComponent* c = ArchetypeMgr::NewComponent(nameId, typeId, r->size);
  if (!c) return;
  a->components[a->numComponents++] = c;
  mComponent = c;
  mRegistration = r;
}

bool Reader::StoreWord(u8* p, const ComponentStructDescEntry* row) {
  int n[4] = {};
  switch (mXml.keyword) {
    case K_CRC32:
    case K_TEXTURE: {
      Text text;
      if (!XML_Tag1z(&mXml, "value", text, true)) return false;
      BE_Write<u32>(p, row->scriptCall ? ArchetypeCallId(text) : NameId(text));
      KeepArchetypeName(&mXml, mFile);
      return true;
    }
    case K_INT:
      if (!XML_Tag1i(&mXml, "value", &n[0])) return false;
      BE_Write<s32>(p, n[0]);
      return true;
    case K_COLOR:
      if (!XML_Tag4i(&mXml, "value", &n[0], &n[1], &n[2], &n[3])) return false;
      BE_Write<u32>(p, u32(n[0]) + u32(n[1]) * 256u + u32(n[2]) * 65536u + u32(n[3]) * 16777216u);
      return true;
    default:
      if (!XML_Tag1b(&mXml, "value", &n[0])) return false;
      BE_Write<u32>(p, u32(n[0]));
      return true;
  }
}

// The whole text, lower-cased, cut to the block's room.
bool Reader::StoreText(u8* p, u32 room) {
  Text text;
  if (!XML_Tag1z(&mXml, "value", text, true)) return false;
  size_t n = std::strlen(text);
  if (n >= room) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: string cut to the %u bytes its block has\n", mFile, mXml.rowLine, room);
    n = room - 1;
  }
  std::memcpy(p, text, n);
  p[n] = 0;
  return true;
}

void Reader::Value() {
  if (!mComponent) return;
  Text name;
  XML_Tag1z(&mXml, "name", name, true);
  const ComponentStructDescEntry* row =
      Component_FindEntry(mRegistration->table, u32(mRegistration->count < 0 ? 0 : mRegistration->count), NameId(name));
  if (!row && !name[0]) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: a row of component \"%s\" names no parameter; ignored\n", mFile,
             mXml.rowLine, ArchetypeXmlShown(mComponentName).c_str());
    return;
  }
  if (!row) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: component \"%s\" (type \"%s\") has no parameter \"%s\"; ignored\n", mFile,
             mXml.rowLine, ArchetypeXmlShown(mComponentName).c_str(), ArchetypeXmlShown(mComponentType).c_str(),
             ArchetypeXmlShown(name).c_str());
    return;
  }
  FieldRef field = {mComponent->params, mComponent->size, row};
  u32 bytes = ComponentType_FieldBytes(row->type);
  u8* p = field.At(bytes ? bytes : 1);
  if (!p) return;
  f32 f[7] = {};
  int n[4] = {};
  bool read = true;  // the row gave the value its parameter takes
  switch (row->type) {
    case COMPTYPE_WORD:
      read = StoreWord(p, row);
      break;
    case COMPTYPE_VECTOR:
      read = XML_Tag3f(&mXml, "value", &f[0], &f[1], &f[2]);
      if (read) PutF32s(p, f, 3);
      break;
    case COMPTYPE_STRING:
      read = StoreText(p, mComponent->size - row->offset);
      break;
    case COMPTYPE_LIST:
    case COMPTYPE_CONVERTED_LIST:
      if (!mList) {
        OpenList(field);
        if (mList && SelfClosing()) CloseList();
      }
      break;
    case COMPTYPE_POSQUAT: {
      const bool pos = XML_Tag3f(&mXml, "pos", &f[0], &f[1], &f[2]);
      const bool quat = XML_Tag4f(&mXml, "quat", &f[3], &f[4], &f[5], &f[6]);
      if (pos) PutF32s(p, f, 3);
      if (quat) PutF32s(p + 12, f + 3, 4);
      read = pos || quat;
      break;
    }
    case COMPTYPE_BOUNDBOX: {
      const bool min = XML_Tag3f(&mXml, "min", &f[0], &f[1], &f[2]);
      const bool max = XML_Tag3f(&mXml, "max", &f[3], &f[4], &f[5]);
      if (min) PutF32s(p, f, 3);
      if (max) PutF32s(p + 12, f + 3, 3);
      read = min || max;
      break;
    }
    case COMPTYPE_MULTILIST:
      if (!mMultilist.IsOpen() && mMultilist.Open(&mXml, field, mFile) && SelfClosing()) mMultilist.Close(&mXml);
      break;
    case COMPTYPE_FLAG:
      read = XML_Tag1b(&mXml, "value", &n[0]);
      if (read) BE_Write<u32>(p, n[0] ? (BE_Read<u32>(p) | row->mask) : (BE_Read<u32>(p) & ~row->mask));
      break;
    case COMPTYPE_ANGLE:
    case COMPTYPE_COS:
    case COMPTYPE_COS_HALF:
      read = XML_Tag1f(&mXml, "value", &f[0]);
      if (read) {
        if (row->type == COMPTYPE_ANGLE)
          f[1] = f[0] * kXmlDegToRad;
        else if (row->type == COMPTYPE_COS)
          f[1] = std::cos(f[0] * kXmlDegToRad);
        else
          f[1] = std::cos(0.5f * f[0] * kXmlDegToRad);
        BE_Write<f32>(p, f[1]);
      }
      break;
    case COMPTYPE_COLOUR:
    case COMPTYPE_COLOUR4:
      read = XML_Tag4i(&mXml, "value", &n[0], &n[1], &n[2], &n[3]);
      if (read) {
        for (int i = 0; i < 4; ++i) f[i] = f32(n[i]) / 255.0f;
        PutF32s(p, f, row->type == COMPTYPE_COLOUR4 ? 4 : 3);
      }
      break;
    default:
      read = XML_Tag1f(&mXml, "value", &f[0]);
      if (read) BE_Write<f32>(p, f[0]);
      break;
  }
  if (!read)
    OSReport("ArchetypeMgr::ParseFile: %s:%u: parameter \"%s\" of component \"%s\" gives no value; left as it was\n",
             mFile, mXml.rowLine, ArchetypeXmlShown(name).c_str(), ArchetypeXmlShown(mComponentName).c_str());
}

void Reader::OpenList(const FieldRef& field) {
  u32 bytes = 4 * (1 + ArchetypeMgr::XML_LIST_ITEMS);
  u8* block = static_cast<u8*>(_Mem_AllocAlign(bytes, kXmlBlockAlign));
  if (!block) return;
  if (!ArchetypeMgr::AddListBlock(block)) {
    Mem_Free(block);
    return;
  }
  std::memset(block, 0, bytes);
  mList = block;
  mListField = field;
}

void Reader::Item() {
  if (!mList) return;
  u32 n = BE_Read<u32>(mList);
  if (n >= ArchetypeMgr::XML_LIST_ITEMS) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: a list holds %u items; item skipped\n", mFile, mXml.rowLine,
             unsigned(ArchetypeMgr::XML_LIST_ITEMS));
    return;
  }
  Text text;
  if (!XML_Tag1z(&mXml, "value", text, true)) {
    OSReport("ArchetypeMgr::ParseFile: %s:%u: a list's item gives no value; skipped\n", mFile, mXml.rowLine);
    return;
  }
  BE_Write<u32>(mList + 4 + 4 * n, NameId(text));
  KeepArchetypeName(&mXml, mFile);
  BE_Write<u32>(mList, n + 1);
}

void Reader::CloseList() {
  if (!mList) return;
  u8* p = mListField.At(4);
  if (mListField.row->type == COMPTYPE_CONVERTED_LIST) {
    auto convert = mListField.row->convert;
    if (p && convert) BE_Write<u32>(p, convert(reinterpret_cast<const ComponentListHeader*>(mList)));
    ArchetypeMgr::RemoveListBlock(mList);
    Mem_Free(mList);
  } else if (p) {
    BE_Write<u32>(p, OS_ToConsole(mList));
  }
  mList = nullptr;
}

}  // namespace

int ArchetypeMgr::ParseFile(const char* text, int size, const char* file) {
  if (!mpMgr || !text || size <= 0) return 0;
  NoteFile(file);
  Reader reader(text, size, file);
  return reader.Run();
}
