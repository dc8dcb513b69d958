#include "framework/image/cpu_features.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VELL_IMAGE_X86 1
#endif

namespace vell::image {

bool enableMmxKernels = true;
bool enableSseKernels = true;

namespace {

CpuFeatures identify();

// Identified on first use, so a reader in another static initialiser never sees it empty.
CpuFeatures& record() {
  static CpuFeatures features = identify();
  return features;
}

std::uint32_t& featureMask() {
  static std::uint32_t mask = ~0u;
  return mask;
}

#if VELL_IMAGE_X86
std::uint32_t readXcr0() {
  std::uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}
#endif

CpuFeatures identify() {
#if VELL_IMAGE_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return CpuFeatures{};
  const std::uint32_t vendor[3] = {b, d, c};
  const std::uint32_t highest = a;
  std::uint32_t sig = 0, ecx = 0, edx = 0, xcr0 = 0, leaf7Ebx = 0, leaf7Ecx = 0;
  if (highest >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    sig = a;
    ecx = c;
    edx = d;
    if ((ecx >> 27) & 1) xcr0 = readXcr0();
  }
  if (highest >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    leaf7Ebx = b;
    leaf7Ecx = c;
  }
  return CpuFeatures::fromIdentification(highest, vendor, sig, ecx, edx, xcr0, leaf7Ebx, leaf7Ecx);
#else
  return CpuFeatures{};  // no processor-specific kernels: plain loops only
#endif
}

// Fills the record before main.
const bool detectedAtStartup = (CpuFeatures::detect(), true);

}  // namespace

CpuFeatures CpuFeatures::fromIdentification(std::uint32_t highestLeaf,
                                            const std::uint32_t vendor[3],
                                            std::uint32_t signature, std::uint32_t ecx,
                                            std::uint32_t edx, std::uint32_t xcr0,
                                            std::uint32_t leaf7Ebx, std::uint32_t leaf7Ecx) {
  CpuFeatures f;
  // On x86-64 the alignment-check and identification flags always toggle, so the family is at
  // least 4 and the identification instruction exists.
  f.family = 4;
  f.identificationAvailable = 1;
  std::memcpy(f.vendor, vendor, 12);
  f.vendor[12] = 0;
  if (highestLeaf == 0) return f;
  f.signature = signature;
  f.featureEcx = ecx;
  f.featureEdx = edx;
  const std::uint32_t familyField = (signature >> 8) & 0xF;
  if (familyField > 4) f.family = static_cast<std::uint8_t>(familyField);
  const bool osxsave = (ecx >> 27) & 1;
  if (osxsave) f.extendedStateMask = xcr0;
  if (edx & (1u << 23)) f.processorBits |= kMmx;
  if (edx & (1u << 25)) f.processorBits |= kSse;
  if (edx & (1u << 26)) f.processorBits |= kSse2;
  if (ecx & (1u << 28)) f.processorBits |= kAvx;
  if (highestLeaf >= 7) {
    f.extendedFeatureEbx = leaf7Ebx;
    f.extendedFeatureEcx = leaf7Ecx;
    const std::uint32_t avx512 = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW, VL
    if ((leaf7Ebx & avx512) == avx512) f.processorBits |= kAvx512;
    if (leaf7Ebx & (1u << 5)) f.processorBits |= kAvx2;
    if (leaf7Ecx & (1u << 1)) f.processorBits |= kAvx512Vbmi;
  }
  // MMX, SSE and SSE2 are part of the architecture's state that the system always saves, so
  // their instructions cannot fault; AVX needs the system to save the YMM state.
  f.systemBits = kMmx | kSse | kSse2;
  if (osxsave && (f.extendedStateMask & 6) == 6) f.systemBits |= kAvx | kAvx2;
  // AVX-512 also needs the opmask, the upper halves of ZMM0-15 and ZMM16-31 saved (bits 5-7).
  if (osxsave && (f.extendedStateMask & 0xE6) == 0xE6) f.systemBits |= kAvx512 | kAvx512Vbmi;
  f.usableBits = f.processorBits & f.systemBits;
  return f;
}

void CpuFeatures::detect() {
  record() = identify();
  (void)detail::identifyUsable();
}

const CpuFeatures& CpuFeatures::get() {
  (void)detectedAtStartup;
  return record();
}

namespace detail {

std::atomic<std::uint32_t> usableWord{0};

std::uint32_t identifyUsable() {
  const std::uint32_t bits = record().usableBits & featureMask();
  usableWord.store(bits | kUsableKnown, std::memory_order_relaxed);
  return bits;
}

}  // namespace detail

void setUsableFeatureMask(std::uint32_t mask) {
  featureMask() = mask;
  (void)detail::identifyUsable();
}

}  // namespace vell::image
