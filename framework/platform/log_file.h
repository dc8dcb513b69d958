#pragma once
// The user log's file: opened for appending (created when missing, an existing one kept), each
// record written with one write() so a line is complete on disk as soon as it returns, even if
// the process is killed right after. Only the logging code uses it.
#include <cstddef>
#include <memory>
#include <string>

namespace vell::platform {

class LogFile {
 public:
  // Null when the file cannot be opened. The path is a UTF-16 file-system path.
  static std::unique_ptr<LogFile> openForAppend(const std::u16string& path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends the bytes at the end of the file; false when not all of them could be written.
  bool append(const void* data, std::size_t size);

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vell::platform
