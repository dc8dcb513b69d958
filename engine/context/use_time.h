#pragma once
// The player's total play time across every run of the game: kept in the system context
// ("persists.cfg") by the counter and written into each save's summary as "use_time", so the
// save screens can show how long the game had been played when the save was made. Seconds of
// the wall clock, computed in 32 bits.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/context/summary.h"
#include "engine/script/context_holder.h"

namespace tessaro09sys {

class UseTimeCounter final : public kiv::ContextHolder {
 public:
  explicit UseTimeCounter(kiv::WallClock clock = kiv::wallClockNow);

  // base + (now - start), in 32 bits.
  std::uint32_t getUseTime() const;

  // base 0, counting from now.
  bool clear() override;
  // The play time now, one u32.
  void write(vell::io::OutputStream& out) override;
  // One u32 into the base; the start stays (IOFormatException for short data).
  bool read(vell::io::InputStream& in) override;

 private:
  kiv::WallClock clock_;
  std::uint32_t base_ = 0;
  std::int64_t start_ = 0;
};

class ContextSummarizerUseTime final : public kiv::ContextSummarizer {
 public:
  explicit ContextSummarizerUseTime(std::shared_ptr<const UseTimeCounter> counter);
  const std::string& typeName() const override;
  kiv::ContextSummaryItemPtr summarize() override;

 private:
  std::shared_ptr<const UseTimeCounter> counter_;
};

// "%04d:%02d:%02d": hours modulo 10000, minutes, seconds.
std::u16string formatUseTime(std::uint32_t seconds);

}  // namespace tessaro09sys
