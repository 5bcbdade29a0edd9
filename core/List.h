// An intrusive doubly linked list with a sentinel header. The list's head and
// tail fields double as the two sentinel nodes: the first node's prev is the
// address of head and the last node's next is the address of tail, so a walk
// from head stops at the node whose next is null.
#pragma once
#include <cstddef>

struct Node_t {
  Node_t* next;
  Node_t* prev;
};

struct List_t {
  Node_t* head;      // first node, or the address of tail when empty
  Node_t* tail;      // always null
  Node_t* tailPred;  // last node, or the address of head when empty
};
static_assert(offsetof(Node_t, next) == 0 && offsetof(Node_t, prev) == sizeof(Node_t*));
static_assert(offsetof(List_t, tail) == offsetof(Node_t, prev) &&
              offsetof(List_t, tailPred) == offsetof(List_t, tail) + offsetof(Node_t, prev));

// An empty list.
void List_Init(List_t* list);
void List_AddTail(List_t* list, Node_t* node);
// Unlinks the node from whatever list holds it; its links become null. A node
// that is in no list (null links) is left alone.
void Node_Remove(Node_t* node);
