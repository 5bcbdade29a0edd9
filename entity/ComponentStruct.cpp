#include "entity/ComponentStruct.h"

#include <cmath>
#include <cstring>

#include "entity/ArchetypeMgr.h"
#include "entity/FieldText.h"
#include "sdk/os/OS.h"

namespace {

const f32 kStructDegToRad = 0.017453292f;
const u32 kUnbounded = ~0u;

f32 Byte255(u32 w, int shift) { return f32((w >> shift) & 255u) / 255.0f; }

// Payload bytes a record of the type reads; strings and lists are measured
// from the payload itself.
u32 PayloadBytes(u32 type) {
  switch (type) {
    case COMPTYPE_VECTOR:
      return 12;
    case COMPTYPE_POSQUAT:
      return 28;
    case COMPTYPE_BOUNDBOX:
      return 24;
    case COMPTYPE_STRING:
    case COMPTYPE_LIST:
    case COMPTYPE_MULTILIST:
      return 0;
    default:
      return 4;
  }
}

// The text of a string record, cut to the block's room with its terminator.
void PutString(u8* field, u32 fieldRoom, const u8* text, u32 payloadRoom, u32 key) {
  const u32 n = FieldText_Put(field, fieldRoom, reinterpret_cast<const char*>(text), payloadRoom);
  if (n == fieldRoom - 1 && (n >= payloadRoom || text[n] != 0))
    OSReport("Component_InitStruct: string 0x%08x cut to the %u bytes its block has\n", key, fieldRoom);
}

bool ApplyConverted(u8* field, const u8* payload, u32 room, const ComponentStructDescEntry& e) {
  if (!e.convert || room < 4) return false;
  auto* list = reinterpret_cast<const ComponentListHeader*>(payload);
  if (4 + 4 * u64(list->numItems.get()) > room) return false;
  BE_Write<u32>(field, e.convert(list));
  return true;
}

// Stores one record's payload; false when the payload is too short for the
// row's type.
bool Apply(u8* field, u32 fieldRoom, const u8* payload, u32 room, const ComponentStructDescEntry& e, u32 key) {
  if (PayloadBytes(e.type) > room) return false;
  u32 w = PayloadBytes(e.type) >= 4 ? BE_Read<u32>(payload) : 0;
  f32 f = 0;
  std::memcpy(&f, &w, 4);
  switch (e.type) {
    case COMPTYPE_STRING:
      PutString(field, fieldRoom, payload, room, key);
      return true;
    case COMPTYPE_LIST:
    case COMPTYPE_MULTILIST:
      BE_Write<u32>(field, OS_ToConsole(payload));
      return true;
    case COMPTYPE_FLAG:
      BE_Write<u32>(field, w ? (BE_Read<u32>(field) | e.mask) : (BE_Read<u32>(field) & ~e.mask));
      return true;
    case COMPTYPE_ANGLE:
      BE_Write<f32>(field, f * kStructDegToRad);
      return true;
    case COMPTYPE_COS:
      BE_Write<f32>(field, std::cos(f * kStructDegToRad));
      return true;
    case COMPTYPE_COS_HALF:
      BE_Write<f32>(field, std::cos(0.5f * f * kStructDegToRad));
      return true;
    case COMPTYPE_COLOUR:
    case COMPTYPE_COLOUR4:
      for (int i = 0; i < (e.type == COMPTYPE_COLOUR4 ? 4 : 3); ++i) BE_Write<f32>(field + 4 * i, Byte255(w, 8 * i));
      return true;
    case COMPTYPE_CONVERTED_LIST:
      return ApplyConverted(field, payload, room, e);
    default:
      // Payload words stay as baked: both sides are big-endian.
      std::memcpy(field, payload, PayloadBytes(e.type));
      return true;
  }
}

// Whether a record's payload holds what its reader takes from it. A
// component header names the registration its parameter records are read
// by; a record no row reads may hold anything.
bool PayloadFits(const ComponentHeader* h, u32 extent, const ComponentRegistration** reg) {
  const u8* payload = static_cast<const u8*>(ComponentHeader_Data(h));
  if (h->kind == 0) {
    if (extent < 4) return false;
    *reg = ArchetypeMgr::FindRegistration(BE_Read<u32>(payload));
    return true;
  }
  const ComponentStructDescEntry* e =
      *reg ? Component_FindEntry((*reg)->table, u32((*reg)->count < 0 ? 0 : (*reg)->count), h->key.get()) : nullptr;
  if (!e) return true;
  switch (e->type) {
    case COMPTYPE_STRING:
      return std::memchr(payload, 0, extent) != nullptr;
    case COMPTYPE_LIST:
    case COMPTYPE_CONVERTED_LIST:
      return extent >= 4 && 4 + 4 * u64(BE_Read<u32>(payload)) <= extent;
    case COMPTYPE_MULTILIST:
      return extent >= 4;
    default:
      return PayloadBytes(e->type) <= extent;
  }
}

}  // namespace

