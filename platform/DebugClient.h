// Reads commands from a development host once a frame: packets raise a flag
// or add and remove names in a set of enabled names. Nothing in the game reads
// them; with the game's inert socket the client only checks the connection.
#pragma once
#include "core/Crc32.h"
#include "core/HashTab.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "platform/SimpleSocket.h"

namespace Ostvale::Debug {

enum : u8 { DEBUG_PACKET_FLAG = 6, DEBUG_PACKET_REMOVE = 7, DEBUG_PACKET_ADD = 8 };
enum : u32 {
  DEBUG_PACKET_NAME = 8,           // offset of the zero-terminated name
  DEBUGCLIENT_MAX_PACKETS = 1000,  // handled per update; the rest wait for the next frame
};

class DebugClient {
 public:
  MEM_CLASS_ALLOC
  DebugClient();
  // Takes the socket over (a transport of the caller's).
  explicit DebugClient(SimpleSocket* socket);
  ~DebugClient();

  void Update(float dt);
  bool IsNameEnabled(Crc32 name) const;

  u8 mFlag = 0;  // raised by a flag packet
  SimpleSocket* mpSocket = nullptr;
  HashTab* mpNames = nullptr;

 private:
  void Apply(const char* packet, u32 size);
};

// The one debug client, made on first use and destroyed at exit by its
// longevity.
using DebugClientSingleton = Singleton<DebugClient, 3>;

}  // namespace Ostvale::Debug
