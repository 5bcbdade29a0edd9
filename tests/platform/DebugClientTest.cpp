/*
 * Feeds the debug client packets through a fake socket and checks the flag and the set of enabled
 * names that result. The client polls the socket in its update and takes packets only while it is
 * connected, and each packet received has to be released again. The socket counts these calls, so
 * a test can tell a packet that was ignored from one that was not read.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/Mem.h"
#include "platform/DebugClient.h"

namespace {

using Ostvale::Crc32;
using Ostvale::Debug::DebugClient;
using Ostvale::Debug::SimpleSocket;

// Builds an eight-byte header with the kind in its first byte, then the name with its terminator:
// kind 8 with "AI" makes 11 bytes. Without a name the header stands alone.
std::string Packet(u8 kind, const char* name = nullptr) {
  std::string p(8, '\0');
  p[0] = char(kind);
  if (name) p += std::string(name) + '\0';
  return p;
}

// A connected transport that delivers the packets it was given.
class TestSocket : public SimpleSocket {
 public:
  explicit TestSocket(bool connected) { mConnected = connected; }
  const char* ReceivePacket(u32* size) override {
    ++receives;
    if (queue.empty()) return nullptr;
    // The packet is kept here because the caller gets a pointer into it, which holds until the
    // next receive.
    held = queue.front();
    queue.pop_front();
    *size = u32(held.size());
    return held.data();
  }
  void ReleasePacket(const char* packet) override {
    EXPECT_EQ(packet, held.data());
    ++released;
  }
  void Disconnect() override {
    if (disconnects) ++*disconnects;
  }

  std::deque<std::string> queue;
  std::string held;
  int receives = 0;
  int released = 0;
  // The count belongs to the test, so it can still be read once the client is gone.
  int* disconnects = nullptr;
};

// The heaps are never reset in this program: its singletons live until exit.
class DebugClientTest : public testing::Test {
 protected:
  void SetUp() override { Mem_Init(); }
};

TEST_F(DebugClientTest, TheGamesSocketIsNeverConnectedSoUpdateStopsAtTheCheck) {
  DebugClient client;
  client.Update(1.0f / 60);
  EXPECT_EQ(client.mFlag, 0);
  auto* socket = new TestSocket(false);
  // A packet of kind 6 would raise the flag if it were read, so the flag staying 0 means something
  // here.
  socket->queue.push_back(Packet(6));
  DebugClient offline(socket);
  offline.Update(1.0f / 60);
  EXPECT_EQ(socket->receives, 0);
  EXPECT_EQ(offline.mFlag, 0);
}

TEST_F(DebugClientTest, PacketsRaiseTheFlagAndAddOrRemoveNames) {
  int disconnects = 0;
  auto* socket = new TestSocket(true);
  socket->disconnects = &disconnects;
  {
    DebugClient client(socket);
    std::string unterminated = Packet(8);
    unterminated += "Runaway";
    // Kind 8 adds a name, 7 removes one whatever its case, and 6 raises the flag. The unknown
    // kind, the name without a terminator and the one-byte packet change nothing, yet all eight
    // have to be released.
    for (const std::string& p : {Packet(8, "Physics"), Packet(8, "AI"), Packet(7, "physics"), Packet(7, "Nobody"),
                                 Packet(9, "Sound"), unterminated, std::string(1, char(8)), Packet(6)}) {
      socket->queue.push_back(p);
    }
    client.Update(0);
    EXPECT_EQ(client.mFlag, 1);
    EXPECT_TRUE(client.IsNameEnabled(Crc32("ai")));
    EXPECT_FALSE(client.IsNameEnabled(Crc32("Physics")));
    EXPECT_FALSE(client.IsNameEnabled(Crc32("Sound")));
    EXPECT_FALSE(client.IsNameEnabled(Crc32("Runaway")));
    EXPECT_EQ(socket->released, 8);
  }
  EXPECT_EQ(disconnects, 1);
}

TEST_F(DebugClientTest, ABurstOfPacketsIsSpreadOverFrames) {
  auto* socket = new TestSocket(true);
  DebugClient client(socket);
  for (int i = 0; i < 2500; ++i) socket->queue.push_back(Packet(8, ("name" + std::to_string(i)).c_str()));
  // One update takes at most 1000 packets: 2500 leave 1500, then 500, then none.
  const size_t left[] = {1500, 500, 0};
  for (size_t expected : left) {
    client.Update(1.0f / 60);
    EXPECT_EQ(socket->queue.size(), expected);
  }
  EXPECT_EQ(HashTab_NumEntries(client.mpNames), 2500u);
  EXPECT_EQ(socket->released, 2500);
}

}  // namespace
