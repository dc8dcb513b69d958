#pragma once
// Where the process may run: for measurements that must see a small machine (a benchmark of
// worker wake-ups under load on two cores) whatever the host has.
namespace vell::platform {

// The processors the calling thread may run on now.
unsigned allowedProcessorCount();
// Keeps the calling thread, and every thread it starts afterwards, on the lowest `count` of the
// processors it may run on now; false when the system refuses or fewer are allowed.
bool limitToProcessors(unsigned count);

}  // namespace vell::platform
