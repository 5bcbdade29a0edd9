/*
 * Does nothing but answer each receive with null, zeroing the size when one is given.
 */
#include "platform/SimpleSocket.h"

namespace Ostvale::Debug {

void SimpleSocket::Update(float) {}
void SimpleSocket::Disconnect() {}

const char* SimpleSocket::ReceivePacket(u32* size) {
  if (size) *size = 0;
  return nullptr;
}

void SimpleSocket::ReleasePacket(const char*) {}

}  // namespace Ostvale::Debug
