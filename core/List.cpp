#include "core/List.h"

namespace {

// The sentinels are the list's own fields, so links are reached as words at
// the node's address, never through a member of either struct type: the
// same code then serves real nodes and the list header alike.
Node_t** NextSlot(Node_t* n) { return reinterpret_cast<Node_t**>(n); }
Node_t** PrevSlot(Node_t* n) { return reinterpret_cast<Node_t**>(n) + 1; }

Node_t* HeadSentinel(List_t* list) { return reinterpret_cast<Node_t*>(&list->head); }
Node_t* TailSentinel(List_t* list) { return reinterpret_cast<Node_t*>(&list->tail); }

}  // namespace

void List_Init(List_t* list) {
  list->head = TailSentinel(list);
  list->tail = nullptr;
  list->tailPred = HeadSentinel(list);
}

void List_AddTail(List_t* list, Node_t* node) {
  Node_t* last = list->tailPred;
  *PrevSlot(node) = last;
  *NextSlot(node) = TailSentinel(list);
  *NextSlot(last) = node;
  list->tailPred = node;
}

void Node_Remove(Node_t* node) {
  Node_t* next = *NextSlot(node);
  Node_t* prev = *PrevSlot(node);
  if (!next || !prev) return;  // not in a list (already removed)
  *NextSlot(prev) = next;
  *PrevSlot(next) = prev;
  *NextSlot(node) = nullptr;
  *PrevSlot(node) = nullptr;
}
