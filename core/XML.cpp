#include "core/XML.h"

#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII only: case folding must not follow the host's locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares a span against a terminated text, ignoring case.
bool EqualNoCase(const char* a, size_t aLen, const char* b) {
  for (size_t i = 0; i < aLen; ++i) {
    if (b[i] == 0 || Lower(a[i]) != Lower(b[i])) return false;
  }
  return b[aLen] == 0;
}

char At(const char* p, const char* end, size_t k) { return (p + k < end) ? p[k] : 0; }

void SkipSpace(const char** in, const char* end, u32* lines) {
  const char* p = *in;
  while (p < end && IsSpace(*p)) {
    if (*p == '\n' && lines) ++*lines;
    ++p;
  }
  *in = p;
}

bool AtStopper(const char* in, const char* end, XMLIdent mode) {
  char c = *in;
  switch (mode) {
    case Ident_WS:
      return c == ' ' || c == '\t';
    case Ident_EOL:
      return c == '\r' || c == '\n';
    case Ident_TAGEND:
      return c == '>' || (c == '<' && At(in, end, 1) == '/') || (c == '/' && At(in, end, 1) == '>');
  }
  return false;
}

// Appends within [*out, outEnd - 1), keeping room for the terminator.
bool Put(char** out, char* outEnd, char c) {
  if (*out + 1 >= outEnd) return false;
  *(*out)++ = c;
  return true;
}

void Terminate(char* out, char* outEnd) {
  if (out < outEnd) *out = 0;
}

// Copies a span into a fixed buffer; false when it had to be cut.
bool CopySpan(char* out, size_t outSize, const char* s, size_t n) {
  if (outSize == 0) return n == 0;
  bool whole = n < outSize;
  if (!whole) n = outSize - 1;
  std::memcpy(out, s, n);
  out[n] = 0;
  return whole;
}

// A closing row is looked up as "/" + its name, the form every table the game
// builds gives its closing entries; a bare-name lookup would end every file at
// its first record.
u32 XML_FindKeyword(const XMLKeyword* table, const char* tag, bool closing) {
  if (!table) return XML_KEYWORD_NONE;
  size_t tagLen = std::strlen(tag);
  for (const XMLKeyword* e = table;; ++e) {
    if (e->id == XML_KEYWORD_END) return XML_KEYWORD_NONE;
    if (e->id == XML_KEYWORD_ANY) return XML_KEYWORD_ANY;
    if (!e->name) continue;
    const char* name = e->name;
    if (closing) {
      if (*name != '/') continue;
      ++name;
    }
    if (EqualNoCase(tag, tagLen, name)) return e->id;
  }
}

void ClearRowParse(XML* xml) {
  xml->fault[0] = 0;
  xml->tag[0] = 0;
  xml->attributes[0] = 0;
  xml->content[0] = 0;
  xml->opens = 0;
  xml->closes = 0;
  xml->declaration = 0;
  xml->keyword = XML_KEYWORD_NONE;
}

