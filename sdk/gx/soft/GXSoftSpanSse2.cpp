// The span kernel for any x86-64 processor (SSE2), or for the compiler's
// portable vectors elsewhere.
#define SOFT_ROWS_ENTRY SoftSpanSse2_Rows
#define SOFT_GOURAUD_ENTRY SoftSpanSse2_GouraudRows
#include "sdk/gx/soft/GXSoftSpanKernel.h"
