/*
 * Reads the program's arguments into a CommandLine and works out from it what an already running
 * instance should be told. parse sorts the arguments into fields; log levels that cannot be set
 * yet wait in pendingLogLevels until applyPendingLogLevels is called. For the hand-off,
 * loadContextFromArgs picks the save file out of the file arguments and
 * sendCommandLineToRunningInstance sends one NUL-separated message per request. The default
 * scenario path is built from the program folder and a string resource.
 */
#include "engine/app/command_line.h"

#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"
#include "framework/core/log.h"
#include "framework/io/path.h"
#include "framework/io/text_encoding.h"
#include "framework/platform/instance_channel.h"
#include "framework/platform/resources.h"
#include "framework/platform/utf.h"

namespace kiv {

void CommandLine::parse(const std::vector<std::u16string>& args) {
  // Moves the loop's own index, so an option's value is not looked at again as an argument. Past
  // the end it gives an empty string: a final "-s" empties scenarioPath.
  const auto next = [&](std::size_t& i) -> std::u16string { return ++i < args.size() ? args[i] : std::u16string(); };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    if (a == u"-s") {
      scenarioPath = next(i);
    } else if (a == u"-k") {
      styleSheetPath = next(i);
    } else if (a == u"-r") {
      reload = true;
    } else if (a == u"-u") {
      userCommands.push_back(next(i));
    } else if (a == u"-na") {
      noActivate = true;
    } else if (a == u"--log-level") {
      addLogLevelRequest(next(i));
    } else if (a.empty() || a[0] == u'-') {
      // unknown options and empty arguments are ignored
    } else {
      const std::u16string ext = vell::io::getExtension(a);
      if (ext == u".wsty") {
        styleSheetPath = a;
      } else if (ext == u".sec5") {
        if (scenarioPath.empty()) scenarioPath = a;
      } else {
        // The program path at index 0 normally ends up here too, so the list can hold more than
        // save files.
        fileArguments.push_back(a);
      }
    }
  }
}

void CommandLine::addLogLevelRequest(const std::u16string& value) {
  const std::size_t colon = value.find(u':');
  if (colon == std::u16string::npos) return;
  const std::u16string name = value.substr(0, colon);
  // The number as the C library would read it from the system code page's bytes: leading
  // digits only (a sign allowed), none reading as 0.
  const std::string bytes = vell::text::wideToBytes(std::u16string_view(value).substr(colon + 1), 0);
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  std::int64_t level = 0;
  // Stopping once level reaches 100 keeps a long row of digits from overflowing: "1234" ends at
  // 123, which the range check refuses, while "5abc" gives 5.
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && level < 100; ++i) level = level * 10 + (bytes[i] - '0');
  if (negative) level = -level;
  if (level < 1 || level > 6) return;
  if (vell::core::setLogOutputLevel(name, static_cast<std::int32_t>(level))) return;
  pendingLogLevels.push_back({name, static_cast<std::int32_t>(level)});
}

void CommandLine::applyPendingLogLevels() {
  // Requests that fail again are kept in their order, so this can be called more than once.
  std::vector<LogLevelRequest> still;
  for (const auto& r : pendingLogLevels)
    if (!vell::core::setLogOutputLevel(r.output, r.level)) still.push_back(r);
  pendingLogLevels = std::move(still);
}

std::u16string loadStringResource(std::uint32_t id) {
  const auto bytes = vell::platform::findResource(u"STRING", vell::platform::utf8ToUtf16(std::to_string(id)));
  if (!bytes) return {};
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // A text file's final line break is not part of the string.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::u16string s = vell::platform::utf8ToUtf16(text);
  // The limit counts UTF-16 units, so the cut comes after the conversion from UTF-8.
  if (s.size() > 259) s.resize(259);
  return s;
}

std::u16string getDefaultScenarioPath() {
  const std::u16string name = loadStringResource(kDefaultScenarioStringId);
  if (name.empty() || name == u"NULL") return {};
  const std::u16string folder = vell::core::getModuleDirectory();
  if (folder.empty()) return {};
  // Nothing is put between the two, so the folder has to end with its separator.
  return folder + name;
}

std::u16string getSaveFileExtension(const SecReader* reader) {
  return getSecOptionString(reader, "ContextFileDotExtension", u".sdt");
}

std::u16string loadContextFromArgs(const SecReader* reader, const std::vector<std::u16string>& fileArguments) {
  if (!reader) return {};
  const std::u16string ext = getSaveFileExtension(reader);
  if (ext.empty()) return {};
  // The first match wins. The path is made absolute because the process that receives it may have
  // another current folder.
  for (const auto& a : fileArguments)
    if (vell::io::getExtension(a) == ext) return vell::io::getFullPath(a);
  return {};
}

std::u16string makeUserCmdExecMessage(const std::u16string& command) {
  // The NUL is appended as a character, because a literal with one inside would be cut off there
  // on conversion to a string.
  return std::u16string(u"UserCmdExec") + u'\0' + command;
}

std::u16string makeQuickLoadMessage(const std::u16string& path) { return std::u16string(u"QuickLoad") + u'\0' + path; }

std::u16string makeActivateMessage() { return std::u16string(u"MainWindow") + u'\0' + u"Active"; }

void handOffToRunningInstance(const std::u16string& id, const CommandLine& commandLine, const SecReader* reader) {
  sendCommandLineToRunningInstance(id, commandLine, loadContextFromArgs(reader, commandLine.fileArguments));
}

void sendCommandLineToRunningInstance(const std::u16string& id, const CommandLine& commandLine,
                                      const std::u16string& saveFile) {
  // "-u QuickLoad" with a save file is one run of that command with the file: the file's
  // message takes its place. Run first on its own, the command would offer the newest quick save
  // and, running, turn the file away.
  bool fileSent = false;
  // With "-u A -u QuickLoad" and the file a.sdt the messages are UserCmdExec A, QuickLoad with the
  // path, then MainWindow Active; fileSent keeps the last step from loading the file a second
  // time.
  for (const auto& command : commandLine.userCommands) {
    // A "-u" at the very end of the arguments leaves an empty command in the list.
    if (command.empty()) continue;
    if (command == u"QuickLoad" && !saveFile.empty()) {
      if (!fileSent) vell::platform::sendToRunningInstance(id, makeQuickLoadMessage(saveFile));
      fileSent = true;
      continue;
    }
    vell::platform::sendToRunningInstance(id, makeUserCmdExecMessage(command));
  }
  if (!commandLine.noActivate) vell::platform::sendToRunningInstance(id, makeActivateMessage());
  if (commandLine.reload) vell::platform::sendToRunningInstance(id, makeUserCmdExecMessage(u"ReloadSec"));
  if (!saveFile.empty() && !fileSent) vell::platform::sendToRunningInstance(id, makeQuickLoadMessage(saveFile));
}

}  // namespace kiv
