/*
 * Exercises two chained hash tables that map integer keys to pointers. HashTab takes its nodes
 * from the heap as entries arrive, while HashFixed takes a fixed number up front and keeps the
 * spare ones on a free stack. In both, a key goes to the bucket given by its remainder by the
 * bucket count, and new entries go to the head of the chain. Several tests rely on that order and
 * read the chains and store directly, so a change to either layout shows up here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/HashFixed.h"
#include "core/HashTab.h"
#include "sdk/os/OSMemory.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/HeapFigures.h"

namespace hash_table_test {

namespace {

// Only the addresses matter: the tables store pointers, and the tests compare those.
int A, B, C;  // distinct values

TEST(HashTab, SameKeyTwiceKeepsOneEntryWithTheNewValue) {
  HashTab* t = HashTab_New(8);
  ASSERT_NE(t, nullptr);
  HashTab_Insert(t, 5, &A);
  HashTab_Insert(t, 5, &B);
  EXPECT_EQ(HashTab_NumEntries(t), 1u);
  EXPECT_EQ(HashTab_Find(t, 5), &B);
  HashTab_Remove(t, 5);
  EXPECT_EQ(HashTab_Find(t, 5), nullptr);
  EXPECT_EQ(HashTab_NumEntries(t), 0u);
  HashTab_Remove(t, 5);  // absent: nothing
  HashTab_Delete(t);
}

TEST(HashTab, KeysSharingABucketSurviveRemovalOfTheOlder) {
  HashTab* t = HashTab_New(4);
  HashTab_Insert(t, 3, &A);
  // 3 and 7 both leave 3 when divided by 4. The newer 7 sits at the head, so removing 3 unlinks
  // the tail.
  HashTab_Insert(t, 3 + 4, &B);
  HashTab_Remove(t, 3);
  EXPECT_EQ(HashTab_Find(t, 3), nullptr);
  EXPECT_EQ(HashTab_Find(t, 7), &B);
  EXPECT_EQ(HashTab_NumEntries(t), 1u);
  HashTab_Delete(t);
}

TEST(HashTab, CallMayRemoveTheEntryItIsGiven) {
  HashTab* t = HashTab_New(2);
  // The table holds addresses into this vector, so it must not be resized while the table is in
  // use.
  std::vector<int> values(6);
  for (u32 k = 0; k < 6; ++k) HashTab_Insert(t, k, &values[k]);
  std::vector<u32> seen;
  HashTab_Call(
      t,
      [](HashTab* table, u32 key, void*, void* user) {
        static_cast<std::vector<u32>*>(user)->push_back(key);
        // This drops 0 and 3 in mid-walk. Key 1 comes after 3 in the same chain and must still be
        // visited, so the walk cannot depend on the removed node's link.
        if (key % 3 == 0) HashTab_Remove(table, key);
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<u32>{4, 2, 0, 5, 3, 1}));  // bucket order, newest first
  EXPECT_EQ(HashTab_NumEntries(t), 4u);
  EXPECT_EQ(HashTab_Find(t, 3), nullptr);
  EXPECT_EQ(HashTab_Find(t, 4), &values[4]);
  HashTab_Delete(t);
}

TEST(HashTab, FlushBucketConditionalRemovesOnlyMatchesOfThatBucket) {
  HashTab* t = HashTab_New(2);
  for (u32 k = 0; k < 6; ++k) HashTab_Insert(t, k, &A);
  HashTab_Insert(t, 6, &B);
  // bucket 0 holds 6, 4, 2, 0 (newest first): drop the keys above 3.
  HashTab_FlushBucket_Conditional(
      t, [](HashTab*, u32 key, void*, void*) { return key > 3 ? 1 : 0; }, nullptr, 0);
  // Seven entries less 6 and 4. Key 5 also satisfies the predicate but lives in the other bucket.
  EXPECT_EQ(HashTab_NumEntries(t), 5u);
  EXPECT_EQ(HashTab_Find(t, 6), nullptr);
  EXPECT_EQ(HashTab_Find(t, 4), nullptr);
  EXPECT_EQ(HashTab_Find(t, 5), &A);  // bucket 1 untouched
  std::vector<u32> left;
  HashTab_Call(
      t, [](HashTab*, u32 key, void*, void* user) { static_cast<std::vector<u32>*>(user)->push_back(key); }, &left);
  EXPECT_EQ(left, (std::vector<u32>{2, 0, 5, 3, 1}));
  HashTab_Delete(t);
}

TEST(HashTab, NodesGoBackToTheHeap) {
  // Taken before the table exists, so the last comparison covers the table itself as well as its
  // nodes.
  HeapFigures before;
  HashTab* t = HashTab_New(16);
  for (u32 k = 0; k < 40; ++k) HashTab_Insert(t, k, &A);
  EXPECT_GT(HeapFigures().Used(), before.Used());
  HashTab_Flush(t);
  EXPECT_EQ(HashTab_NumEntries(t), 0u);
  EXPECT_EQ(HashTab_Find(t, 1), nullptr);
  HashTab_Insert(t, 1, &B);  // still usable
  EXPECT_EQ(HashTab_Find(t, 1), &B);
  HashTab_Delete(t);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

TEST(HashTab, ZeroBucketsIsRefused) {
  // The bucket index is a remainder by the bucket count, which zero would leave undefined.
  EXPECT_EQ(HashTab_New(0), nullptr);
  EXPECT_EQ(HashFixed_New(0, 4), nullptr);
}

TEST(HashFixed, DuplicatesOffReplaceAndOnStackNewestFirst) {
  HashFixed* off = HashFixed_New(8, 4);
  HashFixed_Insert(off, 5, &A);
  HashFixed_Insert(off, 5, &B);
  EXPECT_EQ(HashFixed_NumEntries(off), 1u);
  EXPECT_EQ(HashFixed_Find(off, 5), &B);
  HashFixed_Delete(off);

  HashFixed* on = HashFixed_New(8, 4);
  // Needed before the second insert of key 5, which would otherwise replace the first.
  HashFixed_DuplicatesEnable(on);
  HashFixed_Insert(on, 5, &A);
  HashFixed_Insert(on, 5, &B);
  HashFixed_Insert(on, 13, &C);  // same bucket, another key
  EXPECT_EQ(HashFixed_NumEntries(on), 3u);
  EXPECT_EQ(HashFixed_Find(on, 5), &B);
  void* out[4] = {};
  ASSERT_EQ(HashFixed_FindAll(on, 5, out, 4), 2u);
  EXPECT_EQ(out[0], &B);
  EXPECT_EQ(out[1], &A);
  // The result is the number of values written, capped by the array size, not the number of
  // matches.
  EXPECT_EQ(HashFixed_FindAll(on, 5, out, 1), 1u);
  EXPECT_EQ(HashFixed_FindAll(on, 6, out, 4), 0u);
  void* removed = nullptr;
  EXPECT_EQ(HashFixed_Remove1(on, 5, &removed), 1);
  EXPECT_EQ(removed, &B);
  EXPECT_EQ(HashFixed_Find(on, 5), &A);
  EXPECT_TRUE(HashFixed_Check(on));
  HashFixed_Delete(on);
}

TEST(HashFixed, FullStoreDropsSilentlyAndTakesAgainAfterARemoval) {
  HashFixed* t = HashFixed_New(4, 2);
  HashFixed_Insert(t, 1, &A);
  HashFixed_Insert(t, 2, &B);
  // Both nodes are in use, so this entry is lost without an error; a caller can tell only by
  // looking it up or counting.
  HashFixed_Insert(t, 3, &C);
  EXPECT_EQ(HashFixed_NumEntries(t), 2u);
  EXPECT_EQ(HashFixed_Find(t, 3), nullptr);
  HashFixed_Insert(t, 2, &C);  // replacing needs no node
  EXPECT_EQ(HashFixed_Find(t, 2), &C);

  EXPECT_EQ(t->store->taken, 2u);
  EXPECT_EQ(HashFixed_Remove(t, 1), 1);
  EXPECT_EQ(HashFixed_Remove(t, 1), 0);
  HashFixed_Insert(t, 3, &C);
  EXPECT_EQ(HashFixed_Find(t, 3), &C);
  EXPECT_EQ(HashFixed_NumEntries(t), 2u);
  EXPECT_EQ(t->store->taken, 2u);
  EXPECT_TRUE(HashFixed_Check(t));
  HashFixed_Delete(t);
}

// The checker prints console addresses, so the expected text has to convert host pointers the same
// way.
std::string Hex(const void* p) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", OS_ToConsole(p));
  return text;
}

// Damage a stray write could do to the nodes or the store, each reported
// with the table's and the node's addresses, and gone once undone.
TEST(HashFixed, CheckNamesTheNodeAtFault) {
  HashFixed* t = HashFixed_New(8, 4);
  HashFixed_Insert(t, 1, &A);
  HashFixed_Insert(t, 9, &B);  // bucket 1 again, at its head
  HashFixed_Insert(t, 2, &C);
  ASSERT_TRUE(HashFixed_Check(t));
  HashNode* nine = t->chains.heads[1];
  // With three of four nodes taken, the entries of the free stack from index 3 on are the free
  // ones.
  HashNode* spare = t->store->freeStack[3];
  const std::string where = "HashFixed_Check - Error: table " + Hex(t) + " ";
  // The damage functions capture nothing, so they fit plain function pointers and get the nodes as
  // arguments. Key 10 belongs in bucket 10 % 8 = 2, which is why finding it in bucket 1 is an
  // error. The loop runs from 9 to 1 and back to 9, and undoing it restores the null that ended
  // the chain.
  struct Case {
    const char* what;
    void (*damage)(HashFixed*, HashNode*, HashNode*, bool undo);
    std::string expected;
  } cases[] = {
      {"key changed in place", [](HashFixed*, HashNode* n, HashNode*, bool undo) { n->key = undo ? 9 : 10; },
       "node " + Hex(nine) + " with key 0x0000000A is in bucket 1\n"},
      {"count off by one", [](HashFixed* h, HashNode*, HashNode*, bool undo) { h->chains.count += undo ? -1 : 1; },
       "chains 3 nodes, counts 4 and has 3 taken\n"},
      {"chained node also on the free stack",
       [](HashFixed* h, HashNode* n, HashNode* s, bool undo) { h->store->freeStack[3] = undo ? s : n; },
       "node " + Hex(nine) + " in bucket 1 is also free\n"},
      {"chain looping back", [](HashFixed*, HashNode* n, HashNode*, bool undo) { n->next->next = undo ? nullptr : n; },
       "node " + Hex(nine) + " in bucket 1 is chained twice\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage(t, nine, spare, false);
    OutputCapture out;
    EXPECT_FALSE(HashFixed_Check(t));
    EXPECT_EQ(out.Take(), where + c.expected);
    c.damage(t, nine, spare, true);
    // Confirms the undo, so that no case inherits damage from the one before and the table is
    // whole when deleted.
    EXPECT_TRUE(HashFixed_Check(t));
  }
  HashFixed_Delete(t);
}

TEST(HashFixed, StoreHandsOutTheLastReturnedNodeFirst) {
  HashFixed* t = HashFixed_New(4, 3);
  HashFixed_Insert(t, 1, &A);
  HashFixed_Insert(t, 2, &A);
  // A new store hands out its nodes in array order, so key 2 got the second one.
  HashNode* second = t->store->nodes + 1;
  HashFixed_Remove(t, 2);
  // One node remains taken, so index 1 is the top of the free stack and the next insert takes it
  // from there.
  EXPECT_EQ(t->store->freeStack[1], second);
  HashFixed_Insert(t, 9, &B);
  EXPECT_EQ(t->chains.heads[9 % 4], second);
  HashFixed_Delete(t);
}

TEST(HashFixed, RemoveSpecificNeedsKeyAndValue) {
  HashFixed* t = HashFixed_New(4, 4);
  HashFixed_DuplicatesEnable(t);
  HashFixed_Insert(t, 7, &A);
  HashFixed_Insert(t, 7, &B);
  EXPECT_EQ(HashFixed_RemoveSpecific(t, 7, &C), 0);
  // &A is in the table, but under key 7, so the value alone does not match.
  EXPECT_EQ(HashFixed_RemoveSpecific(t, 8, &A), 0);
  EXPECT_EQ(HashFixed_NumEntries(t), 2u);
  EXPECT_EQ(HashFixed_RemoveSpecific(t, 7, &A), 1);  // the older one
  EXPECT_EQ(HashFixed_Find(t, 7), &B);
  EXPECT_EQ(HashFixed_NumEntries(t), 1u);
  HashFixed_Delete(t);
}

TEST(HashFixed, KeysSharingABucketAndFlushAndHeap) {
  HeapFigures before;
  HashFixed* t = HashFixed_New(4, 8);
  HashFixed_Insert(t, 3, &A);
  HashFixed_Insert(t, 3 + 4, &B);
  HashFixed_Remove(t, 3);
  EXPECT_EQ(HashFixed_Find(t, 7), &B);
  // Taken after the table is made, so a node allocated by the inserts below would show as a
  // difference.
  HeapFigures full;
  for (u32 k = 10; k < 20; ++k) HashFixed_Insert(t, k, &C);  // never allocates
  EXPECT_EQ(HeapFigures().Used(), full.Used());
  std::vector<u32> keys;
  HashFixed_Call(
      t, [](HashFixed*, u32 key, void*, void* user) { static_cast<std::vector<u32>*>(user)->push_back(key); }, &keys);
  // One entry was left, so seven of the ten new keys fit and the last three are dropped.
  EXPECT_EQ(keys.size(), 8u);
  HashFixed_Flush(t);
  EXPECT_EQ(HashFixed_NumEntries(t), 0u);
  // Flushing returns the nodes to the store, not to the heap, which gets them back on deletion.
  EXPECT_EQ(t->store->taken, 0u);
  HashFixed_Insert(t, 7, &A);
  EXPECT_EQ(HashFixed_Find(t, 7), &A);
  HashFixed_Delete(t);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

}  // namespace

}  // namespace hash_table_test
