/*
 * Loads string files into a StringMgr in its two forms, binary records and lines of text in 16 or
 * 8 bits, and reads the texts back by the checksum of their key. The fixture makes a new manager
 * for each test, hands it every file in a buffer of exactly the file's size and runs the manager's
 * own Check before deleting it. The last two tests make their own managers, to fill a small table
 * and to compare the heap before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Crc32.h"
#include "data/StringMgr.h"
#include "tests/core/MemTestUtil.h"
#include "tests/data/RecordBuilders.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace string_mgr_test {

namespace {

u32 Id(const char* key) { return Ostvale::Crc32(key).GetValue(); }

// A copy of exactly the given bytes, so a read past the end is caught.
struct ExactBuffer {
  // At least one byte is allocated, while size stays 0 for an empty file.
  std::unique_ptr<u8[]> bytes;
  u32 size;
  explicit ExactBuffer(const std::string& s) : bytes(new u8[s.size() ? s.size() : 1]), size(u32(s.size())) {
    std::memcpy(bytes.get(), s.data(), s.size());
  }
};

// The magic is followed by records of id, length in bytes and text; the length counts the closing
// zero unit, so "Alpha" has (5 + 1) * 2 = 12.
std::string RecordFile(const std::vector<std::pair<u32, std::u16string>>& records) {
  ImageBuilder b;
  b.U32(STRINGFILE_MAGIC);
  for (const auto& [id, text] : records) {
    b.U32(id).U32(u32(text.size() + 1) * 2);
    for (char16_t c : text) b.U16(c);
    b.U16(0);
  }
  return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

class StringMgrTest : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    mgr = new StringMgr(128, 2000);
    ASSERT_NE(mgr, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(mgr->Check());
    delete mgr;
    FreshMemory::TearDown();
  }
  // A missing key compares equal to an empty text, so GetString must not give null for it.
  std::u16string Get(const char* key) const { return mgr->GetString(Id(key)); }
  int LoadText(const std::string& file) {
    ExactBuffer b(file);
    return mgr->ParseStrings2Mem(b.bytes.get(), b.size);
  }
  int LoadRecords(const std::string& file) {
    ExactBuffer b(file);
    return mgr->LoadStrings2Mem(b.bytes.get(), b.size);
  }
  StringMgr* mgr = nullptr;
};

TEST_F(StringMgrTest, RecordFormLoadsTextsAsHostUnits) {
  EXPECT_EQ(LoadRecords(RecordFile({{Id("txt_a"), u"Alpha"}, {Id("txt_b"), u"\u00e9\u4e2d"}})), 1);
  EXPECT_EQ(Get("txt_a"), u"Alpha");
  EXPECT_EQ(Get("txt_b"), u"\u00e9\u4e2d");
  EXPECT_EQ(Get("txt_missing"), u"");
  EXPECT_EQ(mgr->NumStrings(), 2u);
}

TEST_F(StringMgrTest, RecordFormPastTheEndIsRefusedWhole) {
  ASSERT_EQ(LoadRecords(RecordFile({{Id("txt_a"), u"Old"}})), 1);
  std::string file = RecordFile({{Id("txt_a"), u"New"}, {Id("txt_b"), u"Bee"}});
  OutputCapture out;
  // The first record is whole and would replace "Old"; that "Old" is still there at the end shows
  // that nothing is stored before the whole file has been checked.
  EXPECT_EQ(LoadRecords(file.substr(0, file.size() - 2)), 0);  // last record's length reaches past the end
  EXPECT_EQ(LoadRecords(file + "\x01\x02"), 0);                // a header cut short
  // Two bytes are too few even for the magic.
  EXPECT_EQ(LoadRecords("\x1B\xAD"), 0);
  EXPECT_NE(out.Take().find("runs past the end"), std::string::npos);
  EXPECT_EQ(Get("txt_a"), u"Old");
  EXPECT_EQ(Get("txt_b"), u"");
}

// Told where the bytes came from, the messages name the file.
TEST_F(StringMgrTest, ARefusedRecordFormNamesItsFile) {
  const std::string file = RecordFile({{Id("txt_a"), u"New"}, {Id("txt_b"), u"Bee"}});
  ExactBuffer cut(file.substr(0, file.size() - 2)), other("\x1B\xAD");
  OutputCapture out;
  EXPECT_EQ(mgr->LoadStrings2Mem(cut.bytes.get(), cut.size, "s/us.str"), 0);
  EXPECT_EQ(mgr->LoadStrings2Mem(other.bytes.get(), other.size, "s/us.str"), 0);
  // The magic takes 4 bytes and a three-letter record 8 + 8 = 16, so the second record starts at
  // byte 20 and the file is 36 bytes long, 34 after the cut.
  EXPECT_EQ(out.Take(),
            "StringMgr::LoadStrings2Mem - Error, record at byte 20 runs past the end of the 34-byte file \"s/us.str\"\n"
            "StringMgr::LoadStrings2Mem - Error, \"s/us.str\" is not a string file\n");
}

TEST_F(StringMgrTest, Utf16TextFormPairsKeysAndTexts) {
  // Blanks before a line and empty lines are skipped, even between a key and its text. A # starts
  // a comment only where a key is expected.
  std::u16string text =
      u"# a comment line\r\n"
      u"  TXT_Hello\r\n\r\n"
      u"\tHello \u00e9 world\r\n"
      u"\n"
      u"txt_next\n"
      u"# read as text: a key is held\n"
      u"txt_last\n"
      u"Last line without an end";
  // The result tells the form: 1 for UTF-16 text and 0 for 8-bit text, which is stored all the
  // same.
  EXPECT_EQ(LoadText(Utf16File(text)), 1);
  EXPECT_EQ(Get("txt_hello"), u"Hello \u00e9 world");
  EXPECT_EQ(Get("txt_next"), u"# read as text: a key is held");
  EXPECT_EQ(Get("txt_last"), u"Last line without an end");
  EXPECT_EQ(mgr->NumStrings(), 3u);
}

TEST_F(StringMgrTest, EightBitTextIsWidenedWhenStored) {
  EXPECT_EQ(LoadText("txt_cafe\nCaf\xE9 TXT_BUT_ON.\n#key\ntxt_two\ntwo"), 0);
  EXPECT_EQ(Get("txt_cafe"), u"Caf\u00e9 \x19.");
  EXPECT_EQ(Get("txt_two"), u"two");
  // Where a key is expected, "#key" is a comment, so "txt_two" after it is still taken as a key
  // and not as a text.
  EXPECT_EQ(Get("#key"), u"");
}

TEST_F(StringMgrTest, ZeroUnitEndsTheText) {
  // The length is given because the text has a zero inside, at which std::string would otherwise
  // stop.
  EXPECT_EQ(LoadText(std::string("txt_a\nA\n\0txt_b\nB\n", 18)), 0);
  EXPECT_EQ(Get("txt_a"), u"A");
  EXPECT_EQ(Get("txt_b"), u"");
  // A key whose text never comes stores nothing.
  EXPECT_EQ(LoadText(std::string("txt_c\n\0", 7)), 0);
  EXPECT_EQ(mgr->NumStrings(), 1u);
}

TEST_F(StringMgrTest, TokensExpandInBothWidths) {
  // The longest name wins: TXT_BUT_UP_RIGHT is one code, not TXT_BUT_UP with "_RIGHT" left over.
  // Names may follow each other without a gap, unknown ones stay as they are, and so does
  // TXT_TITLENAME while no title is stored.
  struct Case {
    const char* in;
    const char16_t* out;
  } cases[] = {
      {"Press TXT_BUT_UP_RIGHT.", u"Press \x13."},
      {"TXT_BUT_DOWN_LEFT", u"\x17"},
      {"TXT_BUT_UP TXT_BUT_DOWN", u"\x12 \x16"},
      {"A TXT_BUT_CROSSTXT_BUT_R2", u"A \x01\x1D"},
      {"TXT_NOT_A_KEYabc", u"TXT_NOT_A_KEYabc"},
      {"TXT_ then TXT_BUT_CONFIRM", u"TXT_ then \x01"},
      {"TXT_TITLENAME!", u"TXT_TITLENAME!"},
      {"plain", u"plain"},
      {"", u""},
  };
  for (const Case& c : cases) {
    std::u16string in(c.in, c.in + std::strlen(c.in));
    char16_t wide[64];
    mgr->ParseString(wide, 64, in.c_str());
    EXPECT_EQ(std::u16string(wide), c.out) << c.in;
    char narrow[64];
    mgr->ParseString(narrow, 64, c.in);
    // The narrow result is widened unit by unit, so that both widths are held against the same
    // expected text.
    EXPECT_EQ(std::u16string(narrow, narrow + std::strlen(narrow)), c.out) << c.in;
  }
}

TEST_F(StringMgrTest, TitleNameTakesTheStoredTitle) {
  LoadText(Utf16File(u"TXT_TITLENAME\nSky Run\ntxt_welcome\nWelcome to TXT_TITLENAME!\n"));
  EXPECT_EQ(Get("txt_welcome"), u"Welcome to Sky Run!");
}

TEST_F(StringMgrTest, LaterFileWins) {
  LoadRecords(RecordFile({{Id("txt_a"), u"from records"}, {Id("txt_b"), u"kept"}}));
  LoadText(Utf16File(u"txt_a\nfrom text\n"));
  EXPECT_EQ(Get("txt_a"), u"from text");
  EXPECT_EQ(Get("txt_b"), u"kept");
  LoadRecords(RecordFile({{Id("txt_a"), u"records again"}}));
  EXPECT_EQ(Get("txt_a"), u"records again");
  // The key loaded three times still counts once.
  EXPECT_EQ(mgr->NumStrings(), 2u);
}

TEST_F(StringMgrTest, LongLinesAndKeysAreCut) {
  std::string longKey(200, 'k');
  std::string longText(5000, 'x');
  LoadText(longKey + "\n" + longText + "y\ntxt_after\nafter");
  // One place is kept for the closing zero, so the key is found under its first STRINGMGR_KEY_MAX
  // - 1 letters. The rest of a long line is dropped rather than read as the next line, or
  // "txt_after" would not pair up.
  std::u16string stored = mgr->GetString(Id(longKey.substr(0, STRINGMGR_KEY_MAX - 1).c_str()));
  EXPECT_EQ(stored.size(), size_t(STRINGMGR_LINE_MAX - 1));
  EXPECT_EQ(stored.find(u'y'), std::u16string::npos);
  EXPECT_EQ(Get("txt_after"), u"after");
}

TEST(StringMgrCapacity, FullTableDropsNewKeysButReplacesOldOnes) {
  ResetMemory();
  auto* mgr = new StringMgr(4, 10);
  std::string file;
  // Twelve keys for ten places: txt_0 to txt_9 are kept, txt_10 and txt_11 dropped.
  for (int i = 0; i < 12; ++i) file += "txt_" + std::to_string(i) + "\ntext\n";
  ExactBuffer b(file);
  mgr->ParseStrings2Mem(b.bytes.get(), b.size);
  EXPECT_EQ(mgr->NumStrings(), 10u);
  EXPECT_EQ(std::u16string(mgr->GetString(Id("txt_9"))), u"text");
  EXPECT_EQ(std::u16string(mgr->GetString(Id("txt_10"))), u"");
  // Replacing keeps the heap's figure: the old text goes back.
  ExactBuffer again("txt_9\nnew!\ntxt_11\nnope\n");
  // Loaded once before measuring, so that the second load replaces a text by one of the same
  // length and any growth of the heap would be an old text not given back.
  mgr->ParseStrings2Mem(again.bytes.get(), again.size);
  HeapFigures before;
  mgr->ParseStrings2Mem(again.bytes.get(), again.size);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
  EXPECT_EQ(std::u16string(mgr->GetString(Id("txt_9"))), u"new!");
  EXPECT_EQ(std::u16string(mgr->GetString(Id("txt_11"))), u"");
  delete mgr;
}

TEST(StringMgrLifetime, DeletingTheManagerGivesItsHeapBack) {
  ResetMemory();
  // Measured before the manager exists, so its tables must go back as well as its texts.
  HeapFigures before;
  auto* mgr = new StringMgr(128, 2000);
  ExactBuffer b(Utf16File(u"txt_a\nA\n"));
  mgr->ParseStrings2Mem(b.bytes.get(), b.size);
  EXPECT_GT(HeapFigures().Used(), before.Used());
  delete mgr;
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

}  // namespace

}  // namespace string_mgr_test
