// A services record: what a lower floor asks of one above it, as a struct of
// function pointers and nothing else, handed down once by the owner of the
// answers (or by boot/). Each field is initialised with its unset answer, so a
// caller calls the field as it is and never checks it:
//
//   struct BootServices {
//     int (*isHomeMenuStart)() = Services_Unset;            // 0, null or nothing
//     int (*state)(PersonSim* body) = Services_Answer<-1>;  // a fixed answer
//   };
//
// The room keeps its record in force by Services_Copy, which also gives an
// entry handed as null its unset answer.
#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/Assert.h"

// The unset answer of most entries: 0, null, false or nothing.
template <class R, class... A>
R Services_Unset(A...) {
  return R();
}

// An unset answer other than 0: the value converted to the entry's result.
template <auto Value, class R, class... A>
R Services_Answer(A...) {
  return R(Value);
}

// Copies the record handed down into the one in force; null puts every unset
// answer back, and so does a null entry for its own field.
template <class Record>
void Services_Copy(Record* inForce, const std::type_identity_t<Record>* handed) {
  using Entry = void (*)();
  static_assert(
      std::is_trivially_copyable_v<Record> && sizeof(Record) % sizeof(Entry) == 0 && alignof(Record) == alignof(Entry),
      "a services record holds function pointers only");
  const Record unset{};
  *inForce = handed ? *handed : unset;
  auto* to = reinterpret_cast<unsigned char*>(inForce);
  const auto* from = reinterpret_cast<const unsigned char*>(&unset);
  for (size_t at = 0; at < sizeof(Record); at += sizeof(Entry)) {
    Entry entry;
    std::memcpy(&entry, to + at, sizeof entry);
    if (entry) continue;
    std::memcpy(&entry, from + at, sizeof entry);
    BRASH_ASSERT(entry, "every field of a services record has its unset answer");
    std::memcpy(to + at, &entry, sizeof entry);
  }
}