// Step 1 of a row: cut the next row out of the text into xml->row. Every
// pass of the loop consumes at least one byte, so reading always advances.
bool XML_CutRow(XML* xml) {
  const char* end = xml->text + xml->length;
  const char* in = xml->cursor;
  char* out = xml->row;
  char* outEnd = xml->row + sizeof(xml->row);
  bool whole = true;
  bool complete = false;

  SkipSpace(&in, end, &xml->line);
  xml->rowLine = xml->line + 1;
  while (in < end && !complete) {
    char c = in[0];
    char n = At(in, end, 1);
    if (c == '<' && n == '!' && At(in, end, 2) == '-' && At(in, end, 3) == '-') {
      in += 4;
      while (in < end && !(in[0] == '-' && At(in, end, 1) == '-' && At(in, end, 2) == '>')) {
        if (*in == '\n') ++xml->line;
        ++in;
      }
      in = (in < end) ? in + 3 : end;
      SkipSpace(&in, end, &xml->line);
      // A row after a comment starts where its own text does.
      xml->rowLine = xml->line + 1;
    } else if (c == '<' && n != '/') {
      whole &= XML_CopyToIdentifier(&in, end, &out, outEnd, Ident_TAGEND, true, &xml->line);
      while (in < end && (*in == '/' || *in == '>' || *in == '?')) whole &= Put(&out, outEnd, *in++);
      SkipSpace(&in, end, &xml->line);
      // The content runs to the next tag; the indentation before that tag is
      // layout, not part of the value.
      const char* start = in;
      while (in < end && *in != 0 && *in != '<') {
        if (*in == '\n') ++xml->line;
        ++in;
      }
      const char* stop = in;
      while (stop > start && IsSpace(stop[-1])) --stop;
      for (const char* p = start; p < stop; ++p) whole &= Put(&out, outEnd, *p);
      SkipSpace(&in, end, &xml->line);
      complete = true;
    } else if (c == '<') {
      whole &= Put(&out, outEnd, '<');
      whole &= Put(&out, outEnd, '/');
      in += 2;
      whole &= XML_CopyToIdentifier(&in, end, &out, outEnd, Ident_TAGEND, true, &xml->line);
      if (in < end && *in == '>') whole &= Put(&out, outEnd, *in++);
      SkipSpace(&in, end, &xml->line);
      complete = true;
    } else if ((c == '/' || c == '?') && n == '>') {
      whole &= Put(&out, outEnd, c);
      whole &= Put(&out, outEnd, n);
      in += 2;
      complete = true;
    } else {
      // Stray text between elements is skipped up to the next tag.
      while (in < end && *in != '<') {
        if (*in == '\n') ++xml->line;
        ++in;
      }
    }
  }
  Terminate(out, outEnd);
  SkipSpace(&in, end, &xml->line);
  xml->cursor = in;
  return whole;
}

bool XmlIsQuote(char c) { return c == '"' || c == '\''; }

// Checks a start tag's attributes as name="value" pairs (a value may also go
// unquoted, up to the next blank); says the first fault into `fault`.
void XmlCheckAttributes(const char* s, char* fault, size_t faultSize) {
  for (;;) {
    while (IsSpace(*s)) ++s;
    if (*s == 0) return;
    const char* name = s;
    while (*s && !IsSpace(*s) && *s != '=' && !XmlIsQuote(*s) && *s != '<' && *s != '>') ++s;
    const int nameLen = int(s - name);
    if (nameLen == 0) {
      std::snprintf(fault, faultSize, "a value has no attribute name");
      return;
    }
    while (IsSpace(*s)) ++s;
    if (*s != '=') {
      std::snprintf(fault, faultSize, "attribute \"%.*s\" has no '='", nameLen > 40 ? 40 : nameLen, name);
      return;
    }
    ++s;
    while (IsSpace(*s)) ++s;
    if (XmlIsQuote(*s)) {
      const char* close = std::strchr(s + 1, *s);
      if (!close) {
        std::snprintf(fault, faultSize, "the value of attribute \"%.*s\" is never closed", nameLen > 40 ? 40 : nameLen,
                      name);
        return;
      }
      s = close + 1;
    } else {
      while (*s && !IsSpace(*s)) {
        if (XmlIsQuote(*s) || *s == '<') {
          std::snprintf(fault, faultSize, "the value of attribute \"%.*s\" is malformed", nameLen > 40 ? 40 : nameLen,
                        name);
          return;
        }
        ++s;
      }
    }
  }
}

// Step 3 of a row: name the row's parts and count its tags.
void XML_ParseRow(XML* xml, const XMLKeyword* table) {
  ClearRowParse(xml);
  const char* rowEnd = xml->row + std::strlen(xml->row);
  bool started = false;
  const char* p = xml->row;
  while (*p) {
    if (p[0] == '<' && (p[1] == '?' || p[1] == '!')) {
      xml->declaration = 1;
      ++p;
    } else if (p[0] == '<' && p[1] != '/') {
      ++xml->opens;
      const char* q = p + 1;
      SkipSpace(&q, rowEnd, nullptr);
      char* tag = xml->tag;
      char* tagEnd = xml->tag + sizeof(xml->tag);
      while (*q && !IsSpace(*q) && *q != '>' && *q != '/') Put(&tag, tagEnd, *q++);
      Terminate(tag, tagEnd);
      char* attrs = xml->attributes;
      XML_CopyToIdentifier(&q, rowEnd, &attrs, xml->attributes + sizeof(xml->attributes), Ident_TAGEND, true, nullptr);
      if (!started && !xml->declaration) XmlCheckAttributes(xml->attributes, xml->fault, sizeof(xml->fault));
      const char* startTagEnd = q;
      while (*q == '>' || IsSpace(*q)) ++q;
      char* content = xml->content;
      XML_CopyToIdentifier(&q, rowEnd, &content, xml->content + sizeof(xml->content), Ident_TAGEND, true, nullptr);
      xml->keyword = XML_FindKeyword(table, xml->tag, false);
      started = true;
      p = startTagEnd;
    } else if ((p[0] == '<' && p[1] == '/') || (p[0] == '/' && p[1] == '>')) {
      ++xml->closes;
      if (!started && p[0] == '<') {
        const char* q = p + 2;
        char* tag = xml->tag;
        char* tagEnd = xml->tag + sizeof(xml->tag);
        while (*q && *q != '>') Put(&tag, tagEnd, *q++);
        Terminate(tag, tagEnd);
        xml->keyword = XML_FindKeyword(table, xml->tag, true);
      }
      p += 2;
    } else {
      ++p;
    }
  }
  xml->depth += xml->opens - xml->closes;
}

