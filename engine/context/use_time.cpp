/*
 * Counts play time as a stored base plus the wall-clock seconds since this run's start, and offers
 * the sum to the system context and to save summaries. Loading replaces only the base, so seconds
 * that passed before the load still count.
 */
#include "engine/context/use_time.h"

#include <cstdio>

#include "framework/io/stream.h"

namespace tessaro09sys {

// start_ calls the member clock_, as the parameter has been moved from; clock_ must therefore stay
// declared before start_.
UseTimeCounter::UseTimeCounter(kiv::WallClock clock) : clock_(std::move(clock)), start_(clock_()) {}

std::uint32_t UseTimeCounter::getUseTime() const {
  // With base 100, start 1000 and now 1060 this gives 160.
  return base_ + static_cast<std::uint32_t>(clock_() - start_);
}

bool UseTimeCounter::clear() {
  base_ = 0;
  start_ = clock_();
  return true;
}

void UseTimeCounter::write(vell::io::OutputStream& out) { vell::io::writeUInt32(out, getUseTime()); }

bool UseTimeCounter::read(vell::io::InputStream& in) {
  base_ = vell::io::readUInt32(in);
  return true;
}

ContextSummarizerUseTime::ContextSummarizerUseTime(std::shared_ptr<const UseTimeCounter> counter)
    : counter_(std::move(counter)) {
  kiv::ContextSummaryInt::registerType();
}

const std::string& ContextSummarizerUseTime::typeName() const {
  static const std::string name = "use_time";
  return name;
}

kiv::ContextSummaryItemPtr ContextSummarizerUseTime::summarize() {
  return std::make_shared<kiv::ContextSummaryInt>(static_cast<std::int32_t>(counter_->getUseTime()));
}

std::u16string formatUseTime(std::uint32_t s) {
  // Takes off whole blocks of 10000 hours (36000000 s) to keep four digits. 3725 s gives 1 hour,
  // 62 - 60 = 2 minutes and 5 seconds: "0001:02:05".
  const std::uint32_t hours = s / 3600 - (s / 36000000) * 10000;
  const std::uint32_t minutes = s / 60 - (s / 3600) * 60;
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%04u:%02u:%02u", hours, minutes, s % 60);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

}  // namespace tessaro09sys
