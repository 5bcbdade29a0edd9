/*
 * Makes the symbols of a compile and finds them again by the hash of their name. Add links a
 * symbol into two lists: the owned list, which decides its lifetime, and a bucket's chain, which
 * Get walks. A symbol replaced under its key leaves the chain but stays owned, so pointers to it
 * hold until Flush deletes all of them.
 */
#include "script/SymbolTable.h"

#include <cstring>

#include "core/Crc32.h"

static char* CopyText(const char* text, int length) {
  char* copy = static_cast<char*>(CompileArena_Alloc(size_t(length) + 1));
  if (copy) {
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
  }
  return copy;
}

Symbol* Symbol::Create(const char* name, int kind, int line) {
  Symbol* symbol = new Symbol(kind, line);
  if (!symbol) return nullptr;
  symbol->name = CopyText(name, static_cast<int>(strlen(name)));
  if (!symbol->name) {
    delete symbol;
    return nullptr;
  }
  return symbol;
}

Symbol::~Symbol() {
  CompileArena_Free(name);
  CompileArena_Free(text);
}

bool Symbol::SetText(const char* value) {
  int length = static_cast<int>(strlen(value));
  char* copy = CopyText(value, length);
  // The copy is made before the old text is freed, so a failure leaves the symbol with its former
  // text and length.
  if (!copy) return false;
  CompileArena_Free(text);
  text = copy;
  textLength = length;
  return true;
}

void Symbol_NumberedName(char* buffer, const char* prefix, int n) {
  // Formatting a number a literal costs more than the rest of making it.
  size_t length = strlen(prefix);
  memcpy(buffer, prefix, length);
  char digits[12];
  int count = 0;
  // Negating as unsigned also works for the lowest int, whose positive value an int can't hold.
  // The digits come out last first, so 12 is stored as 2, 1 and then copied backwards.
  u32 value = n < 0 ? 0u - u32(n) : u32(n);
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  if (n < 0) buffer[length++] = '-';
  while (count) buffer[length++] = digits[--count];
  buffer[length] = 0;
}

bool SymbolTable::Add(Symbol* symbol) {
  // Ownership is taken before the allocation that can fail, so Flush deletes the symbol even when
  // Add returns false.
  symbol->nextOwned = owned_;
  owned_ = symbol;
  if (!buckets_) {
    buckets_ = static_cast<Symbol**>(CompileArena_Alloc(size_t(bucketCount_) * sizeof(Symbol*)));
    if (!buckets_) return false;
    memset(static_cast<void*>(buckets_), 0, size_t(bucketCount_) * sizeof(Symbol*));
  }
  // Lookup by name must hash with the same flag, or it would miss symbols added here.
  const u32 key = Ostvale::Crc32(symbol->GetName(), false).GetValue();
  symbol->key = key;
  Symbol** head = &buckets_[key % bucketCount_];
  // The newest symbol of a key takes the older one's place in the chain.
  for (Symbol** link = head; *link; link = &(*link)->nextInBucket) {
    if ((*link)->key != key) continue;
    symbol->nextInBucket = (*link)->nextInBucket;
    *link = symbol;
    return true;
  }
  symbol->nextInBucket = *head;
  *head = symbol;
  return true;
}

Symbol* SymbolTable::Get(u32 key) const {
  if (!buckets_) return nullptr;
  Symbol* symbol = buckets_[key % bucketCount_];
  while (symbol && symbol->key != key) symbol = symbol->nextInBucket;
  return symbol;
}

Symbol* SymbolTable::Get(const char* name) const { return Get(Ostvale::Crc32(name, false).GetValue()); }

void SymbolTable::Flush() {
  while (owned_) {
    Symbol* next = owned_->nextOwned;
    delete owned_;
    owned_ = next;
  }
  CompileArena_Free(buckets_);
  // Null makes Get find nothing and the next Add allocate buckets anew, at the count set by then.
  buckets_ = nullptr;
}

void SymbolTable::SizeFor(int textBytes) {
  const u32 wanted = textBytes > 0 ? u32(textBytes) / 16 : 0;
  // One bucket per 16 bytes of text, made odd and kept from 251 to 65521: 8000 bytes give 500,
  // then 501. Add and Get both divide by this count, so it may change only while no buckets exist.
  bucketCount_ = wanted <= 251 ? 251 : (wanted < 65521 ? wanted : 65521) | 1;
}
