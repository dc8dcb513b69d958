#pragma once
// Everything the engine saves. Two ordered lists of holders: the game context (the play state
// that goes into save files) and the system context (data kept across games, in one system
// file). At every save point the game holders are captured into an in-memory block; a bounded
// queue of recent points serves rewinding and the jumps of the message history. Game context
// files (engine/context/context_file.h) carry a summary made by the registered summarizers.
//
// Serials: the block at queue position k (0 = oldest) has the serial serial - (size - 1 - k);
// a push adds 1, a rewind step takes 1 off, a jump sets the serial to its target, clearAll sets
// 0 (its push makes it 1), and a load takes the serial stored in the file.
//
// Every file is written to a temporary file in the same folder that is synced and renamed over
// the target, so a failed or interrupted save leaves the previous file whole. The manager never
// throws and tells nobody: failures are false or empty results, and its callers tell the player.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/context/context_file.h"
#include "engine/context/summary.h"
#include "engine/script/context_holder.h"

namespace kiv {

class ContextManager {
 public:
  // What a load did.
  enum class LoadResult {
    kLoaded,
    // The file (or point) was refused, before any holder was touched or after its data failed
    // to restore and the game was put back: the game is as it was.
    kRefused,
    // The holders were cleared and only partly read, and for a file the game could not be put
    // back either: the game must start over (clearAll).
    kBroken,
  };
  using SaveObserver = std::function<void(const std::u16string& path)>;

  ContextManager() = default;
  virtual ~ContextManager() = default;
  ContextManager(const ContextManager&) = delete;
  ContextManager& operator=(const ContextManager&) = delete;

  // ---- configuration (set by the engine assembly from the scenario's options)
  void setContextKey(std::uint8_t key) { key_ = key; }
  std::uint8_t contextKey() const { return key_; }
  // Ends with a separator; names are appended to it as they are.
  void setContextFolder(std::u16string folder) { folder_ = std::move(folder); }
  const std::u16string& contextFolder() const { return folder_; }
  void setFileExtension(std::u16string dotExtension) { extension_ = std::move(dotExtension); }
  const std::u16string& fileExtension() const { return extension_; }
  void setSlotPrefix(std::u16string prefix) { slotPrefix_ = std::move(prefix); }
  void setQuickPrefix(std::u16string prefix) { quickPrefix_ = std::move(prefix); }
  void setQuickFileCount(std::int32_t count) { quickCount_ = count; }
  std::int32_t quickFileCount() const { return quickCount_; }
  void setGameHeaderText(std::u16string text) { headerText_ = std::move(text); }
  const std::u16string& gameHeaderText() const { return headerText_; }
  void setHeaderProvider(std::shared_ptr<ContextFileHeaderProvider> provider) { provider_ = std::move(provider); }
  const std::shared_ptr<ContextFileHeaderProvider>& headerProvider() const { return provider_; }
  // At least 1.
  void setQueueLength(std::uint32_t length) { queueLength_ = length ? length : 1; }
  std::uint32_t queueLength() const { return queueLength_; }
  void setSaveQueueInFiles(bool on) { saveQueueInFiles_ = on; }
  void setSystemFileName(std::u16string name) { systemFileName_ = std::move(name); }
  // With every game context file written, the system context is saved too, just before it (so
  // that a crash after a save keeps the system data up to that save).
  void setSaveSystemWithGameFiles(bool on) { systemWithSaves_ = on; }

  // ---- registration, in the order the assembly builds the engine
  void addGameHolder(ContextHolder* holder) { gameHolders_.push_back(holder); }
  void addSystemHolder(ContextHolder* holder) { systemHolders_.push_back(holder); }
  const ContextHolderList& gameHolders() const { return gameHolders_; }
  const ContextHolderList& systemHolders() const { return systemHolders_; }
  // Each summarizer once.
  void addSummarizer(std::shared_ptr<ContextSummarizer> summarizer);
  const std::vector<std::shared_ptr<ContextSummarizer>>& summarizers() const { return summarizers_; }
  // Unless a source with the same folder (exact text) is there.
  void addSystemContextSource(const std::u16string& folder, const std::u16string& headerText);
  void addSaveObserver(SaveObserver observer) { observers_.push_back(std::move(observer)); }

  // ---- the game context
  // Empties the queue, serial 0, clears every holder (all of them), then pushes the first save
  // point; false when a clear or the push failed.
  virtual bool clearAll();
  // Captures the game holders as the newest save point; false (nothing changed) when a holder
  // could not be written.
  virtual bool pushSavePoint();
  // The newest save point (not the live state) into a game context file.
  virtual bool save(const std::u16string& path);
  // The state now into a game context file; the queue is not touched.
  bool saveCurrent(const std::u16string& path);
  // Reads the whole file first: a refused file changes nothing. Then the live state is captured
  // (as a save point), the queue emptied and the holders restored; when that fails the captured
  // state, queue and serial are put back (refused), and only when that fails too are the holders
  // left broken. Loaded: the file's serial and queue (a file without one gets a fresh save point,
  // serial 1).
  virtual LoadResult load(const std::u16string& path);

