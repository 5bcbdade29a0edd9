// Code generator: the intermediate operations the syntax tree emits, one
// IntermediateFunction per script function, frame slots for its symbols, and
// the instruction words of the script machine.
#pragma once
#include <vector>

#include "script/SymbolTable.h"

enum IntOpKind {
  INTOP_ASSIGN = 0,  // source, target
  INTOP_ADD = 1,     // a, b, result (1 to 5, 7 to 12)
  INTOP_SUB = 2,
  INTOP_MULT = 3,
  INTOP_DIVIDE = 4,
  INTOP_CONCAT = 5,
  INTOP_NOT = 6,  // a, result
  INTOP_EQUAL = 7,
  INTOP_NOTEQUAL = 8,
  INTOP_LESS = 9,
  INTOP_GREATER = 10,
  INTOP_AND = 11,
  INTOP_OR = 12,
  INTOP_NEWTABLE = 13,     // result
  INTOP_GETFIELD = 14,     // table, field name, result
  INTOP_SETFIELD = 15,     // table, field name, value
  INTOP_GETINDEX = 16,     // table, key, result
  INTOP_SETINDEX = 17,     // table, key, value
  INTOP_ITERSTART = 18,    // iterator, table, value
  INTOP_ITERNEXT = 19,     // iterator, value
  INTOP_JUMP = 20,         // target
  INTOP_JUMPIFTRUE = 21,   // condition, target
  INTOP_JUMPIFFALSE = 22,  // condition, target
  INTOP_CALL = 23,         // callee, first argument, result; argument count
  INTOP_RETURN = 24,       // value or none
  INTOP_LINE = 25,         // line number
  INTOP_LABEL = 26         // a jump target; no words
};

class IntermediateFunction;

