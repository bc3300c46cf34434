#pragma once

#include <QtGlobal>

// Readings of this process that the reliability tests compare before and after a run.
namespace ProcessProbe {

// Open socket descriptors of the process. Other descriptors come and go with threads that Qt
// starts and retires by itself (each has an event descriptor of its own), so they say nothing
// about what the relay holds.
int openSockets();
// The highest descriptor number in use.
int highestDescriptor();
// Threads of the process.
int threads();
// Resident memory in bytes.
qint64 residentBytes();
// Gives freed heap memory back to the system where the allocator can, so that a comparison of
// resident memory shows what is still in use rather than what the allocator keeps for later.
void releaseFreeMemory();
// CPU time used by the calling thread, in seconds.
double threadCpuSeconds();
// The CPU time of the whole process: every relay thread, the window's and the peers'.
double processCpuSeconds();
// Whether this build runs under a sanitizer that keeps freed memory in quarantine, which makes
// resident memory meaningless as a measure of what is still in use.
bool memoryIsQuarantined();

// Sets the soft limit on open descriptors; returns the previous one, or -1.
long setDescriptorLimit(long Soft);
long descriptorLimit();

} // namespace ProcessProbe
