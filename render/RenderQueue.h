// A ring of seven frames handed from the CPU to the graphics processor and
// from the processor to the display.
#pragma once
#include "sdk/Types.h"

struct QItem {
  void* writePtr;  // the FIFO write pointer at the end of the frame
  u32 word;
  void* xfb;  // the external frame buffer the frame was copied to
};

enum : u16 { FRAME_QUEUE_ITEMS = 7 };

struct FrameQueue {
  QItem items[FRAME_QUEUE_ITEMS];
  u16 rear;  // FRAME_QUEUE_ITEMS when empty
  u16 front;
};

void init_queue(FrameQueue* q);
// Each panics when the queue cannot do what it is asked.
void enqueue(FrameQueue* q, QItem item);
QItem dequeue(FrameQueue* q);
QItem queue_front(const FrameQueue* q);
BOOL queue_empty(const FrameQueue* q);
u32 queue_length(const FrameQueue* q);
