/*
 * Pins down how two containers of raw, fixed-size elements manage storage and order. The dynamic
 * array is filled by DynArray_Add from a pointer to the value, and Ints reads it back so that a
 * test can compare count and contents at once. The queue is a ring of fixed capacity whose count
 * and pointers are checked directly, while Get and Peek turn a missing entry into -1. Each test
 * creates and deletes its own container, so no contents pass between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/DynArray.h"
#include "core/Queue.h"
#include "tests/fixtures/HeapFigures.h"

namespace {

// Works only for arrays created with sizeof(int), since each element is read through an int
// pointer.
std::vector<int> Ints(const DynArray* a) {
  std::vector<int> out;
  for (int i = 0; i < DynArray_NumElements(a); ++i) out.push_back(*static_cast<int*>(DynArray_Element(a, i)));
  return out;
}

TEST(DynArray, GrowsByTenAndKeepsItsElements) {
  DynArray* a = DynArray_New(sizeof(int));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->data, nullptr);
  for (int v = 0; v < 10; ++v) ASSERT_EQ(DynArray_Add(a, &v), 1);
  EXPECT_EQ(a->capacity, 10);
  // The value is 10 because the loop stored 0 to 9; it is the eleventh element and forces the
  // second growth.
  int eleven = 10;
  ASSERT_EQ(DynArray_Add(a, &eleven), 1);
  EXPECT_EQ(a->capacity, 20);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->data) % 16, 0u);
  EXPECT_EQ(Ints(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(DynArray_Element(a, 11), nullptr);
  EXPECT_EQ(DynArray_Element(a, -1), nullptr);
  DynArray_Delete(a);
}

TEST(DynArray, RemoveMovesTheLastElementIntoTheHole) {
  DynArray* a = DynArray_New(sizeof(int));
  for (int v : {'A', 'B', 'C'}) DynArray_Add(a, &v);
  DynArray_Remove(a, 0);
  EXPECT_EQ(Ints(a), (std::vector<int>{'C', 'B'}));
  DynArray_Remove(a, 1);  // the last one: just dropped
  EXPECT_EQ(Ints(a), (std::vector<int>{'C'}));
  DynArray_Remove(a, 5);  // outside: nothing
  EXPECT_EQ(Ints(a), (std::vector<int>{'C'}));
  DynArray_Delete(a);
}

TEST(DynArray, FailedGrowthLeavesTheArrayAsItWas) {
  HeapFigures before;
  DynArray* a = DynArray_New(16);
  EXPECT_EQ(DynArray_Grow(a, 0), 0);
  ASSERT_EQ(DynArray_Grow(a, 4), 1);
  u8 e[16] = {7};
  DynArray_Add(a, e);
  // Kept to show that the refused growth neither moves nor replaces the block already in use.
  u8* data = a->data;
  EXPECT_EQ(DynArray_Grow(a, 100000000), 0);  // 1.6 GB: more than any heap holds
  EXPECT_EQ(a->capacity, 4);
  EXPECT_EQ(a->data, data);
  EXPECT_EQ(DynArray_NumElements(a), 1);

  // Emptying resets only the count and keeps room for 4 elements; flushing gives up the storage as
  // well.
  DynArray_Empty(a);
  EXPECT_EQ(DynArray_NumElements(a), 0);
  EXPECT_EQ(a->capacity, 4);
  DynArray_Flush(a);
  EXPECT_EQ(a->capacity, 0);
  EXPECT_EQ(a->data, nullptr);
  DynArray_Delete(a);
  // The second HeapFigures is built after the delete, so equal use means the array and its data
  // both went back to the heap.
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

TEST(DynArray, SortKeepsTheOrderOfEqualElements) {
  struct Pair {
    int key, seq;
  };
  DynArray* a = DynArray_New(sizeof(Pair));
  DynArray_Sort(a, nullptr);  // empty: compare never called
  const int keys[] = {3, 1, 2, 1, 3, 0, 2, 1};
  for (int i = 0; i < 8; ++i) {
    Pair p{keys[i], i};
    DynArray_Add(a, &p);
  }
  DynArray_Sort(a, [](const void* x, const void* y) {
    return static_cast<const Pair*>(x)->key - static_cast<const Pair*>(y)->key;
  });
  std::vector<int> seqs;
  for (int i = 0; i < 8; ++i) seqs.push_back(static_cast<Pair*>(DynArray_Element(a, i))->seq);
  // Key 0 was added at 5, key 1 at 1, 3 and 7, key 2 at 2 and 6, key 3 at 0 and 4. Within a key
  // the sequence numbers must still rise.
  EXPECT_EQ(seqs, (std::vector<int>{5, 1, 3, 7, 2, 6, 0, 4}));
  DynArray_Delete(a);
}

// Since -1 means empty here, the tests queue only positive values.
int Get(Queue* q) {
  int v = -1;
  return Queue_Get(q, &v) ? v : -1;
}

int Peek(const Queue* q, int i) {
  void* p = Queue_PeekEntry(q, i);
  return p ? *static_cast<int*>(p) : -1;
}

TEST(Queue, PutGetWrapPeekAndDeleteEntry) {
  Queue* q = Queue_New(3, sizeof(int));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Peek(q, 0), -1);
  EXPECT_EQ(Get(q), -1);
  for (int v : {1, 2, 3}) EXPECT_EQ(Queue_Put(q, &v), 1);
  int four = 4;
  EXPECT_EQ(Queue_Put(q, &four), 0);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(Get(q), 1);
  EXPECT_EQ(Queue_Put(q, &four), 1);
  EXPECT_EQ(q->write, q->start + sizeof(int));  // 4 went into the first slot
  EXPECT_EQ(Peek(q, 0), 2);
  EXPECT_EQ(Peek(q, 1), 3);
  EXPECT_EQ(Peek(q, 2), 4);

  // Entries 2, 3, 4 lie in slots 1, 2, 0. Dropping 3 brings 4 from slot 0 to slot 2, so the
  // reading order stays 2, 4.
  Queue_DeleteEntry(q, 1);  // moves 4 back across the wrap
  EXPECT_EQ(q->count, 2);
  EXPECT_EQ(Peek(q, 0), 2);
  EXPECT_EQ(Peek(q, 1), 4);
  Queue_DeleteEntry(q, 2);  // outside the entries: nothing
  EXPECT_EQ(q->count, 2);
  int five = 5;
  EXPECT_EQ(Queue_Put(q, &five), 1);
  EXPECT_EQ(Get(q), 2);
  EXPECT_EQ(Get(q), 4);
  EXPECT_EQ(Get(q), 5);
  EXPECT_EQ(Get(q), -1);

  Queue_Put(q, &five);
  Queue_Flush(q);
  EXPECT_EQ(q->count, 0);
  EXPECT_EQ(q->read, q->start);
  EXPECT_EQ(q->write, q->start);
  Queue_Delete(q);
}

TEST(Queue, DeleteTheOnlyAndTheNewestEntry) {
  Queue* q = Queue_New(2, sizeof(int));
  int v[] = {8, 9};
  Queue_Put(q, &v[0]);
  Queue_DeleteEntry(q, 0);
  EXPECT_EQ(q->count, 0);
  EXPECT_EQ(q->write, q->read);
  Queue_Put(q, &v[0]);
  Queue_Put(q, &v[1]);
  Queue_DeleteEntry(q, 1);
  EXPECT_EQ(Get(q), 8);
  EXPECT_EQ(Get(q), -1);
  Queue_Delete(q);
}

}  // namespace
