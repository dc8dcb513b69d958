#include "engine/context/context_manager.h"

#include <algorithm>
#include <new>

#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/stream_buffered.h"
#include "framework/io/stream_file.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/file.h"

namespace kiv {

namespace {

// Runs a step that may raise stream or allocation errors; false when it did.
template <class Step>
bool withoutErrors(Step&& step) {
  try {
    return step();
  } catch (const vell::io::IOException&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// Each holder reads its part of the block in order, then each re-links; false on the first
// failure. The holders are cleared already.
bool readHolders(const ContextHolderList& holders, const ContextBlock& block) {
  return withoutErrors([&] {
    vell::io::MemoryInputStream in(block->data(), block->data() + block->size());
    for (ContextHolder* h : holders)
      if (!h->read(in)) return false;
    for (ContextHolder* h : holders)
      if (!h->afterRead()) return false;
    return true;
  });
}

// Replaces the file with the bytes: a temporary file in its folder, synced and renamed into
// place; on any failure the temporary file goes and the old file stays.
bool replaceFile(const std::u16string& path, const vell::io::ByteArrayOutputStream& bytes) {
  return withoutErrors([&] {
    vell::io::AtomicFileOutputStream out(path);
    if (!out.isOpen()) return false;
    out.write(bytes.buffer(), static_cast<std::uint32_t>(bytes.length()));
    out.commit();
    return true;
  });
}

// Opens the file and hands the reader a buffered stream and its size; false when it cannot be
// opened or the reader refuses it.
template <class Read>
bool readFile(const std::u16string& path, Read&& read) {
  return withoutErrors([&] {
    vell::io::FileInputStream file(path);
    if (!file.isOpen()) return false;
    const std::int64_t size = file.getHandle().getSize();
    vell::io::BufferedInputStream in(file);
    return read(in, static_cast<std::uint64_t>(size > 0 ? size : 0));
  });
}

const std::string kDateItem = "date";

// The date of a summary, when it has a date item of the date type.
const ContextSummaryDate* dateOf(const ContextSummary* summary) {
  return summary ? summary->findAs<ContextSummaryDate>(kDateItem) : nullptr;
}

// Renames a damaged system file to a name of its own and tells the player.
void keepAside(const std::u16string& path) {
  // A later damaged file never replaces an earlier one.
  std::u16string aside = path + ContextManager::kUnreadableSuffix;
  for (std::uint32_t n = 2; vell::platform::getPathKind(aside) != vell::platform::PathKind::Missing; ++n) {
    if (n > ContextManager::kMaxUnreadableCopies) return;
    const std::string digits = std::to_string(n);
    aside = path + ContextManager::kUnreadableSuffix + u"." + std::u16string(digits.begin(), digits.end());
  }
  if (!vell::platform::replaceFile(path, aside)) return;
  vell::core::logPrintf(2,
                        vell::i18n::translate("The system data file could not be read:\n%s\n"
                                              "It has been kept as:\n%s\n"
                                              "The game goes on without the data it holds."),
                        path.c_str(), aside.c_str());
}

}  // namespace

// ---------------------------------------------------------------- registration

void ContextManager::addSummarizer(std::shared_ptr<ContextSummarizer> summarizer) {
  if (summarizer && std::find(summarizers_.begin(), summarizers_.end(), summarizer) == summarizers_.end())
    summarizers_.push_back(std::move(summarizer));
}

void ContextManager::addSystemContextSource(const std::u16string& folder, const std::u16string& headerText) {
  for (const auto& source : systemSources_)
    if (source.first == folder) return;
  systemSources_.emplace_back(folder, headerText);
}

// ---------------------------------------------------------------- holders

ContextBlock ContextManager::captureHolders(const ContextHolderList& holders) {
  ContextBlock block;
  withoutErrors([&] {
    vell::io::ByteArrayOutputStream out;
    for (ContextHolder* h : holders) h->write(out);
    block = std::make_shared<const std::vector<std::uint8_t>>(out.buffer(), out.buffer() + out.length());
    return true;
  });
  return block;
}

bool ContextManager::restoreHolders(const ContextHolderList& holders, const ContextBlock& block) {
  if (!block) return false;
  const bool cleared = withoutErrors([&] {
    bool all = true;
    for (ContextHolder* h : holders) all = h->clear() && all;
    return all;
  });
  return cleared && readHolders(holders, block);
}

// ---------------------------------------------------------------- the game context

bool ContextManager::clearAll() {
  queue_.clear();
  serial_ = 0;
  bool cleared = true;
  for (ContextHolder* h : gameHolders_) cleared = withoutErrors([&] { return h->clear(); }) && cleared;
  return cleared && pushSavePoint();
}

bool ContextManager::pushSavePoint() {
  ContextBlock block = captureHolders(gameHolders_);
  if (!block) return false;
  queue_.push_back(std::move(block));
  ++serial_;
  while (queue_.size() > queueLength_) queue_.pop_front();
  return true;
}

bool ContextManager::writeGameFile(const std::u16string& path, const ContextBlock& block) {
  // The summary is of this moment (and takes the comment) even when the state is older.
  const ContextSummaryPtr summary = makeSummary();
  if (!block || block->empty()) return false;
  vell::io::ByteArrayOutputStream bytes;
  if (!withoutErrors([&] {
        writeContextFile(bytes, fileFormat(), *summary, block, saveQueueInFiles_ ? &queue_ : nullptr, serial_);
        return true;
      }))
    return false;
  // The system data first: a crash between the two writes leaves them newer than the save on
  // disk, never older.
  if (systemWithSaves_) saveSystemContext();
  if (!replaceFile(path, bytes)) return false;
  for (const SaveObserver& observer : observers_) observer(path);
  return true;
}

bool ContextManager::save(const std::u16string& path) { return writeGameFile(path, getLastSavePoint()); }

bool ContextManager::saveCurrent(const std::u16string& path) {
  return writeGameFile(path, captureHolders(gameHolders_));
}

bool ContextManager::readGameFile(const std::u16string& path, const ContextFileRequest& request,
                                  ContextFileContents& out) const {
  const ContextFileFormat format = fileFormat();
  return readFile(path, [&](vell::io::InputStream& in, std::uint64_t size) {
    return readContextFile(in, size, format, request, out);
  });
}

ContextManager::LoadResult ContextManager::load(const std::u16string& path) {
  ContextFileRequest request;
  request.data = true;
  request.queue = true;
  ContextFileContents file;
  if (!readGameFile(path, request, file)) return LoadResult::kRefused;
  // What the player is playing, as a save point would take it: put back when the file's data
  // do not restore, so a save that cannot be loaded costs nothing.
  const ContextBlock live = captureHolders(gameHolders_);
  std::deque<ContextBlock> queue = std::exchange(queue_, {});
  const std::uint32_t serial = std::exchange(serial_, 0);
  if (!restoreHolders(gameHolders_, file.data)) {
    if (!restoreHolders(gameHolders_, live)) return LoadResult::kBroken;
    queue_ = std::move(queue);
    serial_ = serial;
    return LoadResult::kRefused;
  }
  serial_ = file.serial;
  queue_.assign(file.queue.begin(), file.queue.end());
  if (queue_.empty() && !pushSavePoint()) return LoadResult::kBroken;
  return LoadResult::kLoaded;
}

ContextSummaryPtr ContextManager::readSummary(const std::u16string& path, const std::vector<std::string>* wanted) {
  ContextFileRequest request;
  request.summary = true;
  request.wantedItems = wanted;
  ContextFileContents file;
  if (!readGameFile(path, request, file)) return nullptr;
  return file.summary;
}

ContextSummaryPtr ContextManager::readSlotSummary(std::int32_t slot, const std::vector<std::string>* wanted) {
  return readSummary(makeSlotPath(slot), wanted);
}

ContextSummaryItemPtr ContextManager::readSummaryItem(const std::u16string& path, const std::string& name,
                                                      ContextSummaryItemPtr fallback) {
  const std::vector<std::string> wanted{name};
  const ContextSummaryPtr summary = readSummary(path, &wanted);
  if (!summary) return nullptr;
  for (const ContextSummary::Entry& e : summary->entries())
    if (e.name == name) return e.item;
  return fallback;
}

ContextManager::LoadResult ContextManager::loadPreviousQueued() {
  if (queue_.size() < 2) return LoadResult::kRefused;
  while (queue_.size() > 1) {
    queue_.pop_back();
    --serial_;
    if (restoreHolders(gameHolders_, queue_.back())) return LoadResult::kLoaded;
  }
  return LoadResult::kBroken;
}

bool ContextManager::isQueuedPoint(std::uint32_t serial) const {
  return serial_ >= serial && serial_ - static_cast<std::uint32_t>(queue_.size()) < serial;
}

ContextManager::LoadResult ContextManager::loadQueuedPoint(std::uint32_t serial) {
  if (!isQueuedPoint(serial)) return LoadResult::kRefused;
  while (serial_ > serial) {
    queue_.pop_back();
    --serial_;
  }
  return restoreHolders(gameHolders_, queue_.back()) ? LoadResult::kLoaded : LoadResult::kBroken;
}

ContextSummarizer* ContextManager::findSummarizer(const std::string& name) const {
  for (const auto& s : summarizers_)
    if (s->typeName() == name) return s.get();
  return nullptr;
}

ContextSummaryPtr ContextManager::makeSummary() {
  auto summary = std::make_shared<ContextSummary>();
  for (const auto& s : summarizers_)
    if (ContextSummaryItemPtr item = s->summarize()) summary->add(s->typeName(), std::move(item));
  return summary;
}

// ---------------------------------------------------------------- the system context

void ContextManager::clearSystemHolders() {
  for (ContextHolder* h : systemHolders_) withoutErrors([&] { return h->clear(); });
}

bool ContextManager::loadSystemFile(const std::u16string& path, const std::u16string& headerText) {
  ContextBlock block;
  if (!readFile(path, [&](vell::io::InputStream& in, std::uint64_t size) {
        block = readSystemContextFile(in, size, headerText, key_);
        return block != nullptr;
      }))
    return false;
  // The holders are cleared already; a failure part-way clears them again.
  const bool read = readHolders(systemHolders_, block);
  if (!read) clearSystemHolders();
  return read;
}

bool ContextManager::loadSystemContext() {
  bool cleared = true;
  for (ContextHolder* h : systemHolders_) cleared = withoutErrors([&] { return h->clear(); }) && cleared;
  if (!cleared) return false;
  bool first = true;
  for (const auto& [folder, headerText] : systemSources_) {
    const std::u16string path = folder + systemFileName_;
    if (loadSystemFile(path, headerText)) return true;
    // The own file is written over by the next save: one that is there but does not load is
    // kept aside first, so what it holds is not lost with it.
    if (first && vell::platform::getPathKind(path) == vell::platform::PathKind::File) keepAside(path);
    first = false;
  }
  return false;
}

bool ContextManager::saveSystemContext() {
  if (systemSources_.empty()) return false;
  const ContextBlock block = captureHolders(systemHolders_);
  if (!block) return false;
  vell::io::ByteArrayOutputStream bytes;
  if (!withoutErrors([&] {
        writeSystemContextFile(bytes, systemSources_.front().second, key_, block);
        return true;
      }))
    return false;
  return replaceFile(systemSources_.front().first + systemFileName_, bytes);
}

// ---------------------------------------------------------------- file names

std::u16string ContextManager::makeSlotPath(std::int32_t slot) const {
  std::string digits = std::to_string(slot);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return folder_ + slotPrefix_ + std::u16string(digits.begin(), digits.end()) + extension_;
}

std::u16string ContextManager::makeQuickPath(std::int32_t index) const {
  if (quickCount_ <= 1 && index == 0) return folder_ + quickPrefix_ + extension_;
  const std::string digits = std::to_string(index);
  return folder_ + quickPrefix_ + std::u16string(digits.begin(), digits.end()) + extension_;
}

std::u16string ContextManager::nextRotatingPath(std::int32_t count,
                                                const std::function<std::u16string(std::int32_t)>& pathOf) {
  std::u16string oldest;
  std::int64_t oldestTime = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::u16string path = pathOf(i);
    const ContextSummaryItemPtr item = readSummaryItem(path, kDateItem, nullptr);
    const auto* date = dynamic_cast<const ContextSummaryDate*>(item.get());
    if (!date) return path;
    if (oldest.empty() || date->time() < oldestTime) {
      oldest = path;
      oldestTime = date->time();
    }
  }
  return oldest;
}

std::u16string ContextManager::nextQuickSavePath() {
  if (quickCount_ <= 1) return makeQuickPath(0);
  return nextRotatingPath(quickCount_, [this](std::int32_t i) { return makeQuickPath(i); });
}

std::vector<ContextManager::QuickSave> ContextManager::listQuickSavesByDate(const std::vector<std::string>* wanted) {
  std::vector<std::string> names;
  if (wanted) {
    names = *wanted;
    if (std::find(names.begin(), names.end(), "date") == names.end()) names.push_back("date");
  }
  std::vector<QuickSave> list;
  for (std::int32_t i = 0; i < quickCount_; ++i) {
    std::u16string path = makeQuickPath(i);
    ContextSummaryPtr summary = readSummary(path, wanted ? &names : nullptr);
    const ContextSummaryDate* date = dateOf(summary.get());
    if (!date) continue;
    // Before the first listed file that is not newer: newest first, a later file first among
    // equal dates.
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const QuickSave& q) { return dateOf(q.summary.get())->time() <= date->time(); });
    list.insert(at, QuickSave{std::move(path), std::move(summary)});
  }
  return list;
}

}  // namespace kiv