// The value functions' view of one name=value pair.
struct XMLPair {
  const char* name;
  size_t nameLen;
  const char* value;
  size_t valueLen;
};

// Reads the next pair of a list; false ends the list.
bool xml_GetValue(const char** text, XMLPair* pair) {
  const char* s = *text;
  while (IsSpace(*s)) ++s;
  if (*s == 0) return false;
  pair->name = s;
  while (*s && *s != '=' && !IsSpace(*s)) ++s;
  pair->nameLen = size_t(s - pair->name);
  while (*s == '=' || IsSpace(*s)) ++s;
  if (*s == 0) return false;
  char quote = 0;
  if (*s == '"' || *s == '\'') quote = *s++;
  pair->value = s;
  if (quote) {
    while (*s && *s != quote) ++s;
    pair->valueLen = size_t(s - pair->value);
    if (*s) ++s;
  } else {
    while (*s && !IsSpace(*s)) ++s;
    pair->valueLen = size_t(s - pair->value);
  }
  *text = s;
  return true;
}

bool xml_FindPair(const char* list, const char* name, XMLPair* pair) {
  while (xml_GetValue(&list, pair)) {
    if (EqualNoCase(pair->name, pair->nameLen, name)) return true;
  }
  return false;
}

// Finds the named value of the current row and copies it into `out`.
bool xml_TagData(XML* xml, const char* name, char (&out)[XML_VALUE_SIZE]) {
  xml->valueCut = 0;
  XMLPair pair;
  const char* value;
  size_t valueLen;
  if (xml_FindPair(xml->attributes, name, &pair)) {
    value = pair.value;
    valueLen = pair.valueLen;
  } else if (EqualNoCase(name, std::strlen(name), xml->tag)) {
    value = xml->content;
    valueLen = std::strlen(xml->content);
  } else if (xml_FindPair(xml->content, name, &pair)) {
    value = pair.value;
    valueLen = pair.valueLen;
  } else {
    out[0] = 0;
    return false;
  }
  if (!CopySpan(out, sizeof(out), value, valueLen)) {
    xml->valueCut = 1;
    if (!(xml->flags & XML_FLAG_QUIET))
      OSReport("XML: value of \"%s\" at line %u is longer than %u characters; cut\n", name, (unsigned)xml->rowLine,
               (unsigned)XML_VALUE_SIZE - 1);
  }
  return true;
}

// Conversions follow scanf's rules: leading blanks skipped, as much of the
// text as forms a number taken; a failed conversion ends the scan. They
// ignore the host's locale and saturate what does not fit.
bool ScanInt(const char** s, long lo, long hi, long* out) {
  char* stop;
  long v = std::strtol(*s, &stop, 10);
  if (stop == *s) return false;
  *s = stop;
  *out = v < lo ? lo : (v > hi ? hi : v);
  return true;
}

bool ScanFloat(const char** s, float* out) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  char* stop;
  float v = cLocale ? strtof_l(*s, &stop, cLocale) : std::strtof(*s, &stop);
  if (stop == *s) return false;
  *s = stop;
  *out = v;
  return true;
}

