/*
 * Carries out the scenario's save and load commands and gives the player's screens a gated way to
 * the same ContextManager. Commands with options read them all first; those that push a save
 * point, save the game or load it then end the command, and only after that touch the manager. The
 * proxy checks its enable groups before it acts, whereas the commands call the manager directly
 * and consult at most the save group. The comment reaches a file through the manager's summarizer,
 * so it must be set before the save.
 */
#include "engine/context/context_commands.h"

#include <optional>

#include "engine/context/summary.h"
#include "engine/events/user_cmd.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/windows/message_box.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/path.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {
const std::string kCommentItem = "comment";

// Does nothing when no summarizer has that name or when it is of another type, as the cast then
// yields null.
void giveComment(ContextManager& manager, const std::u16string& comment) {
  if (auto* s = dynamic_cast<ContextSummarizerComment*>(manager.findSummarizer(kCommentItem))) s->setText(comment);
}
}  // namespace

// ---------------------------------------------------------------- UserSaveLoadProxy

UserSaveLoadProxy::UserSaveLoadProxy(std::shared_ptr<ContextManager> manager)
    : manager_(std::move(manager)),
      saveGroup_(std::make_shared<UserCmdEnabled>()),
      loadGroup_(std::make_shared<UserCmdEnabled>()) {
  manager_->addGameHolder(saveGroup_.get());
  manager_->addGameHolder(loadGroup_.get());
}

UserSaveLoadProxy::~UserSaveLoadProxy() = default;

bool UserSaveLoadProxy::save(const std::u16string& path, const std::u16string& comment) {
  if (!saveGroup_->isEnabled()) return false;
  // Set only once the save is allowed, so a disabled group leaves the earlier comment in place.
  giveComment(*manager_, comment);
  return saveCurrent_ ? manager_->saveCurrent(path) : manager_->save(path);
}

ContextManager::LoadResult UserSaveLoadProxy::load(const std::u16string& path) {
  if (!loadGroup_->isEnabled()) return ContextManager::LoadResult::kRefused;
  const ContextManager::LoadResult result = manager_->load(path);
  // A refused file has touched nothing: the game goes on.
  if (result == ContextManager::LoadResult::kBroken) manager_->clearAll();
  return result;
}

bool UserSaveLoadProxy::clear() {
  saveCurrent_ = false;
  return true;
}

void UserSaveLoadProxy::write(vell::io::OutputStream& out) { out.writeByte(saveCurrent_ ? 1 : 0); }

bool UserSaveLoadProxy::read(vell::io::InputStream& in) {
  saveCurrent_ = vell::io::readUInt8(in) != 0;
  return true;
}

std::u16string loadFailureText(ContextManager::LoadResult result) {
  switch (result) {
    case ContextManager::LoadResult::kLoaded: return {};
    case ContextManager::LoadResult::kRefused: return vell::i18n::translate("Failed to load game.");
    case ContextManager::LoadResult::kBroken: break;
  }
  // kBroken leaves the switch for this text, which also covers a value outside the three cases.
  return vell::i18n::translate("Failed to load game.\nThe program will restart.");
}

// ---------------------------------------------------------------- ContextCmdExecutor

ContextCmdExecutor::ContextCmdExecutor(std::shared_ptr<UserCmdManager> userCmds,
                                       std::shared_ptr<ContextManager> manager,
                                       std::shared_ptr<ContextSummarizerChapter> chapter,
                                       std::shared_ptr<UserSaveLoadProxy> proxy)
    : userCmds_(std::move(userCmds)), manager_(std::move(manager)), chapter_(std::move(chapter)), proxy_(std::move(proxy)) {}

ContextCmdExecutor::~ContextCmdExecutor() = default;

const ContextCmdExecutor::CommandRow* ContextCmdExecutor::commandTable() {
  // Static, since the caller gets a bare pointer with no count; the last row has a null method.
  static const CommandRow rows[] = {
      {0x40, false, &ContextCmdExecutor::cmdSave},         {0x41, false, &ContextCmdExecutor::cmdSaveSwitches},
      {0x42, false, &ContextCmdExecutor::cmdLoad},         {0x43, false, &ContextCmdExecutor::cmdLoadSwitch},
      {0x44, false, &ContextCmdExecutor::cmdSetChapter},   {0x45, false, &ContextCmdExecutor::cmdSaveSystem},
      {0x46, false, &ContextCmdExecutor::cmdBranchOnFile}, {0x47, true, &ContextCmdExecutor::cmdPushSavePoint},
      {0, false, nullptr},
  };
  return rows;
}

void ContextCmdExecutor::startWindow(const char16_t* name) {
  if (!userCmds_) return;
  if (const std::shared_ptr<UserCmd> command = userCmds_->find(name)) command->start();
}

void ContextCmdExecutor::tell(const std::u16string& text) {
  if (boxes_) {
    // Assigning drops the earlier box; if the factory returns null, the text falls through to the
    // log.
    box_ = boxes_->create(text, MessageBoxFactory::kOk);
    if (box_) {
      box_->show();
      return;
    }
  }
  vell::core::logPrintf(2, u"%s", text);
}

