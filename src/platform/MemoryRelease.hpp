#pragma once

#include <QtGlobal>

class QBackingStore;

namespace velmora::MemoryRelease {

// Hands the system back the pages of a window's backing store that hold nothing but transparent pixels (all
// bytes zero), which is most of a full-screen overlay once its charm is at rest. The memory is the X server's
// shared segment or our own; either way a released page reads as zeros again, so no pixel changes, and it is
// taken anew only when something is painted there. Pages not resident are not read. Returns the bytes
// released; 0 where the store is not an image in memory.
qsizetype releaseBlankPages(QBackingStore* store);

// Returns the allocator's free memory at the top of its heaps and in whole free pages to the system.
void trimHeap();

} // namespace velmora::MemoryRelease
