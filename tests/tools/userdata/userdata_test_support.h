#pragma once
// The save-data tool's tests: a game read from a fixture scenario, its save folder, and files.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/script/sec_reader.h"
#include "framework/io/i18n.h"
#include "tests/support/tool_test_support.h"
#include "tools/common/tool_catalog.h"
#include "tools/userdata/app_info.h"
#include "tools/userdata/dialogs.h"

namespace userdata::testing {

namespace fs = std::filesystem;

class UserDataTest : public kivtools::testing::ToolEnvironment {
 protected:
  // The tools' catalog as the program loads it, and none after the test.
  void SetUp() override {
    ToolEnvironment::SetUp();
    vell::i18n::testing::reset();
    kivtools::loadToolCatalog();
  }
  void TearDown() override {
    vell::i18n::testing::reset();
    ToolEnvironment::TearDown();
  }
  // The game, read from a scenario in "program" with these options besides the identity.
  AppInfo game(std::vector<vell::testsupport::Opt::Entry> options = {}) {
    kiv::SecReader reader;
    EXPECT_TRUE(reader.open(writeScenario("program/game.sec5", std::move(options))));
    AppInfo info;
    info.fill(reader);
    return info;
  }
  // The default save folder of `game()` (kind 2, no category).
  fs::path saveFolder() const { return root.path() / "data" / "Maker" / "Game"; }
  void writeSave(const std::string& name, const std::string& bytes) const {
    fs::create_directories(saveFolder());
    std::ofstream(saveFolder() / name, std::ios::binary) << bytes;
  }
  std::string readSave(const std::string& name) const {
    std::ifstream in(saveFolder() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the save folder, sorted.
  std::vector<std::string> saveFolderNames() const {
    std::vector<std::string> names;
    if (!fs::exists(saveFolder())) return names;
    for (const auto& e : fs::directory_iterator(saveFolder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::u16string> logOf(const Task& task) {
    std::vector<std::u16string> lines;
    for (std::size_t i = 0; i < task.getLogCount(); ++i) lines.push_back(task.getLogLine(i));
    return lines;
  }
};

// The save-data tool's toolkit part, played from a script.
class ScriptedUserDataUi : public kivtools::testing::ScriptedUi<UserDataUi> {
 public:
  void runMainDialog(CMainDlg& dialog) override {
    if (mainScript) mainScript(dialog);
    dialog.onEnd(mainEndCommand);
  }
  void runSwitchDialog(CSwitchDlg& dialog) override {
    dialog.open();
    if (switchScript) switchScript(dialog);
  }
  // Runs the task to its end, as the dialog's timer would see it.
  void runProgressDialog(CProgressDlg& dialog) override {
    progressTitles.push_back(dialog.title());
    dialog.open();
    CProgressDlg::View view;
    do {
      view = dialog.tick();
      for (auto& l : view.newLines) progressLog.push_back(l);
    } while (view.timerRunning);
    lastStatus = view.status;
  }
  std::u16string askZipFileToSave(const std::u16string& title) override {
    fileDialogs.push_back(title);
    return zipToSave;
  }
  std::u16string askZipFileToOpen(const std::u16string& title) override {
    fileDialogs.push_back(title);
    return zipToOpen;
  }
  std::u16string askFolder(const std::u16string& title, const std::u16string&) override {
    fileDialogs.push_back(title);
    return folderToChoose;
  }

  std::function<void(CMainDlg&)> mainScript;
  int mainEndCommand = CMainDlg::kQuitCommand;
  std::function<void(CSwitchDlg&)> switchScript;
  std::u16string zipToSave, zipToOpen, folderToChoose;
  std::vector<std::u16string> fileDialogs;
  std::vector<std::u16string> progressTitles;
  std::vector<std::u16string> progressLog;
  std::u16string lastStatus;
};

}  // namespace userdata::testing
