// A small assembler of instruction words for machine tests, and a fixture
// that creates and destroys the machine.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "script/VM.h"
#include "script/VMOpcodes.h"

// Each emitter appends to w and returns the assembler, so calls chain in program order. Operands
// are not checked here, which lets tests build malformed code on purpose.
struct VMAsm {
  std::vector<s32> w;

  // The index the next word will get. Jump targets are such indexes, and inline words count: after
  // one Num it is 2.
  int Here() const { return static_cast<int>(w.size()); }
  VMAsm& Word(u32 x) {
    w.push_back(static_cast<s32>(x));
    return *this;
  }
  VMAsm& A24(u32 op, s32 a) { return Word(VMWord_MakeA24(op, a)); }
  VMAsm& AB16(u32 op, u32 a, s32 b) { return Word(VMWord_AB16(op, a, b)); }
  VMAsm& ABC(u32 op, u32 a, u32 b, s32 c) { return Word(VMWord_ABC(op, a, b, c)); }

  VMAsm& Nil(int r) { return A24(VMOP_LOADNIL, r); }
  VMAsm& Bool(int r, int b) { return AB16(VMOP_LOADBOOL, r, b); }
  // Takes two words, the operation and then the number's bits, so a jump over it must skip both.
  VMAsm& Num(int r, float f) { return A24(VMOP_LOADNUMBER, r).Word(VM::FloatBits(f)); }
  VMAsm& User(int r, u32 u) { return A24(VMOP_LOADUSER, r).Word(u); }
  VMAsm& Str(int r, const char* text) {
    A24(VMOP_LOADSTRING, r);
    const int len = static_cast<int>(std::strlen(text));
    // The words start as zeros and only the text's own bytes are copied, so the rest of the last
    // word stays zero.
    std::vector<s32> words(VMWord_StringWords(len), 0);
    std::memcpy(words.data(), text, len);
    w.insert(w.end(), words.begin(), words.end());
    return *this;
  }
  VMAsm& Move(int from, int to) { return AB16(VMOP_MOVE, from, to); }
  VMAsm& GetG(int r, u32 key) { return A24(VMOP_GETGLOBAL, r).Word(key); }
  VMAsm& SetG(int r, u32 key) { return A24(VMOP_SETGLOBAL, r).Word(key); }
  VMAsm& NewTable(int r) { return A24(VMOP_NEWTABLE, r); }
  VMAsm& GetF(int t, int dst, u32 key) { return AB16(VMOP_GETFIELD, t, dst).Word(key); }
  VMAsm& SetF(int t, int val, u32 key) { return AB16(VMOP_SETFIELD, t, val).Word(key); }
  // The arguments sit in the caller's registers from frame upward, and frame becomes the callee's
  // slot 0. The result register follows as an inline word, with -1 for no result.
  VMAsm& Call(int f, int frame, int n, s32 result) {
    return ABC(VMOP_CALL, f, frame, n).Word(static_cast<u32>(result));
  }
  VMAsm& Ret(int r) { return A24(VMOP_RETURN, r); }
  VMAsm& RetNil() { return Word(VMOP_RETNIL); }

  // A function object; its frame size and check come from the machine.
  VM::VMObject* Build(u32 name = 0x1234, int nparams = 0, int file = 0) const {
    return VM::NewFunction(name, nparams, w.data(), static_cast<int>(w.size()), file);
  }
};

class VMFixture : public ::testing::Test {
 protected:
  static constexpr int kObjects = 64;
  void SetUp() override {
    Mem_Init();
    // Taken before the machine exists, so TearDown can compare against a heap without it.
    heapUsed_ = HeapUsed();
    // The 16 is the call depth that the interpreter's overflow test expects to see in the error
    // text.
    VM::Create(kObjects, 16, 64);
  }
  void TearDown() override {
    // The store can be checked only while the machine is up, and the heap compared only once it is
    // gone.
    EXPECT_TRUE(VM::CheckStore());
    VM::Destroy();
    EXPECT_EQ(HeapUsed(), heapUsed_) << "the machine left memory behind";
  }
  static u32 HeapUsed() {
    return Mem_pCore1Heap->used + Mem_p8ByteHeap->used + Mem_p16ByteHeap->used + Mem_p32ByteHeap->used;
  }
  u32 heapUsed_ = 0;

  // Calls fn at top level with args in slots 0.. and the result in kResult.
  static constexpr int kResult = 300;
  // The result slot is set to nil first, so a call that writes nothing reads as nil. The returned
  // pointer is into the shared stack and the next Run overwrites it; copy the value to keep it.
  VM::VarType* Run(VM::VMObject* fn, std::initializer_list<VM::VarType> args = {}) {
    int i = 0;
    for (const VM::VarType& a : args) VM::maFullStack[i++] = a;
    VM::SetNil(&VM::maFullStack[kResult]);
    VM::Call(fn, 0, i, kResult);
    EXPECT_TRUE(VM::CheckStore());
    return &VM::maFullStack[kResult];
  }
  static VM::VarType Num(float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    return v;
  }
  static VM::VarType User(u32 u) {
    VM::VarType v;
    VM::SetUserdata(&v, u);
    return v;
  }
  static VM::VarType Bool(int b) {
    VM::VarType v;
    VM::SetBool(&v, b);
    return v;
  }
  static VM::VarType Nil() {
    VM::VarType v{};
    return v;
  }
  static VM::VarType Str(const char* text) {
    // The length counts the terminator: "abc" asks for 4 bytes.
    VM::VMObject* s = VM::NewString(static_cast<int>(std::strlen(text)) + 1);
    std::memcpy(s->text, text, std::strlen(text) + 1);
    VM::VarType v;
    VM::SetObject(&v, VM::TYPE_STRING, s);
    return v;
  }
  static VM::VarType Tab(VM::VMObject* t) {
    VM::VarType v;
    VM::SetTable(&v, t);
    return v;
  }
  static std::string Text(const VM::VarType* v) {
    const char* t = v->type == VM::TYPE_STRING ? VM::StringText(VM::ValueObject(v)) : nullptr;
    return t ? t : "<not a string>";
  }
  static unsigned LiveObjects() { return VM::g_VMObjectSize - VM::mnFreeObjects; }
  static std::string LastError() { return VM::macError; }
};