  // The header and summary only; null when the file does not read. Wanted names (null: all)
  // limit the items read.
  virtual ContextSummaryPtr readSummary(const std::u16string& path, const std::vector<std::string>* wanted = nullptr);
  virtual ContextSummaryPtr readSlotSummary(std::int32_t slot, const std::vector<std::string>* wanted = nullptr);
  // The item of that name, or the fallback when the file has none; null when it does not read.
  ContextSummaryItemPtr readSummaryItem(const std::u16string& path, const std::string& name,
                                        ContextSummaryItemPtr fallback);

  ContextBlock getLastSavePoint() const { return queue_.empty() ? nullptr : queue_.back(); }
  // The queued save points, oldest first.
  const std::deque<ContextBlock>& savePoints() const { return queue_; }
  std::uint32_t getSerial() const { return serial_; }
  std::uint32_t getQueuedCount() const { return static_cast<std::uint32_t>(queue_.size()); }
  // Rewind: drops the newest point and restores the one before, going back further while a
  // restore fails. Refused with fewer than two points (nothing changed); broken when every
  // remaining point failed (one is left).
  LoadResult loadPreviousQueued();
  bool isQueuedPoint(std::uint32_t serial) const;
  // Back to a queued point, dropping the newer ones. Refused (nothing changed) when the number
  // is not queued.
  LoadResult loadQueuedPoint(std::uint32_t serial);

  ContextSummarizer* findSummarizer(const std::string& name) const;
  // Every summarizer's item, in registration order (summarizers without one leave no entry).
  ContextSummaryPtr makeSummary();

  // ---- the system context
  // Clears every system holder, then loads the first source whose file is accepted; false when
  // a clear failed or no source loaded (the holders are then cleared). The first source's file,
  // when it is there and does not load, is renamed to its name + kUnreadableSuffix (the first
  // free one of that name, then + ".2", ".3", ... up to kMaxUnreadableCopies; past that it is
  // left), as the next saveSystemContext writes that name anew; the player is told (level 2).
  static constexpr const char16_t* kUnreadableSuffix = u".unreadable";
  static constexpr std::uint32_t kMaxUnreadableCopies = 1000;
  bool loadSystemContext();
  // Into the first source's file; false without a source or when writing failed.
  bool saveSystemContext();

  // ---- file names (plain concatenations: the folder ends with a separator)
  std::u16string makePath(const std::u16string& name) const { return folder_ + name; }
  // slot007.sdt, slot123.sdt, slot1000.sdt
  std::u16string makeSlotPath(std::int32_t slot) const;
  // quick0.sdt ... ; quick.sdt when at most one quick file is kept.
  std::u16string makeQuickPath(std::int32_t index) const;
  // The first quick file without a readable date, else the one with the oldest date (the lowest
  // index among equal dates).
  std::u16string nextQuickSavePath();
  // The same rule over `count` files pathOf(0) .. pathOf(count - 1).
  std::u16string nextRotatingPath(std::int32_t count, const std::function<std::u16string(std::int32_t)>& pathOf);
  struct QuickSave {
    std::u16string path;
    ContextSummaryPtr summary;
  };
  // The readable quick files with a date, newest first; among equal dates the higher index first.
  // Wanted names (null: all) limit the summary items read; "date" is always among them.
  std::vector<QuickSave> listQuickSavesByDate(const std::vector<std::string>* wanted = nullptr);

  // ---- the internal steps, for the commands and tests
  // Null when a holder could not be written.
  static ContextBlock captureHolders(const ContextHolderList& holders);
  // Clear every holder (all of them), read each in order, then afterRead each; false on the
  // first failure or a stream error. A null block fails before any holder is touched.
  static bool restoreHolders(const ContextHolderList& holders, const ContextBlock& block);
  ContextFileFormat fileFormat() const { return ContextFileFormat{headerText_, key_, provider_.get()}; }

 private:
  bool writeGameFile(const std::u16string& path, const ContextBlock& block);
  bool readGameFile(const std::u16string& path, const ContextFileRequest& request, ContextFileContents& out) const;
  bool loadSystemFile(const std::u16string& path, const std::u16string& headerText);
  void clearSystemHolders();

  std::uint8_t key_ = 0;
  std::u16string folder_;
  std::u16string extension_ = u".sdt";
  std::u16string slotPrefix_ = u"slot";
  std::u16string quickPrefix_ = u"quick";
  std::int32_t quickCount_ = 10;
  std::u16string headerText_;
  std::shared_ptr<ContextFileHeaderProvider> provider_;
  ContextHolderList gameHolders_;
  std::deque<ContextBlock> queue_;
  std::uint32_t queueLength_ = 1;
  bool saveQueueInFiles_ = false;
  std::uint32_t serial_ = 0;
  std::vector<std::pair<std::u16string, std::u16string>> systemSources_;  // {folder, header text}
  std::u16string systemFileName_;
  bool systemWithSaves_ = false;
  ContextHolderList systemHolders_;
  std::vector<std::shared_ptr<ContextSummarizer>> summarizers_;
  std::vector<SaveObserver> observers_;
};

}  // namespace kiv
