// Big-endian field types for records that keep the console's byte order:
// baked images read in place, records built from XML or binary files, and
// records copied into saves. Each field is a byte array read and written
// through memcpy, so it is valid at any alignment; read a field by value.
#pragma once
#include <cstring>
#include <type_traits>

#include "core/VecTypes.h"
#include "sdk/BigEndianScalar.h"
#include "sdk/Types.h"
#include "sdk/os/OSMemory.h"

struct be_V_t {
  be_f32 x, y, z;
  V_t get() const { return {x.get(), y.get(), z.get()}; }
  void set(const V_t& v) {
    x = v.x;
    y = v.y;
    z = v.z;
  }
  operator V_t() const { return get(); }
};
static_assert(sizeof(be_V_t) == 12);

struct be_Colour4 {
  be_f32 r, g, b, a;
  Colour4 get() const { return {r.get(), g.get(), b.get(), a.get()}; }
  void set(const Colour4& c) {
    r = c.r;
    g = c.g;
    b = c.b;
    a = c.a;
  }
  operator Colour4() const { return get(); }
};
static_assert(sizeof(be_Colour4) == 16);

// An address slot of a record: a big-endian console address (0 = null).
template <typename T>
struct be_Ptr32 {
  be_u32 addr;
  T* get() const { return static_cast<T*>(OS_FromConsole(addr.get())); }
  void set(const T* p) { addr = OS_ToConsole(p); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return addr.get() != 0; }
  be_Ptr32& operator=(const T* p) {
    set(p);
    return *this;
  }
};
static_assert(sizeof(be_Ptr32<int>) == 4);

// A word that holds an identifier (or index, or offset) until a fix-up turns
// it into the console address of what it names.
struct be_Slot32 {
  be_u32 word;
  u32 id() const { return word.get(); }
  void setId(u32 v) { word = v; }
  template <typename T>
  T* ptr() const {
    return static_cast<T*>(OS_FromConsole(word.get()));
  }
  template <typename T>
  void setPtr(const T* p) {
    word = OS_ToConsole(p);
  }
};
static_assert(sizeof(be_Slot32) == 4);

// Bounded cursors over a byte buffer. A read or write past the end fails, sets
// the error flag, and leaves the buffer untouched; reads then give 0.
class BeReader {
 public:
  BeReader(const void* data, size_t size) : p_(static_cast<const u8*>(data)), size_(size) {}
  u8 U8() {
    u8 v = 0;
    Bytes(&v, 1);
    return v;
  }
  u16 U16() { return Scalar<u16>(); }
  u32 U32() { return Scalar<u32>(); }
  s16 I16() { return Scalar<s16>(); }
  s32 I32() { return Scalar<s32>(); }
  f32 F32() { return Scalar<f32>(); }
  // Copies n bytes; false (and nothing copied) when fewer remain.
  bool Bytes(void* dst, size_t n) {
    if (!Has(n)) return Fail();
    std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return Fail();
    pos_ += n;
    return true;
  }
  bool Seek(size_t pos) {
    if (pos > size_) return Fail();
    pos_ = pos;
    return true;
  }
  // An alignment of 0 is bad input, never a division by zero.
  bool Align(size_t a) {
    if (a == 0) return Fail();
    size_t r = pos_ % a;
    return r ? Skip(a - r) : true;
  }
  bool Has(size_t n) const { return !error_ && n <= size_ - pos_; }
  const u8* Here() const { return p_ + pos_; }
  size_t Pos() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Ok() const { return !error_; }

 private:
  template <typename T>
  T Scalar() {
    if (!Has(sizeof(T))) {
      Fail();
      return T(0);
    }
    T v = BE_Read<T>(p_ + pos_);
    pos_ += sizeof(T);
    return v;
  }
  bool Fail() {
    error_ = true;
    return false;
  }
  const u8* p_;
  size_t size_;
  size_t pos_ = 0;
  bool error_ = false;
};

class BeWriter {
 public:
  BeWriter(void* data, size_t size) : p_(static_cast<u8*>(data)), size_(size) {}
  bool U8(u8 v) { return Bytes(&v, 1); }
  bool U16(u16 v) { return Scalar(v); }
  bool U32(u32 v) { return Scalar(v); }
  bool I16(s16 v) { return Scalar(v); }
  bool I32(s32 v) { return Scalar(v); }
  bool F32(f32 v) { return Scalar(v); }
  bool Bytes(const void* src, size_t n) {
    if (!Has(n)) return Fail();
    std::memcpy(p_ + pos_, src, n);
    pos_ += n;
    return true;
  }
  bool Zeros(size_t n) {
    if (!Has(n)) return Fail();
    std::memset(p_ + pos_, 0, n);
    pos_ += n;
    return true;
  }
  bool Has(size_t n) const { return !error_ && n <= size_ - pos_; }
  size_t Pos() const { return pos_; }
  bool Ok() const { return !error_; }

 private:
  template <typename T>
  bool Scalar(T v) {
    if (!Has(sizeof(T))) return Fail();
    BE_Write<T>(p_ + pos_, v);
    pos_ += sizeof(T);
    return true;
  }
  bool Fail() {
    error_ = true;
    return false;
  }
  u8* p_;
  size_t size_;
  size_t pos_ = 0;
  bool error_ = false;
};
