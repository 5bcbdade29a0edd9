// The debug client's connection to a development host. This game ships no
// transport: the socket never connects and never delivers a packet.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

namespace Ostvale::Debug {

class SimpleSocket {
 public:
  MEM_CLASS_ALLOC
  virtual ~SimpleSocket() {}

  bool IsConnected() const { return mConnected != 0; }
  virtual void Update(float dt);
  virtual void Disconnect();
  // The next packet and its size in bytes, or null when none waits. The
  // packet stays valid until it is handed back with ReleasePacket.
  virtual const char* ReceivePacket(u32* size);
  virtual void ReleasePacket(const char* packet);

 protected:
  u32 mConnected = 0;  // non-zero while connected
};

}  // namespace Ostvale::Debug
