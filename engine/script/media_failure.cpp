/*
 * Turns a media file that could not be used into one translated warning line. reportMediaFailure
 * records the failure in a set kept for the whole run and stops if it was there already; otherwise
 * it asks describeMediaFailure for the reason and chooses the sentence by the kind of media. The
 * reason comes from the file system alone, so it describes the file as it is when the report is
 * made.
 */
#include "engine/script/media_failure.h"

#include <mutex>
#include <set>
#include <tuple>

#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/platform/file.h"

namespace kiv {

std::u16string describeMediaFailure(std::u16string_view path) {
  namespace platform = vell::platform;
  const std::u16string resolved = platform::resolvePath(path);
  switch (platform::getPathKind(resolved)) {
    case platform::PathKind::Missing: return vell::i18n::translate("the file is missing");
    case platform::PathKind::Directory:
    case platform::PathKind::Other: return vell::i18n::translate("it is not a regular file");
    case platform::PathKind::File: break;
  }
  platform::FileOpenOptions read;
  read.read = true;
  // The open is only a probe. When it succeeds, access is not the cause and the contents are what
  // is left to blame, so the descriptor is closed unread.
  const platform::FileDescriptor fd = platform::openFile(resolved, read);
  if (fd == platform::kInvalidFile) return vell::i18n::translate("the file cannot be opened");
  platform::closeFile(fd);
  return vell::i18n::translate("its data are damaged or in a format this program does not read");
}

void reportMediaFailure(MediaKind kind, std::u16string_view path, std::int32_t entry, std::u16string_view member) {
  static std::mutex lock;
  static std::set<std::tuple<int, std::u16string, std::int32_t, std::u16string>> told;
  {
    std::lock_guard<std::mutex> guard(lock);
    // emplace answers false for a key already held. The path is compared as given, not resolved,
    // so two spellings of one file are told separately. The guard ends with this block, which
    // keeps file access and logging outside the lock.
    if (!told.emplace(static_cast<int>(kind), std::u16string(path), entry, std::u16string(member)).second) return;
  }
  const std::u16string name(path);
  const std::u16string reason = describeMediaFailure(path);
  switch (kind) {
    case MediaKind::kImage:
      vell::core::logPrintf(3, vell::i18n::translate("Cannot show the image %d of the archive %s: %s."), entry,
                            name.c_str(), reason.c_str());
      return;
    case MediaKind::kSound:
      // Entry 0 is a valid archive entry; only a negative one, such as the default -1, means that
      // the path is the sound file itself.
      if (entry >= 0)
        vell::core::logPrintf(3, vell::i18n::translate("Cannot play the sound %d of the archive %s: %s."), entry,
                              name.c_str(), reason.c_str());
      else
        vell::core::logPrintf(3, vell::i18n::translate("Cannot play the sound %s: %s."), name.c_str(), reason.c_str());
      return;
    case MediaKind::kMovie:
      if (!member.empty())
        vell::core::logPrintf(3, vell::i18n::translate("Cannot play the movie %s of the archive %s: %s."),
                              std::u16string(member).c_str(), name.c_str(), reason.c_str());
      else
        vell::core::logPrintf(3, vell::i18n::translate("Cannot play the movie %s: %s."), name.c_str(), reason.c_str());
      return;
  }
}

}  // namespace kiv
