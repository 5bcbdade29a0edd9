// The span kernel for processors with AVX2, built with it enabled (see the
// build's file options); chosen only where the processor reports it.
#define SOFT_ROWS_ENTRY SoftSpanAvx2_Rows
#define SOFT_GOURAUD_ENTRY SoftSpanAvx2_GouraudRows
#include "sdk/gx/soft/GXSoftSpanKernel.h"
