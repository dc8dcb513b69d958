#include "engine/context/context_commands.h"

#include "engine/context/summary.h"
#include "engine/events/user_cmd.h"
#include "engine/script/code_reader.h"
#include "engine/windows/message_box.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/path.h"
#include "framework/io/stream.h"

namespace kiv {

namespace {
constexpr std::uint8_t kEnd = CodeReader::kEndOfOptions;
const std::string kCommentItem = "comment";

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
  if (const std::shared_ptr<UserCmd> command = userCmds_->find(name)) command->start({});
}

void ContextCmdExecutor::tell(const std::u16string& text) {
  if (boxes_) {
    box_ = boxes_->create(text, MessageBoxFactory::kOk);
    if (box_) {
      box_->show();
      return;
    }
  }
  vell::core::logPrintf(2, u"%s", text);
}

void ContextCmdExecutor::cmdSave() {
  CodeReader& r = *reader_;
  std::int32_t slot = -1;
  std::u16string name, comment;
  bool hasAddress = false, push = true, addExtension = false, ignoreGroup = true;
  std::uint32_t address = 0;
  std::int32_t rotation = 0;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0: slot = r.readInt(); break;
      case 1: name = r.readWString(); break;
      case 2: comment = r.readWString(); break;
      case 3: hasAddress = r.readCodeAddressChecked(address); break;
      case 4: push = r.readBool(); break;
      case 5: addExtension = r.readBool(); break;
      case 6: ignoreGroup = r.readBool(); break;
      case 7: rotation = r.readInt(); break;
      default: r.evalVoid();
    }
  }
  const std::uint32_t after = r.position();
  if (addExtension) name += manager_->fileExtension();
  const bool noTarget = name.empty() && slot == -1;
  const bool allowed = ignoreGroup || (proxy_ && proxy_->saveGroup()->isEnabled());
  // The saved state and the game continue at the address, but only for a save that may happen.
  const bool continueThere = !noTarget && hasAddress && allowed;
  if (continueThere) r.setPosition(address);
  endBlockingCommand();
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
    const std::u16string stem = vell::io::getFileNameWithoutExtension(name);
    const std::u16string extension = vell::io::getExtension(name);
    path = manager_->nextRotatingPath(rotation, [&](std::int32_t i) {
      const std::string n = std::to_string(i);
      return manager_->makePath(stem + std::u16string(n.begin(), n.end()) + extension);
    });
  }
  if (!comment.empty()) giveComment(*manager_, comment);
  if (allowed && manager_->save(path)) return;
  if (continueThere) {
    // Not saved: the script goes on after the command, and so does its newest save point.
    r.setPosition(after);
    if (push) manager_->pushSavePoint();
  }
}

void ContextCmdExecutor::cmdSaveSwitches() {
  CodeReader& r = *reader_;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0: {
        const bool on = r.readBool();
        if (proxy_) proxy_->saveGroup()->setEnabled(on);
        break;
      }
      case 1: {
        const bool on = r.readBool();
        if (proxy_) proxy_->setSaveCurrent(on);
        break;
      }
      default: r.evalVoid();
    }
  }
}

void ContextCmdExecutor::cmdLoad() {
  CodeReader& r = *reader_;
  std::int32_t slot = -1;
  std::u16string name;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0: slot = r.readInt(); break;
      case 1: name = r.readWString(); break;
      default: r.evalVoid();
    }
  }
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
  const ContextManager::LoadResult result = manager_->load(path);
  if (result == ContextManager::LoadResult::kLoaded) return;
  if (result == ContextManager::LoadResult::kBroken) manager_->clearAll();
  tell(loadFailureText(result));
}

void ContextCmdExecutor::cmdLoadSwitch() {
  CodeReader& r = *reader_;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      const bool on = r.readBool();
      if (proxy_) proxy_->loadGroup()->setEnabled(on);
    } else {
      r.evalVoid();
    }
  }
}

void ContextCmdExecutor::cmdSetChapter() {
  CodeReader& r = *reader_;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) {
      std::u16string text = r.readWString();
      if (chapter_) chapter_->setText(std::move(text));
    } else {
      r.evalVoid();
    }
  }
}

void ContextCmdExecutor::cmdSaveSystem() {
  CodeReader& r = *reader_;
  bool hasAddress = false;
  std::uint32_t address = 0;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    if (tag == 0) hasAddress = r.readCodeAddressChecked(address);
    else r.evalVoid();
  }
  if (manager_->saveSystemContext() && hasAddress) r.setPosition(address);
}

void ContextCmdExecutor::cmdBranchOnFile() {
  CodeReader& r = *reader_;
  bool hasReads = false, hasOtherwise = false;
  std::uint32_t reads = 0, otherwise = 0;
  std::u16string path;
  for (std::uint8_t tag; (tag = r.readTag()) != kEnd;) {
    switch (tag) {
      case 0: hasReads = r.readCodeAddressChecked(reads); break;
      case 1: hasOtherwise = r.readCodeAddressChecked(otherwise); break;
      case 2: path = manager_->makeSlotPath(r.readInt()); break;
      case 3: path = manager_->makePath(r.readWString()); break;
      default: r.evalVoid();
    }
  }
  if (path.empty()) return;
  if (manager_->readSummary(path)) {
    if (hasReads) r.setPosition(reads);
  } else if (hasOtherwise) {
    r.setPosition(otherwise);
  }
}

void ContextCmdExecutor::cmdPushSavePoint() {
  endBlockingCommand();
  manager_->pushSavePoint();
}

}  // namespace kiv
