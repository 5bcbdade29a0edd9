/*
 * Checks the intrusive list from empty to refilled, reading it back with Walk. The header's own
 * fields act as sentinel nodes at both ends, so adding and removing need no special case for an
 * empty list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/List.h"

namespace {

struct Item {
  Node_t node;
  int value;
};

std::vector<int> Walk(const List_t& list) {
  std::vector<int> out;
  // The cast works because node is the first member of Item. The walk stops at the tail sentinel,
  // whose next reads as the null list.tail, so an empty list yields nothing.
  for (Node_t* n = list.head; n->next; n = n->next) out.push_back(reinterpret_cast<Item*>(n)->value);
  return out;
}

TEST(List, AddTailLinksThroughTheHeaderSentinels) {
  List_t list;
  List_Init(&list);
  EXPECT_EQ(list.head, reinterpret_cast<Node_t*>(&list.tail));
  EXPECT_EQ(list.tailPred, reinterpret_cast<Node_t*>(&list.head));
  EXPECT_TRUE(Walk(list).empty());

  Item a{{}, 1}, b{{}, 2}, c{{}, 3};
  List_AddTail(&list, &a.node);
  List_AddTail(&list, &b.node);
  List_AddTail(&list, &c.node);
  EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a.node.prev, reinterpret_cast<Node_t*>(&list.head));
  EXPECT_EQ(c.node.next, reinterpret_cast<Node_t*>(&list.tail));
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.tailPred, &c.node);
}

TEST(List, NodeRemoveFromMiddleEndsAndTwice) {
  List_t list;
  List_Init(&list);
  Item a{{}, 1}, b{{}, 2}, c{{}, 3};
  for (Item* i : {&a, &b, &c}) List_AddTail(&list, &i->node);

  Node_Remove(&b.node);
  EXPECT_EQ(Walk(list), (std::vector<int>{1, 3}));
  // Removal clears both links, which is how the second Node_Remove can tell the node is in no
  // list.
  EXPECT_EQ(b.node.next, nullptr);
  EXPECT_EQ(b.node.prev, nullptr);
  Node_Remove(&b.node);  // not in a list: nothing happens
  EXPECT_EQ(Walk(list), (std::vector<int>{1, 3}));

  Node_Remove(&c.node);
  EXPECT_EQ(list.tailPred, &a.node);
  Node_Remove(&a.node);
  EXPECT_EQ(list.head, reinterpret_cast<Node_t*>(&list.tail));
  EXPECT_EQ(list.tailPred, reinterpret_cast<Node_t*>(&list.head));

  List_AddTail(&list, &b.node);  // an emptied list takes nodes again
  EXPECT_EQ(Walk(list), (std::vector<int>{2}));
}

}  // namespace
