/*
 * Keeps frame records in a ring, first in, first out. front and rear both name occupied slots, and
 * rear holding FRAME_QUEUE_ITEMS is the one mark of an empty ring, so all seven slots can be used.
 * init_queue has to run first.
 */
#include "render/RenderQueue.h"

#include "sdk/os/OS.h"

void init_queue(FrameQueue* q) {
  q->rear = FRAME_QUEUE_ITEMS;
  q->front = 0;
}

void enqueue(FrameQueue* q, QItem item) {
  if (queue_empty(q)) {
    q->front = q->rear = 0;
  } else {
    q->rear = u16((q->rear + 1) % FRAME_QUEUE_ITEMS);
    if (q->rear == q->front) OSPanic("renderqueue", 38, "queue overflow");
  }
  q->items[q->rear] = item;
}

QItem dequeue(FrameQueue* q) {
  if (queue_empty(q)) OSPanic("renderqueue", 58, "queue underflow");
  QItem item = q->items[q->front];
  if (q->front == q->rear) {
    q->rear = FRAME_QUEUE_ITEMS;
  } else {
    q->front = u16((q->front + 1) % FRAME_QUEUE_ITEMS);
  }
  return item;
}

QItem queue_front(const FrameQueue* q) {
  if (queue_empty(q)) OSPanic("renderqueue", 84, "queue_top: queue empty");
  return q->items[q->front];
}

BOOL queue_empty(const FrameQueue* q) { return q->rear == FRAME_QUEUE_ITEMS; }

u32 queue_length(const FrameQueue* q) {
  if (queue_empty(q)) return 0;
  if (q->rear >= q->front) return u32(q->rear - q->front + 1);
  // Wrapped ring: front 5 and rear 1 give 1 + 7 - 5 + 1 = 4, for slots 5, 6, 0 and 1.
  return u32(q->rear + FRAME_QUEUE_ITEMS - q->front + 1);
}
