#pragma once
// Switches the processor-specific pixel kernels for the span of a scope, so a test can run the
// same case through the plain loops and the kernels on one machine.
#include <string>

#include "framework/image/cpu_features.h"

namespace vell::testsupport {

enum class KernelMode {
  kSimd,          // switches on, usable bits as detected
  kSwitchesOff,   // the MMX and SSE switches off
  kNoFeatureBits,  // switches on, no usable feature bits
  kNoAvx,          // switches on, usable bits without AVX: the 128-bit forms of wider kernels
  kNoAvx512        // switches on, usable bits without AVX-512: at most the 256-bit forms
};

inline const char* kernelModeName(KernelMode m) {
  switch (m) {
    case KernelMode::kSimd:
      return "simd";
    case KernelMode::kSwitchesOff:
      return "switches-off";
    case KernelMode::kNoAvx:
      return "no-avx";
    case KernelMode::kNoAvx512:
      return "no-avx512";
    default:
      return "no-feature-bits";
  }
}

class ScopedKernelMode {
 public:
  explicit ScopedKernelMode(KernelMode mode)
      : mmx_(image::enableMmxKernels), sse_(image::enableSseKernels) {
    image::enableMmxKernels = mode != KernelMode::kSwitchesOff;
    image::enableSseKernels = mode != KernelMode::kSwitchesOff;
    image::setUsableFeatureMask(mode == KernelMode::kNoFeatureBits ? 0u
                                : mode == KernelMode::kNoAvx       ? ~image::CpuFeatures::kAvx
                                : mode == KernelMode::kNoAvx512    ? ~image::CpuFeatures::kAvx512
                                                                   : ~0u);
  }
  ~ScopedKernelMode() {
    image::enableMmxKernels = mmx_;
    image::enableSseKernels = sse_;
    image::setUsableFeatureMask(~0u);
  }
  ScopedKernelMode(const ScopedKernelMode&) = delete;
  ScopedKernelMode& operator=(const ScopedKernelMode&) = delete;

 private:
  bool mmx_;
  bool sse_;
};

// True when the kernels of this mode follow the MMX rules on this machine.
inline bool mmxRulesActive() { return image::useMmxKernels(); }

}  // namespace vell::testsupport