// Prints a compiler message about a place in a source file, as
// "file:line: text" ("line N: text" when the file has no name or an empty one).
void Compile_Report(const char* fileName, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Prints a compiler message that names no place.
void Compile_Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While set, the compiler's messages (Compile_Report, Compile_Say) are not
// printed: a file read for its names alone leaves its faults to its load.
void Compile_SetQuiet(bool quiet);

struct IntOpcode {
  COMPILE_SHORT_CLASS_ALLOC

  IntOpcode(int kind, Symbol* s1 = nullptr, Symbol* s2 = nullptr, Symbol* s3 = nullptr)
      : kind(kind), symbols{s1, s2, s3} {}
  IntOpcode(int kind, int value, Symbol* s1, Symbol* s2, Symbol* s3) : kind(kind), symbols{s1, s2, s3}, value(value) {}
  IntOpcode(int kind, IntOpcode* target, Symbol* s1) : kind(kind), symbols{s1, nullptr, nullptr}, target(target) {}

  IntOpcode* next = nullptr;
  int kind;
  Symbol* symbols[3];
  int value = 0;                // argument count of a call, line of a line marker
  IntOpcode* target = nullptr;  // label a jump goes to
  int position = 0;             // word index in the function's code
};

// A function's instruction words, on the current heap.
struct CodeWords {
  u32* words = nullptr;
  int count = 0;

  const u32* data() const { return words; }
  size_t size() const { return static_cast<size_t>(count); }
  const u32* begin() const { return words; }
  const u32* end() const { return words + count; }
  u32 operator[](size_t i) const { return words[i]; }
  // A copy for host-side tools that keep the words after the compilation.
  operator std::vector<u32>() const { return std::vector<u32>(begin(), end()); }
};

class IntermediateFunction {
 public:
  COMPILE_CLASS_ALLOC
  static const int kMaxStrings = 256;

  // Null when memory is short.
  static IntermediateFunction* Create(Symbol* name, SymbolSpan params, SymbolSpan locals);
  ~IntermediateFunction();
  IntermediateFunction(const IntermediateFunction&) = delete;
  IntermediateFunction& operator=(const IntermediateFunction&) = delete;

  const char* GetName() const { return name->GetName(); }
  void Add(IntOpcode* op);
  // Encodes the operations into code; false when the function does not fit
  // the machine's limits, leaving no code and keeping the message for Report.
  // args are the code generator's argument symbols; their slots, and those
  // of the temporaries the operations name, are only valid during the call.
  // buffer holds the encoder's work words; false with outOfMemory set when
  // the code cannot be kept.
  bool Encode(u32* buffer, Symbol* const* args, int nArgs, bool* outOfMemory);
  // Prints the message the last Encode kept, at the function's line of
  // fileName; false when it failed so.
  bool Report(const char* fileName) const;

  // Exactly stringCount entries each, made when the function is encoded: a
  // file keeps every function until it is installed, and room for the most
  // a function may hold came to half the memory of a large file.
  const int* stringPos = nullptr;  // word position of each string literal's text
  const int* stringLen = nullptr;  // its length in words (characters / 4)
  int stringCount = 0;
  int codeLength = 0;
  Symbol* name;
  int paramCount;
  int localCount;  // every local the function records: a name recorded twice takes the later slot
  int line = -1;   // its first line in the source
  int firstScratch = 0;
  int frameSize = 0;
  Symbol** symbols = nullptr;  // parameters, then locals
  IntOpcode* head = nullptr;
  IntOpcode* tail = nullptr;
  CodeWords code;
  bool invalid = false;           // asked for more temporaries or argument slots than there are
  const char* failure = nullptr;  // the first machine limit Encode found broken
  bool tooManyStrings = false;    // that limit was the string literals' (it warns first)

 private:
  IntermediateFunction(Symbol* name, int params, int locals);
  int AllocateStack(Symbol* const* args, int nArgs);
  void ReleaseStack(Symbol* const* args, int nArgs);
};

// Any allocation that fails marks the code out of memory; the compilation
// then installs nothing.
class IntermediateCode {
 public:
  COMPILE_CLASS_ALLOC
  static const int kMaxTemps = 512;
  // Argument slots of one chain of nested calls: as many as the widest
  // native the game publishes takes (the screen layer's "addcounternew").
  static const int kMaxArgs = 17;

  // fileName names the source in messages (it may be null); not owned.
  explicit IntermediateCode(const char* fileName = nullptr);
  ~IntermediateCode();
  IntermediateCode(const IntermediateCode&) = delete;
  IntermediateCode& operator=(const IntermediateCode&) = delete;

  void StartFunction(Symbol* name, SymbolSpan params, SymbolSpan locals, int line);
  void EndFunction();
  // line is where a limit broken while it is emitted is reported.
  void StartStatement(int line) {
    tempCounter_ = 0;
    line_ = line;
  }
  // Takes the operation over; a null one (a failed allocation) marks the
  // code out of memory.
  void Add(IntOpcode* op);
  bool IsOutOfMemory() const { return outOfMemory_; }
  // True once the current function has broken a limit: it will not be
  // encoded, so the tree walk may stop emitting into it.
  bool IsInvalid() const { return outOfMemory_ || (current_ && current_->invalid); }
  Symbol* GetNewTemp();
  Symbol* GetNewParam();
  Symbol* GetCurrentParam();
  int GetParamCounter() const { return argCounter_; }
  void SetParamCounter(int counter) { argCounter_ = counter; }
  Symbol* GetNil() { return nil_; }
  Symbol* GetBool(int value) { return value ? true_ : false_; }
  Symbol* GetOne() { return one_; }
  void Optimize() {}
  // What the code holds is given back whole (the compilation's arena): the
  // destructor then frees none of it one block at a time.
  void LeaveToHeap() { leftToHeap_ = true; }
  // Reports the encoding of every function; false when any of them does not
  // fit the machine (a message names it), and then the caller installs none
  // of them. Each function was encoded as it ended, while its operations were
  // still in the cache; its message waits for this call, so a file reports
  // every limit broken while generating, then the encoder's, function by
  // function.
  bool Compile();
  int GetNumFunctions() const { return functions_.count; }
  IntermediateFunction* GetFunction(int i) const { return functions_.items[i]; }

 private:
  void MarkTooMany(const char* what, int limit);
  void EncodeEnded(IntermediateFunction* function);

  Symbol* NewCodeSymbol(const char* name, int kind, u32 value = 0);

  CompileArenaList<IntermediateFunction*> functions_;
  IntermediateFunction* current_ = nullptr;
  const char* fileName_;
  int line_ = -1;  // of the statement being emitted
  int tempCounter_ = 0;
  int argCounter_ = 0;
  bool outOfMemory_ = false;
  bool leftToHeap_ = false;
  u32* buffer_ = nullptr;  // the encoder's work words, from the first function to Compile
  int reportable_ = 0;     // functions whose messages precede running out of memory
  Symbol* temps_[kMaxTemps];
  Symbol* args_[kMaxArgs];
  Symbol* nil_;
  Symbol* true_;
  Symbol* false_;
  Symbol* one_;
};
