// Saved script tables: the byte form, round trips, small buffers and damaged input.
#include <algorithm>

#include "tests/script/ScriptMgrFixture.h"

namespace {

class SaveTableTest : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    // nested mixes the kinds that are saved with a string, a quoted name and a function, which are
    // not. zero uses the keys that clash with terminators, and loop puts a table inside itself.
    ASSERT_EQ(Load("function nested() return {a = 1.5, b = true, c = false, s = \"text\", u = 'ud', f = nested,\n"
                   "  n = {x = 2, deep = {y = -3}}} end\n"
                   "function one() return {v = 2} end\n"
                   "function zero() local t t = {before = 1, after = 2} t[0] = 5 t[0x3] = 6 t[0x4] = 7 return t end\n"
                   "function loop() local t t = {a = 1} t.self = t return t end"),
              1);
  }

  // Allocates 16 bytes more than SaveTable is told of and checks that they still hold fill, which
  // catches a write past size. The result is cut to the bytes written; fill also lets a test
  // choose what the buffer held before.
  static std::vector<char> Save(VM::VMObject* table, int size, char fill = 0) {
    std::vector<char> buffer(static_cast<size_t>(size) + 16, fill);
    const int n = DScriptMgr::SaveTable(table, buffer.data(), size);
    EXPECT_LE(n, size);
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], fill) << "past size";
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
  static VM::VMObject* Reload(const std::vector<char>& bytes) {
    std::vector<char> copy(bytes);  // exact size: a read past the end is caught
    return DScriptMgr::LoadTable(copy.data(), 0, static_cast<int>(copy.size()));
  }
  // Passes a null table on as null, so lookups through Sub can be chained.
  static const VM::VarType* Field(const VM::VMObject* t, const char* name) {
    return t ? VM::GetTableVar(t, Id(name)) : nullptr;
  }
  static VM::VMObject* Sub(const VM::VMObject* t, const char* name) {
    const VM::VarType* v = Field(t, name);
    return v && VM::IsTable(v) ? VM::GetTable(v) : nullptr;
  }
  // A table made by a script, kept alive across collections.
  static VM::VMObject* Make(const char* function) {
    const VM::VarType v = CallG(function);
    // The global is what keeps the table reachable. A second Make of the same function replaces
    // the first one's hold.
    VM::SetVar(Id((std::string("held_") + function).c_str()), &v);
    return VM::GetTable(&v);
  }
  // Reads the saved form as big-endian 32-bit words; i counts words, not bytes.
  static u32 Word(const std::vector<char>& b, size_t i) { return BE_Read<u32>(b.data() + 4 * i); }
};

}  // namespace

TEST_F(SaveTableTest, ByteFormOfOneNumber) {
  // The buffer starts as 0x77 bytes, so a byte the save skipped would show up in the words below.
  const std::vector<char> b = Save(Make("one"), 64, '\x77');
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(Word(b, 0), Id("v"));
  EXPECT_EQ(Word(b, 1), 0x01000000u);  // tag 1, the other bytes written as zeros
  EXPECT_EQ(Word(b, 2), VM::FloatBits(2.0f));
  // The word 0 ends the outermost table: key, tag, value and end make 16 bytes.
  EXPECT_EQ(Word(b, 3), 0u);
}

