#pragma once
// The game's command line and the hand-off to a running instance.
//   -s <scenario>   -k <style sheet>   -r (reload)   -u <user command>   -na (do not activate)
//   --log-level <output>:<level>
//   bare arguments: "*.wsty" a style sheet, "*.sec5" the scenario (only while none is chosen,
//   so the built-in default wins over it; "-s" does not), anything else a file argument (a save
//   file is one with the save-file extension).
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

class SecReader;

struct LogLevelRequest {
  std::u16string output;
  std::int32_t level = 0;
  bool operator==(const LogLevelRequest&) const = default;
};

struct CommandLine {
  std::u16string scenarioPath;
  std::u16string styleSheetPath;
  bool reload = false;
  bool noActivate = false;
  std::vector<std::u16string> fileArguments;
  std::vector<LogLevelRequest> pendingLogLevels;
  std::vector<std::u16string> userCommands;

  // Reads every argument from index 0 (the program path is one of them). The scenario path
  // holds the default already.
  void parse(const std::vector<std::u16string>& arguments);
  // "<output>:<level>": applied at once when the output exists, else kept for later. Values
  // without ":" and levels outside 1-6 are ignored.
  void addLogLevelRequest(const std::u16string& value);
  // Tries the pending requests again (after the user log opened); those that work are dropped.
  void applyPendingLogLevels();
};

// The program resource string of that id (at most 259 units); empty when there is none.
// String resources are the files title/resources/STRING/<id> (UTF-8).
std::u16string loadStringResource(std::uint32_t id);
inline constexpr std::uint32_t kDefaultScenarioStringId = 115;
// The program folder followed by string 115; empty when it is missing, empty or "NULL".
std::u16string getDefaultScenarioPath();

// The save-file extension of the scenario ("ContextFileDotExtension", default ".sdt").
std::u16string getSaveFileExtension(const SecReader* reader);
// The first file argument with exactly the save-file extension, made absolute; empty when none.
std::u16string loadContextFromArgs(const SecReader* reader, const std::vector<std::u16string>& fileArguments);

// The message texts a second instance sends (NUL-separated words).
std::u16string makeUserCmdExecMessage(const std::u16string& command);
std::u16string makeQuickLoadMessage(const std::u16string& path);
std::u16string makeActivateMessage();

// Sends what the command line asks of the running instance of `id`, in this order: every user
// command, "MainWindow" "Active" unless -na, "ReloadSec" with -r, "QuickLoad" of a save file
// argument; with "-u QuickLoad" the save file's "QuickLoad" goes in that command's place (once),
// so the command runs with the file. Sends that find no instance do nothing.
void handOffToRunningInstance(const std::u16string& id, const CommandLine& commandLine, const SecReader* reader);
// The same with the save file already found (empty: none).
void sendCommandLineToRunningInstance(const std::u16string& id, const CommandLine& commandLine,
                                      const std::u16string& saveFile);

}  // namespace kiv
