#pragma once
// The processor's own identification, read raw: CPUID leaves 0, 1 and 7 and the low half of
// XCR0. What the bits allow (which kernels may run) is decided by the image library's feature
// record (framework/image/cpu_features.h); this is the only code that runs those instructions.
#include <cstdint>

namespace vell::platform {

struct CpuIdentification {
  bool available = false;         // the identification instruction exists (x86 only)
  std::uint32_t highestLeaf = 0;  // EAX of leaf 0
  std::uint32_t vendor[3] = {};   // EBX, EDX, ECX of leaf 0: the vendor string in order
  std::uint32_t signature = 0;    // leaf 1: EAX, ECX, EDX
  std::uint32_t featureEcx = 0;
  std::uint32_t featureEdx = 0;
  std::uint32_t xcr0 = 0;      // low half of XCR0; read only when leaf 1 reports OSXSAVE
  std::uint32_t leaf7Ebx = 0;  // leaf 7 sub-leaf 0; 0 when the highest leaf is below 7
  std::uint32_t leaf7Ecx = 0;
};

// Runs the identification on the calling processor; all zero where there is none.
CpuIdentification identifyProcessor();

}  // namespace vell::platform
