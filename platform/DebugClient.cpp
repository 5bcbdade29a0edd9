/*
 * Drains the debug socket once per update and turns each packet into a raised flag or a change to
 * a hash table keyed by name CRC. IsNameEnabled then asks that table whether a name is present.
 * The client owns the socket and the table and frees both.
 */
#include "platform/DebugClient.h"

#include <cstring>

namespace Ostvale::Debug {

namespace {
enum : u32 { NAME_BUCKETS = 31 };
// Find reports absence as null, so a stored entry needs a non-null value; this one is never
// dereferenced here.
void* const kPresent = reinterpret_cast<void*>(uintptr_t(1));
}  // namespace

DebugClient::DebugClient() : DebugClient(new SimpleSocket) {}

DebugClient::DebugClient(SimpleSocket* socket) : mpSocket(socket), mpNames(HashTab_New(NAME_BUCKETS)) {}

DebugClient::~DebugClient() {
  if (mpSocket) {
    if (mpSocket->IsConnected()) mpSocket->Disconnect();
    delete mpSocket;
  }
  if (mpNames) HashTab_Delete(mpNames);
}

void DebugClient::Update(float dt) {
  if (!mpSocket) return;
  mpSocket->Update(dt);
  if (!mpSocket->IsConnected()) return;
  for (u32 handled = 0; handled < DEBUGCLIENT_MAX_PACKETS; ++handled) {
    u32 size = 0;
    const char* packet = mpSocket->ReceivePacket(&size);
    if (!packet) break;
    Apply(packet, size);
    // Released after Apply, which reads the name in place and keeps just its CRC.
    mpSocket->ReleasePacket(packet);
  }
}

bool DebugClient::IsNameEnabled(Crc32 name) const {
  return mpNames && HashTab_Find(mpNames, name.GetValue()) != nullptr;
}

// A name packet is used only when its name ends inside the bytes received.
void DebugClient::Apply(const char* packet, u32 size) {
  if (size < 1) return;
  u8 kind = u8(packet[0]);
  if (kind == DEBUG_PACKET_FLAG) {
    mFlag = 1;
    return;
  }
  if (kind != DEBUG_PACKET_ADD && kind != DEBUG_PACKET_REMOVE) return;
  if (size <= DEBUG_PACKET_NAME || !mpNames) return;
  const char* name = packet + DEBUG_PACKET_NAME;
  size_t room = size - DEBUG_PACKET_NAME;
  size_t length = strnlen(name, room);
  // With no terminator in the room left, strnlen returns room itself. A 10-byte packet holding
  // "ab" has room 2 and length 2 and is dropped; an eleventh zero byte makes room 3 and it passes.
  if (length == room) return;
  u32 id = Crc32(name).GetValue();
  if (kind == DEBUG_PACKET_ADD) {
    HashTab_Insert(mpNames, id, kPresent);
  } else {
    HashTab_Remove(mpNames, id);
  }
}

}  // namespace Ostvale::Debug
