// Big-endian scalar fields: the byte order of the console's own files. The
// console layer reads its formats (sound banks, texture files, recordings)
// through them; core/BigEndian.h adds the game's vector, colour and address
// fields on top. Each field is a byte array read and written through memcpy,
// so it is valid at any alignment; read a field by value.
#pragma once
#include <cstring>
#include <type_traits>

#include "sdk/Types.h"

namespace be_detail {
inline u16 Swap(u16 v) { return __builtin_bswap16(v); }
inline u32 Swap(u32 v) { return __builtin_bswap32(v); }
inline u64 Swap(u64 v) { return __builtin_bswap64(v); }

template <typename T>
using Bits = std::conditional_t<sizeof(T) == 2, u16, std::conditional_t<sizeof(T) == 4, u32, u64>>;

template <typename T>
inline T Load(const void* src) {
  Bits<T> b;
  std::memcpy(&b, src, sizeof b);
  b = Swap(b);
  T v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
template <typename T>
inline void Store(void* dst, T v) {
  Bits<T> b;
  std::memcpy(&b, &v, sizeof b);
  b = Swap(b);
  std::memcpy(dst, &b, sizeof b);
}
}  // namespace be_detail

// Reads or writes a big-endian value at any address.
template <typename T>
inline T BE_Read(const void* src) {
  return be_detail::Load<T>(src);
}
template <typename T>
inline void BE_Write(void* dst, T v) {
  be_detail::Store<T>(dst, v);
}

template <typename T>
struct be_scalar {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  u8 raw[sizeof(T)];

  be_scalar() = default;
  be_scalar(T v) { set(v); }
  T get() const { return be_detail::Load<T>(raw); }
  void set(T v) { be_detail::Store<T>(raw, v); }
  operator T() const { return get(); }
  be_scalar& operator=(T v) {
    set(v);
    return *this;
  }
};

using be_u16 = be_scalar<u16>;
using be_i16 = be_scalar<s16>;
using be_u32 = be_scalar<u32>;
using be_i32 = be_scalar<s32>;
using be_f32 = be_scalar<f32>;
static_assert(sizeof(be_u16) == 2 && alignof(be_u16) == 1);
static_assert(sizeof(be_u32) == 4 && alignof(be_u32) == 1);
static_assert(std::is_trivially_copyable_v<be_u32>);
