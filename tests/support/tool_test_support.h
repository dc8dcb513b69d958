#pragma once
// What the companion tools' tests share: a script of the player's answers in place of the
// toolkit, and a private environment (settings store, data home, runtime folder) with scenario
// files written by the fixture writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/platform/utf.h"
#include "tests/support/settings_env.h"
#include "tests/support/sec_writer.h"
#include "tools/common/tool_ui.h"

namespace kivtools::testing {

struct RecordedBox {
  std::u16string text;
  std::u16string caption;
  MessageButtons buttons = MessageButtons::Ok;
};

// The toolkit's part of a tool, played from a script: every box is recorded and answered from
// `answers` (OK when it runs out), `onBox` runs before the answer is given.
template <typename Ui>
class ScriptedUi : public Ui {
 public:
  MessageAnswer messageBox(const std::u16string& text, const std::u16string& caption, MessageButtons buttons) override {
    boxes.push_back({text, caption, buttons});
    if (onBox) onBox(boxes.back());
    if (answers.empty()) return MessageAnswer::Ok;
    const MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  int chooseScenario(const std::u16string& caption, const std::vector<std::u16string>& candidates) override {
    chooserCaption = caption;
    offered = candidates;
    return chosenScenario;
  }

  std::vector<RecordedBox> boxes;
  std::deque<MessageAnswer> answers;
  std::function<void(const RecordedBox&)> onBox;
  std::u16string chooserCaption;
  std::vector<std::u16string> offered;
  int chosenScenario = -1;
};

// A test's own store, data home, home and runtime folder.
class ToolEnvironment : public vell::io::testing::SettingsEnvironment {
 protected:
  void SetUp() override {
    SettingsEnvironment::SetUp();
    std::filesystem::create_directories(root.path() / "run");
    ::chmod((root.path() / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (root.path() / "run").c_str(), 1);
  }

  // A scenario with the tools' identity options, and `extra` options besides.
  std::u16string writeScenario(const std::string& relative, std::vector<vell::testsupport::Opt::Entry> extra = {}) {
    using vell::testsupport::Opt;
    std::vector<Opt::Entry> options = {
        {"Title", Opt::str(u"テストゲーム")},
        {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Maker")}, {"Application", Opt::str(u"Game")}})},
    };
    for (auto& e : extra) {
      std::erase_if(options, [&](const Opt::Entry& o) { return o.first == e.first; });
      options.push_back(std::move(e));
    }
    vell::testsupport::SecWriter w;
    w.charset(65001, 65001, 65001).options(Opt::map(std::move(options))).code(vell::testsupport::CodeBuilder().u8(26));
    std::filesystem::create_directories((root.path() / relative).parent_path());
    w.writeFile((root.path() / relative).string());
    return path(relative);
  }
  std::u16string path(const std::string& relative) const {
    return vell::platform::utf8ToUtf16((root.path() / relative).string());
  }
};

}  // namespace kivtools::testing
