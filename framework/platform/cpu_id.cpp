/*
 * Reads CPUID on x86 and leaves the record at its defaults elsewhere or when leaf 0 cannot be
 * read. Later leaves are asked for only when the highest leaf covers them.
 */
#include "framework/platform/cpu_id.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VELL_PLATFORM_X86 1
#endif

namespace vell::platform {

#if VELL_PLATFORM_X86
namespace {

std::uint32_t readXcr0() {
  std::uint32_t eax = 0, edx = 0;
  // ECX = 0 selects XCR0; EDX is listed because the instruction overwrites it too.
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}

}  // namespace
#endif

CpuIdentification identifyProcessor() {
  CpuIdentification id;
#if VELL_PLATFORM_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return id;
  id.available = true;
  id.highestLeaf = a;
  id.vendor[0] = b;
  id.vendor[1] = d;
  id.vendor[2] = c;
  if (id.highestLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    id.signature = a;
    id.featureEcx = c;
    id.featureEdx = d;
    // XGETBV faults unless the system has enabled it (OSXSAVE).
    if ((c >> 27) & 1) id.xcr0 = readXcr0();
  }
  if (id.highestLeaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    id.leaf7Ebx = b;
    id.leaf7Ecx = c;
  }
#endif
  return id;
}

}  // namespace vell::platform
