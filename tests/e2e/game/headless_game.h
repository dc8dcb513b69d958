#pragma once
// A game played headless to compare its window with: the scene of the areas and image layers with
// the engine's message window, the click wait, the choice and their marks, as the game's assembly
// builds them, drawn at the window's size. The transitions are skipped ("VisualEffect" set to
// skip them) and the text is shown whole at once (speed 0): a skipped transition or reveal leaves
// the scene it ends on. Its saves go to a folder of its own. The engine windows over it (the main
// menu, the history) are drawn in the game's built-in style sheet.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/app_base.h"
#include "engine/events/click_wait.h"
#include "engine/events/select_wait.h"
#include "engine/events/user_cmd.h"
#include "engine/layers/virtual_font.h"
#include "engine/text/text_wait_mark.h"
#include "engine/windows/main_menu.h"
#include "engine/windows/main_menu_items.h"
#include "engine/windows/message_history_window.h"
#include "engine/windows/style_sheet_loader.h"
#include "framework/core/message.h"
#include "framework/io/i18n.h"
#include "framework/ui/style_sheet.h"
#include "tests/support/layer_scene.h"
#include "tests/support/message_area_scene.h"

namespace gamee2e {

// Runs what the windows posted.
inline void drain() {
  while (vell::core::MessagePump::getInstance().dispatchOne()) {
  }
}

class HeadlessGame {
 public:
  using Picture = std::shared_ptr<vell::image::ImageBRGB>;

  HeadlessGame(const std::filesystem::path& scenario, std::int32_t width, std::int32_t height)
      : played_(scenario, width, height), width_(width), height_(height) {
    layerstest::AreaScene& scene = played_.scene;
    if (!scene.run->ok()) return;
    if (scene.graphCommands) scene.graphCommands->effectsEnabled = false;
    *played_.messageSpeed = 0;
    // The text's virtual fonts in their default faces until one is chosen.
    kiv::readVirtualFontMappings(&scene.run->reader, *played_.fonts);
    scene.run->context->setContextFolder((saves_.path / "").u16string());
    marks_ = std::make_unique<kiv::TextWaitMarkManager>(&scene.run->reader, &scene.layers, played_.selector.get());
    click_ = std::make_unique<kiv::ClickCmdExecutor>(nullptr, &scene.run->execSpeed, marks_.get(), &scene.run->reader);
    select_ = std::make_unique<kiv::SelectCmdExecutor>(played_.selector.get(), &scene.layers, nullptr,
                                                       &scene.run->execSpeed, marks_.get(), &scene.run->reader,
                                                       scene.run->variables.get());
  }
  ~HeadlessGame() {
    vell::wul::getStyleSheet().clear();
    if (played_.scene.run && played_.scene.run->decoder) played_.scene.run->decoder->stop(0);
  }
  HeadlessGame(const HeadlessGame&) = delete;
  HeadlessGame& operator=(const HeadlessGame&) = delete;

  Picture render() const { return played_.scene.render(); }
  // The scene with each frame of the wait mark (the first, then the second), the mark back at its
  // first frame after; the scene alone while no mark shows.
  std::vector<Picture> renderFrames() const {
    if (marks_->marks().empty()) return {render()};
    std::vector<Picture> out;
    kiv::TextWaitMark& mark = *marks_->marks()[0];
    for (int f = 0; f < 2; ++f) {
      out.push_back(render());
      const std::int32_t from = mark.currentFrame();
      for (int i = 0; i < 100 && mark.currentFrame() == from; ++i) mark.run();
    }
    return out;
  }
  std::u16string text() const { return played_.area->getText(); }

  // The middle of a component, and where it stands, in the window.
  vell::Point centre(vell::imagecompo::Component& c) const {
    vell::Point p{c.getRect().width / 2, c.getRect().height / 2};
    played_.scene.root->convertPointFrom(&c, p);
    return p;
  }
  vell::Rect placed(vell::imagecompo::Component& c) const {
    vell::Point p{0, 0};
    played_.scene.root->convertPointFrom(&c, p);
    return vell::Rect(p.x, p.y, c.getRect().width, c.getRect().height);
  }

 protected:
  // The executors in place, the scenario starts.
  void begin() {
    vell::testsupport::ScenarioRunner& run = *played_.scene.run;
    run.decoder->addExecutor(click_.get());
    run.decoder->addExecutor(select_.get());
    run.start();
  }
  // Runs on until a click wait or the choice waits; false when the scenario ended or stopped on
  // its way.
  bool atWait() {
    vell::testsupport::ScenarioRunner& run = *played_.scene.run;
    for (int i = 0; i < 1'000'000; ++i) {
      const auto state = run.decoder->state();
      if (state == kiv::Decoder::kStopped) return false;
      if (state == kiv::Decoder::kExecuting &&
          ((run.decoder->currentCode() == 0x60 && click_->waitState() == kiv::ClickCmdExecutor::kWaiting) ||
           (run.decoder->currentCode() == 0x70 && select_->selectState() == kiv::SelectCmdExecutor::kChoosing)))
        return true;
      if (!run.pass()) return false;
    }
    return false;
  }
  // The built-in style sheet with the game's own texts (the history's caption, its buttons).
  static bool loadBuiltInStyle() {
    if (!kiv::loadStyleSheet(u"", nullptr)) return false;
    if (vell::i18n::loadCatalog(kiv::kApplicationName)) vell::i18n::selectDomain(kiv::kApplicationName);
    return true;
  }

  // The scenario's main menu over the scene, opened (not yet placed), its commands idle as the
  // game's are while it is open.
  class Idle final : public kiv::UserCmd {
   public:
    explicit Idle(const char16_t* name) : UserCmd(name) {}
    void execute() override { finish(1); }
  };
  struct MenuCommands {
    MenuCommands() {
      for (const char16_t* name : {u"Save", u"Load", u"MessageHistory"}) commands.add(std::make_shared<Idle>(name));
    }
    kiv::UserCmdManager commands;
    vell::core::MainLoop loop;
  };
  boost::intrusive_ptr<kiv::MainMenuWindowWul> makeMenu(MenuCommands& with) {
    const auto options = played_.scene.run->reader.getOptionMap("MainMenu");
    const auto items = options ? options->findAs<kiv::SecOptionTuple>("Items") : nullptr;
    return vell::imagecompo::makeComponent<kiv::MainMenuWindowWul>(
        played_.scene.root.get(), kiv::mainmenu::readItems(items, with.commands), with.commands, nullptr, &with.loop);
  }
  // The message history of the run over the scene, open.
  boost::intrusive_ptr<kiv::MessageHistoryWindowWul> openHistory() {
    auto history = vell::imagecompo::makeComponent<kiv::MessageHistoryWindowWul>(
        played_.scene.root.get(), played_.history.get(), false, played_.scene.run->context.get(), nullptr);
    history->open(true);
    drain();
    return history;
  }

  const layerstest::TempFolder saves_;
  texttest::MessageAreaScene played_;
  const std::int32_t width_, height_;
  std::unique_ptr<kiv::TextWaitMarkManager> marks_;
  std::unique_ptr<kiv::ClickCmdExecutor> click_;
  std::unique_ptr<kiv::SelectCmdExecutor> select_;
};

}  // namespace gamee2e
