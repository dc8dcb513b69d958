#pragma once
// The ramp tables of rule-image wipes and mask filters.
#include <cstdint>

namespace vell::image::imagefilter {

// Fills `length` bytes: indexes 0 to `start` hold `low`; each index strictly between `start`
// and `end` holds low + ((i - start) * (high - low)) / (end - start), truncated toward zero
// and stored as a byte; every later index holds `high`. A negative start leaves no entry at
// low while the ramp is still measured from it. Nothing is written past length - 1.
void makeRampTable(std::uint8_t* table, int length, int low, int high, int start, int end);

}  // namespace vell::image::imagefilter
