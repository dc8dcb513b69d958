#pragma once
// Collects what is logged (every level) while it lives.
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.h"

namespace kiv::testing {

class LogCapture {
 public:
  struct Sink : vell::core::Output {
    void write(const char16_t*, const char16_t* text) override { lines.emplace_back(text); }
    std::vector<std::u16string> lines;
  };
  explicit LogCapture(int level = 4) : sink_(std::make_shared<Sink>()) {
    // Outputs cannot be removed (the fixture resets the table), so each capture has its own name.
    static int serial = 0;
    const std::string n = "TestCapture" + std::to_string(++serial);
    vell::core::addLogOutput(std::u16string(n.begin(), n.end()), sink_, level);
  }
  const std::vector<std::u16string>& lines() const { return sink_->lines; }
  bool contains(const std::u16string& part) const {
    for (const auto& l : sink_->lines)
      if (l.find(part) != std::u16string::npos) return true;
    return false;
  }

 private:
  std::shared_ptr<Sink> sink_;
};

}  // namespace kiv::testing