// Reads up to `count` numbers of the named value; every output is 0 unless
// read, except that an absent value resets only the first when `allWhenAbsent`
// is false.
template <typename T>
int xml_TagNumbers(XML* xml, const char* name, T* const* outs, int count, bool allWhenAbsent = true) {
  char value[XML_VALUE_SIZE];
  bool found = xml_TagData(xml, name, value);
  for (int i = 0; i < ((found || allWhenAbsent) ? count : 1); ++i) *outs[i] = 0;
  if (!found) return 0;
  const char* s = value;
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, float>) {
      if (!ScanFloat(&s, outs[i])) break;
    } else {
      long v;
      if (!ScanInt(&s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v)) break;
      *outs[i] = T(v);
    }
  }
  return 1;
}

}  // namespace

bool XML_CopyToIdentifier(const char** in, const char* inEnd, char** out, char* outEnd, XMLIdent mode, bool keepQuotes,
                          u32* lines) {
  const char* p = *in;
  bool whole = true;
  SkipSpace(&p, inEnd, lines);
  while (p < inEnd && *p != 0 && !AtStopper(p, inEnd, mode)) {
    char c = *p++;
    if (c == '"' || c == '\'') {
      if (keepQuotes) whole &= Put(out, outEnd, c);
      while (p < inEnd && *p != 0 && *p != c) {
        if (*p == '\n' && lines) ++*lines;
        if (*p != '\n' && *p != '\r') whole &= Put(out, outEnd, *p);
        ++p;
      }
      if (p < inEnd && *p == c) {
        if (keepQuotes) whole &= Put(out, outEnd, c);
        ++p;
      }
      continue;
    }
    if (c == '\n' && lines) ++*lines;
    if (c != '\n' && c != '\r') whole &= Put(out, outEnd, c);
  }
  Terminate(*out, outEnd);
  *in = p;
  return whole;
}

int XML_Init(XML* xml, float version, const char* text, int length) {
  std::memset(xml, 0, sizeof(*xml));
  xml->version = version;
  xml->text = text;
  xml->length = (text && length > 0) ? u32(length) : 0;
  xml->cursor = text;
  xml->keyword = XML_KEYWORD_NONE;
  return 1;
}

void XML_GetRow(XML* xml, const XMLKeyword* table) {
  xml->row[0] = 0;
  if (xml->cursor >= xml->text + xml->length) {
    // A call past the end must not hand the last row out a second time.
    xml->atEnd = 1;
    ClearRowParse(xml);
    return;
  }
  u32 firstLine = xml->line;
  xml->rowCut = !XML_CutRow(xml);
  if (xml->rowCut && !(xml->flags & XML_FLAG_QUIET)) {
    OSReport("XML: row at line %u is longer than %u characters; cut\n", (unsigned)firstLine + 1,
             (unsigned)sizeof(xml->row) - 1);
  }
  if (xml->flags & XML_FLAG_LOWERCASE) {
    for (char* p = xml->row; *p; ++p) *p = Lower(*p);
  }
  if (xml->cursor >= xml->text + xml->length) xml->atEnd = 1;
  XML_ParseRow(xml, table);
}

void XML_SkipSection(XML* xml) {
  int d = xml->opens - xml->closes;
  while (d > 0 && !xml->atEnd) {
    XML_GetRow(xml, nullptr);
    d += xml->opens - xml->closes;
  }
}

int XML_Tag1b(XML* xml, const char* name, int* out) {
  char value[XML_VALUE_SIZE];
  *out = 0;
  if (!xml_TagData(xml, name, value)) return 0;
  static const char* const kTrue[] = {"yes", "on", "true", "1"};
  for (const char* word : kTrue) {
    if (EqualNoCase(value, std::strlen(value), word)) *out = 1;
  }
  return 1;
}

int XML_Tag1z(XML* xml, const char* name, char* out, size_t outSize, bool lower) {
  char value[XML_VALUE_SIZE];
  bool found = xml_TagData(xml, name, value);
  if (!CopySpan(out, outSize, value, std::strlen(value))) {
    xml->valueCut = 1;
    if (!(xml->flags & XML_FLAG_QUIET))
      OSReport("XML: value of \"%s\" at line %u does not fit its %u-byte field; cut\n", name, (unsigned)xml->rowLine,
               (unsigned)outSize);
  }
  if (lower && outSize > 0) {
    for (char* p = out; *p; ++p) *p = Lower(*p);
  }
  return found ? 1 : 0;
}

