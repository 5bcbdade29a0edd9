// What the bakers of XML sources share: rows read through the game's XML
// reader and named by the baker's keyword table, values read by name, numbers
// through the bakers' one number reader, and the first error kept with the
// line it was found on. An element the table does not name (nor the form's
// root) is refused, as is a row or a value longer than the reader holds: the
// game's reader would cut it.
#pragma once
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/XML.h"
#include "tools/kit/ToolNumbers.h"

class XmlSourceReader {
 protected:
  // `root`: the element the form wraps its source in, when it has one.
  XmlSourceReader(const char* text, int length, const XMLKeyword* keywords, const char* root = nullptr)
      : xml_(new XML), keywords_(keywords), root_(root) {
    XML_Init(xml_.get(), 1.0f, text, length);
    xml_->flags |= XML_FLAG_QUIET;  // what is cut is refused here, with the source's line
    // What the game's reader passes over (text between elements or after
    // the root, an end tag that closes nothing) is refused where it stands;
    // and the rows stop where the text does: a source cut short would bake
    // what stood before the cut. A row the reader would cut makes faults of
    // the markup after it: the first fault on the earliest line is said.
    const u32 end = XML_CheckMarkup(text, length, Heard, this);
    if (end && (markupLine_ == 0 || markupLine_ > end || (markupLine_ == end && EndsInTag(text, length))))
      error_ = "line " + std::to_string(end) + ": the source ends inside an element; it is cut short";
  }

  static void Heard(void* self, u32 line, const char* what, const char*) {
    auto* reader = static_cast<XmlSourceReader*>(self);
    if (reader->markupLine_ == 0)
      reader->markupLine_ = line, reader->markup_ = "line " + std::to_string(line) + ": " + what;
  }
  // Whether the text's last '<' opens a tag it never ends: it was cut there.
  static bool EndsInTag(const char* text, int length) {
    const std::string_view t(text, size_t(length));
    const size_t open = t.rfind('<'), close = t.rfind('>');
    return open != std::string_view::npos && (close == std::string_view::npos || close < open);
  }
  // Keeps the first failure, as "line N: what", N the line the current row
  // starts on (or `line` when given); a fault of the markup on an earlier
  // line is said before it. False.
  bool Fail(const std::string& what, u32 line = 0) {
    if (!line) line = xml_->rowLine;
    if (error_.empty())
      error_ = markupLine_ && markupLine_ < line ? markup_ : "line " + std::to_string(line) + ": " + what;
    return false;
  }
  // Once every row is read: a fault of the markup no row's failure came
  // before is the failure.
  void Finish() {
    if (error_.empty()) error_ = markup_;
  }
  // The named value, lower-cased; "" when absent.
  std::string Text(const char* key) {
    char value[XML_VALUE_SIZE];
    value[0] = 0;
    XML_Tag1z(xml_.get(), key, value, sizeof value, true);
    if (xml_->valueCut)
      Fail(Field(key) + " is longer than the " + std::to_string(XML_VALUE_SIZE - 1) + " characters the reader holds");
    return value;
  }
  // The named value as written; false when the row has none.
  bool Value(const char* key, std::string* out) {
    char value[XML_VALUE_SIZE];
    value[0] = 0;
    const bool found = XML_Tag1z(xml_.get(), key, value, sizeof value, false) != 0;
    *out = value;
    if (xml_->valueCut)
      return Fail(Field(key) + " is longer than the " + std::to_string(XML_VALUE_SIZE - 1) +
                  " characters the reader holds");
    return found;
  }
  bool Has(const char* key) {
    std::string value;
    return Value(key, &value);
  }
  // How a message names a value: the row's element and the value's name.
  std::string Field(const char* key) const { return std::string(xml_->tag) + " " + key; }

