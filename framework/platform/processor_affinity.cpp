/*
 * Counts and narrows the set of processors the calling thread may run on, using the Linux
 * scheduler's affinity masks.
 */
#include "framework/platform/processor_affinity.h"

#include <sched.h>

namespace vell::platform {

unsigned allowedProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread. A result of 0 stands for a failed query.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

bool limitToProcessors(unsigned count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (count == 0 || sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &chosen);
    ++taken;
  }
  // With 2, 3, 6 and 7 allowed, a count of 2 picks 2 and 3; a count of 5 takes only four, so the
  // mask is left unchanged.
  return taken == count && sched_setaffinity(0, sizeof(chosen), &chosen) == 0;
}

}  // namespace vell::platform
