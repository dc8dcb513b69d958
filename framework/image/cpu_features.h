#pragma once
// Processor features that choose between processor-specific pixel kernels and plain loops: the
// one header that every kernel library (images, the 3D renderer) includes for them. The record
// is filled once before main from the platform's raw identification; kernels test the usable
// bits and their switch on every call, so tests can turn either off to run the plain loops on
// the same machine.
#include <atomic>
#include <cstdint>

#include "framework/platform/cpu_id.h"

namespace vell::image {

struct CpuFeatures {
  static constexpr std::uint32_t kMmx = 1;
  static constexpr std::uint32_t kSse = 2;
  static constexpr std::uint32_t kSse2 = 4;
  static constexpr std::uint32_t kAvx = 8;
  // AVX-512 foundation with the byte/word and 128/256-bit length extensions, and the system
  // saving the opmask and ZMM state; the 512-bit kernels also need kAvx.
  static constexpr std::uint32_t kAvx512 = 16;
  // AVX2 (with the YMM state saved) and the AVX-512 byte permutes (with the ZMM state saved);
  // their kernels also need kAvx, and the byte permutes kAvx512.
  static constexpr std::uint32_t kAvx2 = 32;
  static constexpr std::uint32_t kAvx512Vbmi = 64;

  char vendor[13] = {};
  std::uint8_t family = 0;
  std::uint8_t identificationAvailable = 0;
  std::uint32_t signature = 0;
  std::uint32_t featureEcx = 0;
  std::uint32_t featureEdx = 0;
  std::uint32_t extendedFeatureEbx = 0;  // leaf 7, sub-leaf 0; 0 when the leaf is absent
  std::uint32_t extendedFeatureEcx = 0;
  std::uint32_t extendedStateMask = 0;  // low half of XCR0; 0 without OS extended state
  std::uint32_t processorBits = 0;
  std::uint32_t systemBits = 0;
  std::uint32_t usableBits = 0;

  // Fills the process-wide record from the processor (runs from a static initialiser).
  static void detect();
  // The process-wide record.
  static const CpuFeatures& get();

  // The rules of detection over the raw identification (leaf 7 is ignored when the highest
  // leaf is below 7); an empty record where there is no identification.
  static CpuFeatures fromIdentification(const platform::CpuIdentification& id);
};

// The two process-wide kernel switches; both true from the start.
extern bool enableMmxKernels;
extern bool enableSseKernels;

namespace detail {
// The usable bits under the mask with kUsableKnown added, kept so that the kernels' test per
// call is one load; 0 until the first use identifies the processor.
inline constexpr std::uint32_t kUsableKnown = 1u << 31;
extern std::atomic<std::uint32_t> usableWord;
std::uint32_t identifyUsable();
}  // namespace detail

// Usable bits as the kernels see them: the record's usable bits under a mask that only tests
// change (all bits by default).
inline std::uint32_t usableFeatureBits() {
  const std::uint32_t w = detail::usableWord.load(std::memory_order_relaxed);
  return w != 0 ? w & ~detail::kUsableKnown : detail::identifyUsable();
}
void setUsableFeatureMask(std::uint32_t mask);
// Whether every bit of need is usable.
inline bool featuresUsable(std::uint32_t need) { return (usableFeatureBits() & need) == need; }

// The wider forms of a kernel: eight pixels a step with AVX2, sixteen with AVX-512, and the
// AVX-512 byte permutes. Each needs AVX too, so clearing the AVX bit (or the wider one) makes
// the kernels fall back to their narrower forms.
inline bool haveAvx2() { return featuresUsable(CpuFeatures::kAvx | CpuFeatures::kAvx2); }
inline bool haveAvx512() { return featuresUsable(CpuFeatures::kAvx | CpuFeatures::kAvx512); }
inline bool haveAvx512Vbmi() {
  return featuresUsable(CpuFeatures::kAvx | CpuFeatures::kAvx512 | CpuFeatures::kAvx512Vbmi);
}

// Whether this build carries the processor-specific kernels (they are written with SSE2).
#if defined(__SSE2__)
inline constexpr bool kBuildHasKernels = true;
#else
inline constexpr bool kBuildHasKernels = false;
#endif

// A kernel that needs MMX (or SSE) runs only when its switch is on and the bit is usable.
inline bool useMmxKernels() {
  return kBuildHasKernels && enableMmxKernels && featuresUsable(CpuFeatures::kMmx);
}
inline bool useSseKernels() {
  return kBuildHasKernels && enableSseKernels && featuresUsable(CpuFeatures::kSse);
}

}  // namespace vell::image
