// The restore's walk over the entries of a zip file, on arbitrary bytes: whatever the archive
// holds, only bare save-file names may reach the save folder, no entry and not all of them
// together may be written past the restore's limits (small ones here, so that inputs reach
// them), and the walk must end with a log line for every failure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tools/userdata/save_tasks.h"
#include "tools/userdata/zip_archive.h"

namespace {

constexpr userdata::RestoreLimits kLimits{1u << 20, 4u << 20};

class Idle : public userdata::Task {
 public:
  void run() override {}
};

// Entries into memory, checked as they come.
class MemoryTarget : public userdata::EntryTarget {
 public:
  explicit MemoryTarget(const userdata::SaveFileNames& names) : names_(names) {}
  bool create(const std::u16string& name) override {
    if (!names_.isSaveFile(name) || name.find_first_of(u"\\/:") != std::u16string::npos) __builtin_trap();
    open_ = true;
    size_ = 0;
    return true;
  }
  bool write(const void*, std::size_t n) override {
    if (!open_) __builtin_trap();
    size_ += n;
    total_ += n;
    if (size_ > kLimits.entryBytes || total_ > kLimits.totalBytes) __builtin_trap();
    return true;
  }
  bool finish() override {
    if (!open_) __builtin_trap();
    open_ = false;
    return true;
  }
  void drop() override { open_ = false; }

 private:
  const userdata::SaveFileNames& names_;
  bool open_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const userdata::SaveFileNames names;
  userdata::ZipReader zip(std::make_unique<userdata::MemoryZipSource>(std::span<const std::uint8_t>(data, size)));
  if (!zip.isOpen()) return 0;
  Idle task;
  MemoryTarget target(names);
  std::uint64_t total = 0;
  const bool ok = userdata::unpackZipEntries(task, zip, names, u"/saves", target, total, kLimits);
  if (ok != (task.getErrorCount() == 0)) __builtin_trap();
  zip.close();
  return 0;
}
