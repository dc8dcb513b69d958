#include "framework/image/cpu_features.h"

#include <cstring>

namespace vell::image {

bool enableMmxKernels = true;
bool enableSseKernels = true;

namespace {

CpuFeatures identify() { return CpuFeatures::fromIdentification(platform::identifyProcessor()); }

// Identified on first use, so a reader in another static initialiser never sees it empty.
CpuFeatures& record() {
  static CpuFeatures features = identify();
  return features;
}

std::uint32_t& featureMask() {
  static std::uint32_t mask = ~0u;
  return mask;
}

// Fills the record before main.
const bool detectedAtStartup = (CpuFeatures::detect(), true);

}  // namespace

CpuFeatures CpuFeatures::fromIdentification(const platform::CpuIdentification& id) {
  CpuFeatures f;
  if (!id.available) return f;  // no processor-specific kernels: plain loops only
  // On x86-64 the alignment-check and identification flags always toggle, so the family is at
  // least 4 and the identification instruction exists.
  f.family = 4;
  f.identificationAvailable = 1;
  std::memcpy(f.vendor, id.vendor, 12);
  f.vendor[12] = 0;
  if (id.highestLeaf == 0) return f;
  f.signature = id.signature;
  f.featureEcx = id.featureEcx;
  f.featureEdx = id.featureEdx;
  const std::uint32_t familyField = (id.signature >> 8) & 0xF;
  if (familyField > 4) f.family = static_cast<std::uint8_t>(familyField);
  const bool osxsave = (id.featureEcx >> 27) & 1;
  if (osxsave) f.extendedStateMask = id.xcr0;
  if (id.featureEdx & (1u << 23)) f.processorBits |= kMmx;
  if (id.featureEdx & (1u << 25)) f.processorBits |= kSse;
  if (id.featureEdx & (1u << 26)) f.processorBits |= kSse2;
  if (id.featureEcx & (1u << 28)) f.processorBits |= kAvx;
  if (id.highestLeaf >= 7) {
    f.extendedFeatureEbx = id.leaf7Ebx;
    f.extendedFeatureEcx = id.leaf7Ecx;
    const std::uint32_t avx512 = (1u << 16) | (1u << 30) | (1u << 31);  // F, BW, VL
    if ((id.leaf7Ebx & avx512) == avx512) f.processorBits |= kAvx512;
    if (id.leaf7Ebx & (1u << 5)) f.processorBits |= kAvx2;
    if (id.leaf7Ecx & (1u << 1)) f.processorBits |= kAvx512Vbmi;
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
