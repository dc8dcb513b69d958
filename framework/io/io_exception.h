#pragma once
// The two errors of every reader and writer. Both carry no data: the code that catches them
// knows what it was reading.
#include <exception>

namespace vell::io {

// A system call on a file failed, or memory for a buffer was not available.
class IOException : public std::exception {
 public:
  const char* what() const noexcept override { return "I/O error"; }
};

// The data is short or malformed: the end came before the requested count, or a length or
// count read from the data is above its limit.
class IOFormatException : public IOException {
 public:
  const char* what() const noexcept override { return "malformed or short data"; }
};

// Throws IOFormatException.
[[noreturn]] void throwFormatError();

}  // namespace vell::io