int XML_Tag1i(XML* xml, const char* name, int* out) {
  int* outs[] = {out};
  return xml_TagNumbers(xml, name, outs, 1);
}

int XML_Tag4i(XML* xml, const char* name, int* a, int* b, int* c, int* d) {
  int* outs[] = {a, b, c, d};
  return xml_TagNumbers(xml, name, outs, 4, false);
}

int XML_Tag1f(XML* xml, const char* name, float* out) {
  float* outs[] = {out};
  return xml_TagNumbers(xml, name, outs, 1);
}

int XML_Tag3f(XML* xml, const char* name, float* a, float* b, float* c) {
  float* outs[] = {a, b, c};
  return xml_TagNumbers(xml, name, outs, 3);
}

int XML_Tag4f(XML* xml, const char* name, float* a, float* b, float* c, float* d) {
  float* outs[] = {a, b, c, d};
  return xml_TagNumbers(xml, name, outs, 4);
}

int XML_Tag3s(XML* xml, const char* name, short* a, short* b, short* c) {
  short* outs[] = {a, b, c};
  return xml_TagNumbers(xml, name, outs, 3);
}

bool XML_StrayBeforeRow(const XML* xml, char* what, size_t size, u32* line) {
  if (size) what[0] = 0;
  const char* p = xml->cursor;
  const char* end = xml->text + xml->length;
  // A UTF-8 byte-order mark, as some editors save a text, is none of its
  // text: the rows are read past it alike.
  if (p == xml->text && end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  u32 at = xml->line;
  for (;;) {
    while (p < end && IsSpace(*p)) at += *p++ == '\n';
    if (end - p < 4 || std::strncmp(p, "<!--", 4) != 0) break;
    const u32 opens = at + 1;
    for (p += 4; p < end && !(end - p >= 2 && p[0] == '-' && p[1] == '-'); ++p) at += *p == '\n';
    // "--" ends a comment, "-->" but its last part: one whose end was
    // damaged runs on to the next comment's, over the rows between.
    if (p < end && (end - p < 3 || p[2] != '>')) {
      std::snprintf(what, size, "a comment opened at line %u holds \"--\" before its end", unsigned(opens));
      *line = opens;
      return true;
    }
    if (p >= end) {
      // Everything after it is lost to the comment.
      std::snprintf(what, size, "a comment opened at line %u is never closed", unsigned(opens));
      *line = opens;
      return true;
    }
    p += 3;
  }
  if (p >= end || *p == '<') return false;
  const char* stop = p;
  while (stop < end && *stop != '<' && *stop != '\n' && stop - p < 16) ++stop;
  std::snprintf(what, size, "text \"%s\" stands between elements",
                OS_Escaped(std::string_view(p, size_t(stop - p))).c_str());
  *line = at + 1;
  return true;
}

bool XML_StrayInRow(const XML* xml, char* what, size_t size, u32* line) {
  if (size) what[0] = 0;
  // The row holds its start tag and the text up to the next '<'.
  const char* c = xml->row;
  for (char quote = 0; *c && (quote || *c != '>'); ++c) {
    if (quote ? *c == quote : XmlIsQuote(*c)) quote = quote ? 0 : *c;
  }
  if (*c) ++c;
  while (IsSpace(*c)) ++c;
  if (!*c) return false;
  // The line the text ends on: the next row's, less the line ends between.
  u32 textLine = xml->line + 1;
  for (const char* p = xml->cursor; p > xml->text && IsSpace(p[-1]); --p) textLine -= p[-1] == '\n';
  const size_t n = std::strlen(c);
  std::snprintf(what, size, "text \"%s\" stands between elements",
                OS_Escaped(std::string_view(c, n < 16 ? n : 16)).c_str());
  *line = textLine;
  return true;
}

bool XML_NamelessRow(const XML* xml, char* what, size_t size, u32* line) {
  if (size) what[0] = 0;
  if (xml->opens <= 0 || xml->declaration || xml->tag[0]) return false;
  // After a '>' the rest of the tag is text in the row; a NUL ended the row,
  // and the rest follows it.
  if (XML_StrayInRow(xml, what, size, line) || XML_StrayBeforeRow(xml, what, size, line)) return true;
  std::snprintf(what, size, "an element has no name");
  *line = xml->rowLine;
  return true;
}

u32 XML_CheckMarkup(const char* text, int size, XMLMarkupSay say, void* context) {
  XML xml;
  XML_Init(&xml, 1.0f, text, size);
  xml.flags |= XML_FLAG_QUIET;  // a cut row or value is the record reader's to say
  struct Open {
    char name[48];
    u32 line;
  };
  Open open[32];
  u32 count = 0;
  u32 unmatched = 0;  // closing rows said that closed nothing
  char what[192];
  u32 line = 0;
  // What stood in the name of the last row whose name is gone, said with
  // that row: the same text before the next row is not said again.
  char nameless[192] = "";
  u32 namelessLine = 0;
  const auto tell = [&](u32 at, const char* done) {
    if (say) say(context, at, what, done);
  };
  while (!xml.atEnd) {
    if (XML_StrayBeforeRow(&xml, what, sizeof what, &line) && (line != namelessLine || std::strcmp(what, nameless)))
      tell(line, "passed over");
    nameless[0] = 0;
    XML_GetRow(&xml, nullptr);
    if (!xml.row[0]) continue;
    if (xml.declaration) {
      if (std::strchr(xml.row + 1, '<')) {
        std::snprintf(what, sizeof what, "the declaration runs on over the rows after it");
        tell(xml.rowLine, "they are passed over");
      } else if (XML_StrayInRow(&xml, what, sizeof what, &line)) {
        // Text after the declaration goes with its row, which the reader
        // skips whole.
        tell(line, "passed over");
      }
      continue;
    }
    if (xml.opens > 0) {
      if (XML_NamelessRow(&xml, nameless, sizeof nameless, &namelessLine)) {
        if (say) say(context, namelessLine, nameless, "passed over");
      } else if (XML_StrayInRow(&xml, what, sizeof what, &line)) {
        tell(line, "passed over");
      }
      for (s32 n = xml.opens - xml.closes; n > 0; --n) {
        if (count == sizeof open / sizeof open[0]) break;
        std::snprintf(open[count].name, sizeof open[count].name, "%s", xml.tag);
        open[count++].line = xml.rowLine;
      }
      for (s32 n = xml.closes - xml.opens; n > 0 && count > 0; --n) --count;
      continue;
    }
    u32 at = count;
    while (at > 0 && strcasecmp(open[at - 1].name, xml.tag) != 0) --at;
    const std::string closing = OS_Escaped(std::string_view(xml.tag, std::min<size_t>(std::strlen(xml.tag), 48)));
    // The reader takes a blank before the end tag's '>' as part of its name.
    size_t bare = std::strlen(xml.tag);
    while (bare > 0 && IsSpace(xml.tag[bare - 1])) --bare;
    u32 named = count;
    while (bare > 0 && named > 0 &&
           !(std::strlen(open[named - 1].name) == bare && strncasecmp(open[named - 1].name, xml.tag, bare) == 0))
      --named;
    if (at == 0 && named > 0) {
      std::snprintf(what, sizeof what,
                    "</%s> closes no <%s>: the reader takes the blank before '>' as part of its name", closing.c_str(),
                    OS_Escaped(open[named - 1].name).c_str());
      tell(xml.rowLine, "passed over");
      ++unmatched;
      continue;
    }
    if (at == 0) {
      std::snprintf(what, sizeof what, "</%s> closes no <%s> open", closing.c_str(), closing.c_str());
      tell(xml.rowLine, "passed over");
      // It may stand for the end of what is open (its name damaged): an
      // element it leaves open is not said again when an outer one closes.
      ++unmatched;
      continue;
    }
    if (at < count && count - at <= unmatched) {
      unmatched -= count - at;
    } else if (at < count) {
      std::snprintf(what, sizeof what, "<%s> opened at line %u is never closed before </%s>",
                    OS_Escaped(open[count - 1].name).c_str(), unsigned(open[count - 1].line), closing.c_str());
      tell(xml.rowLine, "it ends there");
    }
    count = at - 1;
  }
  // The last row's '>' is the text's last byte but blanks; the line said is
  // the one the text's last byte stands on, not the one after its last line
  // break.
  const char* end = text + xml.length;
  while (end > text && IsSpace(end[-1])) --end;
  if (count == 0 && (end == text || end[-1] == '>')) return 0;
  return 1 + u32(std::count(text, text + (xml.length > 0 ? xml.length - 1 : 0), '\n'));
}
