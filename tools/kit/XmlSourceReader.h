// What the bakers of XML sources share: rows read through the game's XML
// reader and named by the baker's keyword table, values read by name, and the
// first error kept with the line it was found on.
#pragma once
#include <memory>
#include <string>

#include "core/XML.h"

class XmlSourceReader {
 protected:
  XmlSourceReader(const char* text, int length, const XMLKeyword* keywords) : xml_(new XML), keywords_(keywords) {
    XML_Init(xml_.get(), 1.0f, text, length);
  }

  // Keeps the first failure, as "line N: what"; false.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(xml_->line + 1) + ": " + what;
    return false;
  }
  // The named value, lower-cased; "" when absent.
  std::string Text(const char* key) {
    char value[XML_VALUE_SIZE];
    value[0] = 0;
    XML_Tag1z(xml_.get(), key, value, sizeof value, true);
    return value;
  }
  void NextRow() { XML_GetRow(xml_.get(), keywords_); }
  // Reads rows up to the end keyword, handing the others to row.
  template <typename Row>
  void Rows(u32 end, Row row) {
    if (xml_->opens <= xml_->closes) return;
    while (!xml_->atEnd && error_.empty()) {
      NextRow();
      if (xml_->keyword == end) return;
      row(xml_->keyword);
    }
    Fail("element not closed");
  }

  std::unique_ptr<XML> xml_;
  const XMLKeyword* keywords_;
  std::string error_;
};