TEST_F(SaveTableTest, NestedTableRoundTripsAndDropsOtherTypes) {
  const std::vector<char> b = Save(Make("nested"), 1024);
  // a, b, c: 12 each; n: key, tag, x (12), deep (key, tag, y, 3), 3; the final 0.
  EXPECT_EQ(b.size(), 3u * 12 + (8 + 12 + (8 + 12 + 4) + 4) + 4);
  // That is 36 + 48 + 4 = 88 bytes, with nothing for s, u and f. Nested tables end with 3, the
  // outermost with 0.
  const VM::VMObject* t = Reload(b);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VM::GetNumber(Field(t, "a")), 1.5f);
  EXPECT_EQ(Field(t, "b")->type, VM::TYPE_BOOL);
  EXPECT_EQ(Field(t, "b")->payload, 1u);
  EXPECT_EQ(Field(t, "c")->payload, 0u);
  EXPECT_EQ(VM::GetNumber(Field(Sub(t, "n"), "x")), 2.0f);
  EXPECT_EQ(VM::GetNumber(Field(Sub(Sub(t, "n"), "deep"), "y")), -3.0f);
  EXPECT_EQ(Field(t, "s"), nullptr);
  EXPECT_EQ(Field(t, "u"), nullptr);
  EXPECT_EQ(Field(t, "f"), nullptr);
  // The load stops just past the final terminator.
  EXPECT_EQ(DScriptMgr::mvLoadPos, static_cast<int>(b.size()));
}

TEST_F(SaveTableTest, LoadsFromAnOffset) {
  const std::vector<char> saved = Save(Make("nested"), 1024);
  std::vector<char> b(12 + saved.size(), '\x7F');  // a header of another record first
  std::copy(saved.begin(), saved.end(), b.begin() + 12);
  const VM::VMObject* t = DScriptMgr::LoadTable(b.data(), 12, static_cast<int>(b.size()));
  EXPECT_EQ(VM::GetNumber(Field(t, "a")), 1.5f);
  EXPECT_EQ(VM::GetNumber(Field(Sub(Sub(t, "n"), "deep"), "y")), -3.0f);
  // The position counts from the start of the buffer, not from the offset of 12.
  EXPECT_EQ(DScriptMgr::mvLoadPos, static_cast<int>(b.size()));
}

TEST_F(SaveTableTest, SameTableSavesToSameBytes) {
  VM::VMObject* t = Make("nested");
  // Different fills would show any byte that the save leaves unwritten.
  EXPECT_EQ(Save(t, 512, '\xAA'), Save(t, 512, '\x55'));
}

TEST_F(SaveTableTest, SmallBufferStaysTerminated) {
  VM::VMObject* t = Make("nested");
  const size_t full = Save(t, 1024).size();
  size_t last = 0;
  // Starts at 4, which holds the final terminator alone, and tries each size up to the full one.
  // More room must never save less.
  for (int size = 4; size <= static_cast<int>(full); ++size) {
    const std::vector<char> b = Save(t, size);
    ASSERT_GE(b.size(), 4u);
    EXPECT_GE(b.size(), last);
    last = b.size();
    const unsigned errors = VM::mnErrors;
    EXPECT_NE(Reload(b), nullptr);
    // A save cut short by its buffer is still well formed, so loading it reports nothing.
    EXPECT_EQ(VM::mnErrors, errors) << size << " bytes reload cleanly";
    EXPECT_EQ(DScriptMgr::mvLoadPos, static_cast<int>(b.size()));
    // Each round leaves a reloaded table behind; collecting here keeps them from piling up in the
    // store. The table t survives because Make holds it.
    VM::CollectGarbage();
  }
  EXPECT_EQ(last, full);
  const unsigned errors = VM::mnErrors;
  // Three bytes cannot hold even the terminator, so nothing is written and one error is reported.
  EXPECT_EQ(Save(t, 3).size(), 0u);
  EXPECT_EQ(VM::mnErrors, errors + 1);
}

TEST_F(SaveTableTest, EntriesKeyedLikeTerminatorsAreLeftOut) {
  const unsigned errors = VM::mnErrors;
  const std::vector<char> b = Save(Make("zero"), 256);
  // Keys 0 and 3 would read back as the ends of tables. Each is left out with one error, while key
  // 4 is saved as usual.
  EXPECT_EQ(VM::mnErrors, errors + 2);
  const VM::VMObject* t = Reload(b);
  EXPECT_EQ(VM::GetNumber(Field(t, "before")), 1.0f);
  EXPECT_EQ(VM::GetNumber(Field(t, "after")), 2.0f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, 4)), 7.0f);
  EXPECT_EQ(VM::GetTableVar(t, 0), nullptr);
  EXPECT_EQ(VM::GetTableVar(t, 3), nullptr);
}