  // Numbers by name: *out is left as it is when the value is absent and not
  // required; a value there that is no such number fails, naming it.
  template <typename Read>
  bool Number(const char* key, bool required, Read read) {
    std::string value, why;
    if (!Value(key, &value)) return required ? Fail(Field(key) + " is missing") : true;
    return read(value, &why) || Fail(Field(key) + " " + why);
  }
  bool F32(const char* key, f32* out, bool required = false) {
    return Number(key, required, [&](const std::string& v, std::string* why) { return ToolNumber_F32(v, out, why); });
  }
  bool F32s(const char* key, f32* out, int count, bool required = false) {
    return Number(key, required,
                  [&](const std::string& v, std::string* why) { return ToolNumber_F32s(v, out, count, why); });
  }
  bool U32(const char* key, u32* out, u32 lo, u32 hi, bool required = false) {
    return Number(key, required,
                  [&](const std::string& v, std::string* why) { return ToolNumber_U32(v, out, why, lo, hi); });
  }
  bool S32(const char* key, s32* out, s32 lo, s32 hi, bool required = false) {
    return Number(key, required,
                  [&](const std::string& v, std::string* why) { return ToolNumber_S32(v, out, why, lo, hi); });
  }
  // A yes-or-no value: yes, no, true, false, on, off, 1 or 0; *out kept when
  // absent.
  bool Flag(const char* key, bool* out) {
    std::string value;
    if (!Value(key, &value)) return true;
    const std::string v = Text(key);
    const bool yes = v == "yes" || v == "true" || v == "on" || v == "1";
    if (yes || v == "no" || v == "false" || v == "off" || v == "0") {
      *out = yes;
      return true;
    }
    return Fail(Field(key) + (v.empty() ? " is empty" : " is \"" + v + "\", not yes or no"));
  }

  // The next row; a row cut to fit the reader, a start tag whose attributes
  // are malformed or an element the form does not know fails.
  void NextRow() {
    XML_GetRow(xml_.get(), keywords_);
    CheckRow();
    if (!xml_->declaration && xml_->tag[0] && !Known(xml_->tag)) {
      // The reader takes a blank before an end tag's '>' as part of its name.
      std::string tag = xml_->tag;
      while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\r' || tag.back() == '\n'))
        tag.pop_back();
      if (xml_->opens == 0 && tag.size() < std::strlen(xml_->tag) && Known(tag.c_str()))
        Fail("</" + std::string(xml_->tag) + "> closes no <" + tag +
             ">: the reader takes the blank before '>' as part of its name");
      else
        Fail("unknown element <" + std::string(xml_->tag) + ">");
    }
  }
  // Fails a row cut to fit the reader, or a start tag whose attributes are
  // malformed.
  void CheckRow() {
    if (xml_->rowCut)
      Fail("the row is longer than the " + std::to_string(XML_ROW_SIZE - 1) + " characters the reader holds");
    if (xml_->fault[0]) Fail("<" + std::string(xml_->tag) + ">: " + xml_->fault);
  }
  // Whether the form has the element: its table names it (opening or
  // closing), or it is the form's root.
  bool Known(const char* tag) const {
    const auto same = [](const char* a, const char* b) { return strcasecmp(a, b) == 0; };
    if (root_ && same(root_, tag)) return true;
    for (const XMLKeyword* k = keywords_; k->id != XML_KEYWORD_END; ++k)
      if (k->name && (same(k->name, tag) || (k->name[0] == '/' && same(k->name + 1, tag)))) return true;
    return false;
  }
  // Reads rows up to the end keyword, handing the others to row. An element
  // that row takes whole (reading no rows of its own) may be closed by its
  // end tag as well as by "/>": that end tag is passed over.
  template <typename Row>
  void Rows(u32 end, Row row) {
    if (xml_->opens <= xml_->closes) return;
    const u32 start = xml_->rowLine;
    std::string open;  // the element row took whole, when its start tag left it open
    while (!xml_->atEnd && error_.empty()) {
      NextRow();
      if (xml_->keyword == end) return;
      if (!open.empty() && xml_->opens == 0 && xml_->closes > 0 && strcasecmp(xml_->tag, open.c_str()) == 0) {
        open.clear();
        continue;
      }
      const char* cursor = xml_->cursor;
      row(xml_->keyword);
      open = xml_->cursor == cursor && xml_->opens > xml_->closes ? xml_->tag : "";
    }
    Fail("element not closed", start);
  }

  std::unique_ptr<XML> xml_;
  const XMLKeyword* keywords_;
  const char* root_;
  std::string error_;
  u32 markupLine_ = 0;  // the first fault of the markup, where it stands
  std::string markup_;
};
