// The test program's heap use through operator new, counted: the peak above
// the level at the last Reset. Lets a test bound what a call allocates
// without timing it.
#pragma once
#include <cstddef>

namespace heap_peak {

void Reset();
size_t Peak();

}  // namespace heap_peak