u32 ComponentType_FieldBytes(u32 type) {
  switch (type) {
    case COMPTYPE_STRING:
      return 0;
    case COMPTYPE_COLOUR:
      return 12;
    case COMPTYPE_COLOUR4:
      return 16;
    case COMPTYPE_LIST:
    case COMPTYPE_MULTILIST:
      return 4;
    default:
      return PayloadBytes(type);
  }
}

const ComponentStructDescEntry* Component_FindEntry(const ComponentStructDescEntry* table, u32 count, u32 key) {
  for (u32 i = 0; table && i < count; ++i) {
    if (table[i].key == key) return &table[i];
  }
  return nullptr;
}

const void* ComponentHeader_Data(const ComponentHeader* h) { return reinterpret_cast<const u8*>(h) + 8; }

const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h) {
  u16 next = h->next.get();
  if ((h->flags & COMPONENTHEADER_LAST) || next == 0) return nullptr;
  return reinterpret_cast<const ComponentHeader*>(reinterpret_cast<const u8*>(h) + next);
}

int ComponentHeader_CheckChain(const ComponentHeader* first, u32 size) {
  const u8* base = reinterpret_cast<const u8*>(first);
  const ComponentRegistration* reg = nullptr;
  for (u64 at = 0;;) {
    if (at + sizeof(ComponentHeader) > size) {
      OSReport("ComponentHeader: chain record at %llu runs past the %u bytes of the chain\n", (unsigned long long)at,
               size);
      return 0;
    }
    auto* h = reinterpret_cast<const ComponentHeader*>(base + at);
    const ComponentHeader* next = ComponentHeader_Next(h);
    if (next && h->next.get() < sizeof(ComponentHeader)) {
      OSReport("ComponentHeader: chain record at %llu is %u bytes long, shorter than its header\n",
               (unsigned long long)at, unsigned(h->next.get()));
      return 0;
    }
    // A payload ends at the next record or at the end of the chain's bytes,
    // whichever comes first; the next record's own header is checked next.
    u64 end = size - at;
    if (next && h->next.get() < end) end = h->next.get();
    u64 extent = end - sizeof(ComponentHeader);
    if (!PayloadFits(h, u32(extent), &reg)) {
      OSReport("ComponentHeader: the payload of chain record 0x%08x at %llu runs past its %llu bytes\n", h->key.get(),
               (unsigned long long)at, (unsigned long long)extent);
      return 0;
    }
    if (!next) return 1;
    at += h->next.get();
  }
}

void Component_InitStruct(void* block, u32 blockSize, const ComponentHeader* first, unsigned int count,
                          const ComponentStructDescEntry* table, int, int, int) {
  u8* out = static_cast<u8*>(block);
  for (const ComponentHeader* h = first; h && h->kind != 0; h = ComponentHeader_Next(h)) {
    u32 key = h->key.get();
    const ComponentStructDescEntry* e = Component_FindEntry(table, count, key);
    if (!e) continue;
    // A record's payload ends where the next record starts; the last one's
    // lies inside the chain's area, which its owner has checked.
    const ComponentHeader* next = ComponentHeader_Next(h);
    u32 room = next ? (h->next.get() < 8 ? 0 : h->next.get() - 8u) : kUnbounded;
    u32 bytes = ComponentType_FieldBytes(e->type);
    if (u64(e->offset) + (bytes ? bytes : 1) > blockSize) {
      OSReport("Component_InitStruct: parameter 0x%08x at %u lies outside the %u-byte block; skipped\n", key, e->offset,
               blockSize);
      continue;
    }
    const u8* payload = static_cast<const u8*>(ComponentHeader_Data(h));
    if (!Apply(out + e->offset, blockSize - e->offset, payload, room, *e, key))
      OSReport("Component_InitStruct: parameter 0x%08x has too short a payload for type %u; skipped\n", key, e->type);
  }
}
