// The MATLAB side of host_interrupt.h: MATLAB documents that Ctrl-C does not
// interrupt a MEX function, and its only way for one to look is undocumented, so
// nothing is ever pending and a call runs to its end.
#include "host_interrupt.h"

bool hostWantsCallEnded() noexcept { return false; }

void endCallForHost() {}