TEST_F(SaveTableTest, TableInsideItselfIsLeftOut) {
  const std::vector<char> b = Save(Make("loop"), 256);
  // Only a's 12 bytes and the terminator: the inner reference leaves no trace.
  EXPECT_EQ(b.size(), 16u);
  EXPECT_EQ(VM::GetNumber(Field(Reload(b), "a")), 1.0f);
}

TEST_F(SaveTableTest, LoadStopsAtTheBuffersEnd) {
  const std::vector<char> b = Save(Make("nested"), 1024);
  // n runs from 0 to 84 of the 88 bytes. Wherever the cut falls, the load gives a table and
  // reports exactly one error.
  for (size_t n = 0; n + 4 <= b.size(); ++n) {  // every cut before the final terminator
    const std::vector<char> cut(b.begin(), b.begin() + static_cast<long>(n));
    const unsigned errors = VM::mnErrors;
    EXPECT_NE(Reload(cut), nullptr);
    EXPECT_EQ(VM::mnErrors, errors + 1) << n;
    EXPECT_LE(DScriptMgr::mvLoadPos, static_cast<int>(n));
    VM::CollectGarbage();
  }
  // An offset outside the buffer reads nothing.
  EXPECT_NE(DScriptMgr::LoadTable(b.data(), static_cast<int>(b.size()) + 4, static_cast<int>(b.size())), nullptr);
  EXPECT_NE(DScriptMgr::LoadTable(b.data(), -4, static_cast<int>(b.size())), nullptr);
}

TEST_F(SaveTableTest, DamagedInputIsReportedAndKeepsWhatWasRead) {
  std::vector<char> b = Save(Make("one"), 64);
  std::vector<char> unknown(b);
  // Byte 4 is the tag of the first entry; 7 replaces the number tag 1.
  BE_Write<u32>(unknown.data() + 4, 0x07000000);
  const unsigned errors = VM::mnErrors;
  EXPECT_EQ(Field(Reload(unknown), "v"), nullptr);
  EXPECT_EQ(VM::mnErrors, errors + 1);

  // Nested tables past the depth limit.
  std::vector<char> deep(8 * 64 + 4, 0);
  // Each level is 8 bytes, a key and the table tag 2, with no entries of its own before the next
  // level.
  for (int i = 0; i < 64; ++i) {
    BE_Write<u32>(deep.data() + 8 * i, 0x100 + i);
    BE_Write<u32>(deep.data() + 8 * i + 4, 0x02000000);
  }
  EXPECT_NE(Reload(deep), nullptr);
  // Counted from before the first load, so the 64 levels add one error, not one each.
  EXPECT_EQ(VM::mnErrors, errors + 2);
}

// The measure says what would be left out into the caller's buffer, and on a
// table saved whole leaves it an empty text, whatever it held before.
TEST_F(SaveTableTest, MeasureSaysTheFirstEntryLeftOutOrNothing) {
  char why[96];
  // Filled without a zero byte, so a buffer left untouched or unterminated is noticed.
  std::fill(std::begin(why), std::end(why), 'x');
  EXPECT_EQ(DScriptMgr::SavedTableBytes(Make("one"), why, int(sizeof why)), 16);
  EXPECT_EQ(why[0], 0);
  std::fill(std::begin(why), std::end(why), 'x');
  EXPECT_EQ(DScriptMgr::SavedTableBytes(Make("nested"), why, int(sizeof why)), -1);
  // Must come before the std::string below, which would read on past an unterminated buffer.
  ASSERT_LT(strnlen(why, sizeof why), sizeof why);
  EXPECT_EQ(std::string(why).rfind("its entry ", 0), 0u) << why;
}
