#pragma once
// The scenario's save commands (0x40-0x47) and the player's way to save and load.
//
// UserSaveLoadProxy is what the title's save screens, quick save and load and the exit-time
// saves use: it obeys the save and load enable groups (the scenario switches them with 0x41 and
// 0x43; both are saved with the game), hands the comment to the summary, and writes the state
// of the last save point, or the live state when the scenario asked for that.
//
// ContextCmdExecutor ends each command before it saves or loads, so the state captured or
// replaced is that of a Decoder between commands:
//   0x40 save: 0 slot (-1), 1 file name, 2 comment, 3 address to continue at, 4 push a save point
//        first (true), 5 add the file extension (false), 6 ignore the save group (true),
//        7 rotation count (0: name0.ext .. name(count-1).ext, the first missing, else the oldest)
//        Without slot and name it opens the "Save" window instead. The continue address is taken
//        only when the save is allowed; when it then fails the script goes on after the command
//        and the save point is taken again there, so no save point points at an unsaved place.
//   0x41 switches: 0 save group enabled, 1 save the live state     (each only when given)
//   0x42 load: 0 slot (-1), 1 file name; neither: the "Load" window. A file that is refused,
//        or whose data do not restore, leaves the game running where it was; only a game that
//        could not be put back restarts. The player is told either way.
//   0x43 load switch: 0 load group enabled
//   0x44 chapter: 0 text
//   0x45 save the system context: 0 address to continue at after success
//   0x46 branch on a save file: 0 address when it reads, 1 address otherwise, 2 slot, 3 name
//   0x47 push a save point
// Other tags are evaluated and their values dropped.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/context/context_manager.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"

namespace kiv {

class ContextSummarizerChapter;
class MessageBoxBase;
class MessageBoxFactory;
class UserCmdEnabled;
class UserCmdManager;

class UserSaveLoadProxy final : public ContextHolder {
 public:
  // Makes the save and the load group and registers them as game holders, in that order; the
  // assembly registers the proxy itself right after.
  explicit UserSaveLoadProxy(std::shared_ptr<ContextManager> manager);
  ~UserSaveLoadProxy() override;

  // False at once while the save group is disabled.
  bool save(const std::u16string& path, const std::u16string& comment);
  // Refused at once while the load group is disabled; a load that failed part-way and could not
  // put the game back has cleared it (restarted).
  ContextManager::LoadResult load(const std::u16string& path);

  const std::shared_ptr<UserCmdEnabled>& saveGroup() const { return saveGroup_; }
  const std::shared_ptr<UserCmdEnabled>& loadGroup() const { return loadGroup_; }
  bool saveCurrent() const { return saveCurrent_; }
  void setSaveCurrent(bool on) { saveCurrent_ = on; }
  ContextManager& manager() const { return *manager_; }

  // One byte: save the live state or not.
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  std::shared_ptr<ContextManager> manager_;
  std::shared_ptr<UserCmdEnabled> saveGroup_;
  std::shared_ptr<UserCmdEnabled> loadGroup_;
  bool saveCurrent_ = false;
};

// The player's words for a load that did not work; empty for a load that did.
std::u16string loadFailureText(ContextManager::LoadResult result);

class ContextCmdExecutor final : public NoBlockCodeCmdExecutorImpl<ContextCmdExecutor> {
 public:
  // The user command manager and the proxy may be null (no "Save" and "Load" windows, every
  // save allowed only by option 6).
  ContextCmdExecutor(std::shared_ptr<UserCmdManager> userCmds, std::shared_ptr<ContextManager> manager,
                     std::shared_ptr<ContextSummarizerChapter> chapter, std::shared_ptr<UserSaveLoadProxy> proxy);
  ~ContextCmdExecutor() override;
  static const CommandRow* commandTable();

  // Where failed loads are told; without one they go to the error log (a system message box).
  void setMessageBoxFactory(std::shared_ptr<MessageBoxFactory> factory) { boxes_ = std::move(factory); }

  void cmdSave();           // 0x40
  void cmdSaveSwitches();   // 0x41
  void cmdLoad();           // 0x42
  void cmdLoadSwitch();     // 0x43
  void cmdSetChapter();     // 0x44
  void cmdSaveSystem();     // 0x45
  void cmdBranchOnFile();   // 0x46
  void cmdPushSavePoint();  // 0x47

 private:
  // Runs the window command of that name unless it is running (enabled or not: the scenario
  // asked for it).
  void startWindow(const char16_t* name);
  void tell(const std::u16string& text);

  std::shared_ptr<UserCmdManager> userCmds_;
  std::shared_ptr<ContextManager> manager_;
  std::shared_ptr<ContextSummarizerChapter> chapter_;
  std::shared_ptr<UserSaveLoadProxy> proxy_;
  std::shared_ptr<MessageBoxFactory> boxes_;
  // The last message shown; replaced by the next.
  std::unique_ptr<MessageBoxBase> box_;
};

}  // namespace kiv
