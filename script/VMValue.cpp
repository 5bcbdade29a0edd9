// Value rules: type names, equality, ordering and the text of a number.
#include <charconv>
#include <cmath>
#include <cstring>

#include "script/VMStore.h"

const char* const VM::apzTypes[TYPE_COUNT] = {"Nil",   "Boolean",  "Number",   "String",  "UCString",
                                              "Table", "Function", "Userdata", "Iterator"};

const char* VM::TypeName(int type) { return type >= 0 && type < TYPE_COUNT ? apzTypes[type] : "Unknown"; }

namespace {

int WideCompare(const u16* a, const u16* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

// Compares two string values of one type by text; false when the right one
// is of another type or either has died (reported).
bool CompareTexts(const VM::VarType* a, const VM::VarType* b, int* order) {
  if (a->type != b->type) {
    VM::Error("Can't compare a %s with a %s", VM::TypeName(a->type), VM::TypeName(b->type));
    return false;
  }
  const VM::VMObject* x = VM::ValueObject(a);
  const VM::VMObject* y = VM::ValueObject(b);
  if (!x || !y) return false;
  *order = a->type == VM::TYPE_STRING ? std::strcmp(x->text, y->text) : WideCompare(x->wtext, y->wtext);
  return true;
}

}  // namespace

bool VM::Equal(const VarType* a, const VarType* b) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case TYPE_NIL:
    case TYPE_ITERATOR:
      return true;
    case TYPE_NUMBER:
      return AsFloat(a->payload) == AsFloat(b->payload);
    case TYPE_STRING:
    case TYPE_UCSTRING: {
      const VMObject* x = ValueObject(a);
      const VMObject* y = ValueObject(b);
      if (!x || !y) return !x && !y;  // a dead string reads as nil
      return a->type == TYPE_STRING ? std::strcmp(x->text, y->text) == 0 : WideCompare(x->wtext, y->wtext) == 0;
    }
    default:
      return a->payload == b->payload;  // booleans, userdata; tables and functions by identity
  }
}

bool VM::Less(const VarType* a, const VarType* b) {
  int order = 0;
  if (VMStore::IsText(a->type)) return CompareTexts(a, b, &order) && order < 0;
  return AsFloat(a->payload) < AsFloat(b->payload);
}

bool VM::Greater(const VarType* a, const VarType* b) {
  int order = 0;
  if (VMStore::IsText(a->type)) return CompareTexts(a, b, &order) && order > 0;
  return AsFloat(a->payload) > AsFloat(b->payload);
}

int VMStore::NumberText(float f, char* buffer) {
  const double d = f;
  std::to_chars_result r;
  if (std::fabs(std::fmod(d, 1.0)) < 0.01) {
    // Whole enough: truncated toward zero, saturating past the int range.
    const int i = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? (-2147483647 - 1) : static_cast<int>(d);
    r = std::to_chars(buffer, buffer + NUMBER_TEXT_SIZE - 1, i);
  } else {
    r = std::to_chars(buffer, buffer + NUMBER_TEXT_SIZE - 1, d, std::chars_format::fixed, 6);
  }
  *r.ptr = 0;
  return static_cast<int>(r.ptr - buffer);
}