// Decides first where the script goes on, then takes the save point, then writes, because the save
// point must already hold the continue address. Example: with an address of 500 and the command
// ending at 320, the point is pushed at 500; if the write fails, the position returns to 320 and a
// second point is pushed there.
void ContextCmdExecutor::cmdSave() {
  CodeReader& r = *reader_;
  std::int32_t slot = -1;
  std::u16string name, comment;
  CodeAddress address;
  bool push = true, addExtension = false, ignoreGroup = true;
  std::int32_t rotation = 0;
  readOptions(r, {{0, slot}, {1, name}, {2, comment}, {3, address}, {4, push}, {5, addExtension}, {6, ignoreGroup},
                  {7, rotation}});
  const std::uint32_t after = r.position();
  if (addExtension) name += manager_->fileExtension();
  const bool noTarget = name.empty() && slot == -1;
  const bool allowed = ignoreGroup || (proxy_ && proxy_->saveGroup()->isEnabled());
  // The saved state and the game continue at the address, but only for a save that may happen.
  const bool continueThere = !noTarget && address.valid && allowed;
  if (continueThere) r.setPosition(address.offset);
  endBlockingCommand();
  // Pushed even when the save is not allowed or only the window opens, so the window finds a
  // current save point.
  if (push) manager_->pushSavePoint();
  if (noTarget) {
    if (allowed) startWindow(u"Save");
    return;
  }
  std::u16string path;
  if (name.empty()) {
    path = manager_->makeSlotPath(slot);
  } else if (rotation < 2) {
    path = manager_->makePath(name);
  } else {
    // The count applies only from 2 up and only to named files. With the stem "auto" and a count
    // of 3 the candidates are auto0, auto1 and auto2, each followed by the extension.
    const std::u16string stem = vell::io::getFileNameWithoutExtension(name);
    const std::u16string extension = vell::io::getExtension(name);
    path = manager_->nextRotatingPath(rotation, [&](std::int32_t i) {
      const std::string n = std::to_string(i);
      return manager_->makePath(stem + std::u16string(n.begin(), n.end()) + extension);
    });
  }
  if (!comment.empty()) giveComment(*manager_, comment);
  // A save that is not allowed does not reach the manager's save(), yet its comment has been set.
  if (allowed && manager_->save(path)) return;
  if (continueThere) {
    // Not saved: the script goes on after the command, and so does its newest save point.
    r.setPosition(after);
    if (push) manager_->pushSavePoint();
  }
}

void ContextCmdExecutor::cmdSaveSwitches() {
  std::optional<bool> enabled, saveCurrent;
  // Read before the proxy is tested, so the reader gets past the options even without one.
  readOptions(*reader_, {{0, enabled}, {1, saveCurrent}});
  if (!proxy_) return;
  if (enabled) proxy_->saveGroup()->setEnabled(*enabled);
  if (saveCurrent) proxy_->setSaveCurrent(*saveCurrent);
}

void ContextCmdExecutor::cmdLoad() {
  CodeReader& r = *reader_;
  std::int32_t slot = -1;
  std::u16string name;
  readOptions(r, {{0, slot}, {1, name}});
  endBlockingCommand();
  std::u16string path;
  if (!name.empty()) {
    path = manager_->makePath(name);
  } else if (slot == -1) {
    startWindow(u"Load");
    return;
  } else {
    path = manager_->makeSlotPath(slot);
  }
  // Goes to the manager itself, so the load group has no say here.
  const ContextManager::LoadResult result = manager_->load(path);
  if (result == ContextManager::LoadResult::kLoaded) return;
  if (result == ContextManager::LoadResult::kBroken) manager_->clearAll();
  tell(loadFailureText(result));
}

void ContextCmdExecutor::cmdLoadSwitch() {
  std::optional<bool> enabled;
  readOptions(*reader_, {{0, enabled}});
  if (enabled && proxy_) proxy_->loadGroup()->setEnabled(*enabled);
}

void ContextCmdExecutor::cmdSetChapter() {
  std::optional<std::u16string> text;
  readOptions(*reader_, {{0, text}});
  if (text && chapter_) chapter_->setText(std::move(*text));
}

void ContextCmdExecutor::cmdSaveSystem() {
  CodeReader& r = *reader_;
  CodeAddress address;
  readOptions(r, {{0, address}});
  // The save stands first in the condition, so it runs even when no address was given.
  if (manager_->saveSystemContext() && address.valid) r.setPosition(address.offset);
}

void ContextCmdExecutor::cmdBranchOnFile() {
  CodeReader& r = *reader_;
  CodeAddress reads, otherwise;
  // The slot and the name each name the file; the later option wins.
  std::u16string path;
  // Each reader runs when its tag turns up and overwrites path, which is how the later option
  // wins.
  const auto slot = [&](CodeReader& o) { path = manager_->makeSlotPath(o.readInt()); };
  const auto name = [&](CodeReader& o) { path = manager_->makePath(o.readWString()); };
  readOptions(r, {{0, reads}, {1, otherwise}, {2, slot}, {3, name}});
  // With neither option given, the script goes on after the command and takes neither address.
  if (path.empty()) return;
  if (manager_->readSummary(path)) {
    if (reads.valid) r.setPosition(reads.offset);
  } else if (otherwise.valid) {
    r.setPosition(otherwise.offset);
  }
}

void ContextCmdExecutor::cmdPushSavePoint() {
  endBlockingCommand();
  manager_->pushSavePoint();
}

}  // namespace kiv
