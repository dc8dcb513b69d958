#include "engine/app/app_base.h"

#include "engine/app/app_base_traits.h"
#include "engine/app/app_settings.h"
#include "engine/app/instance_command_receiver.h"
#include "engine/app/scenario_check.h"
#include "engine/context/context_manager.h"
#include "engine/script/decoder.h"
#include "engine/script/sec_reader.h"
#include "engine/windows/style_sheet_loader.h"
#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/core/window_joy_to_key.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/core/window_mouse_hider.h"
#include "framework/core/window_screen_saver_suppressor.h"
#include "framework/io/i18n.h"
#include "framework/io/save_folder_restore.h"
#include "framework/screen/screen_component.h"
#include "framework/ui/key_command_map.h"

namespace kiv {
namespace {

const std::u16string& appName() {
  static const std::u16string n(kApplicationName, kApplicationName + sizeof(kApplicationName) - 1);
  return n;
}

}  // namespace

std::shared_ptr<vell::core::Window> createMainWindow(const SecReader* reader) {
  auto window = std::make_shared<vell::core::Window>();
  window->setTitle(getSecOptionString(reader, "Title", u""));
  window->setIcon(u"ID_ICON_APP");
  const SecOptionMapPtr main = reader ? reader->getOptionMap("MainWindow") : nullptr;
  const std::int32_t baseWidth = getMapOptionInt(main, "ClientWidth", 640);
  const std::int32_t baseHeight = getMapOptionInt(main, "ClientHeight", 480);
  window->setBaseClientSize(baseWidth, baseHeight);
  window->setStyleFixed();
  window->setWhiteBackground();
  std::int32_t width = baseWidth, height = baseHeight;
  const StoredClientSize stored = readWindowClientSize(reader);
  if (stored.valid) {
    width = stored.width;
    height = stored.height;
    window->setClientSize(width, height);
  }
  const StoredWindowPosition pos = readWindowPosition(reader, width, height);
  if (pos.valid)
    window->setPosition(pos.x, pos.y);
  else
    window->setDefaultPosition();
  if (readWindowMaximized(reader)) window->setShowMaximized();
  window->setClassName(makeGlobalAppId(reader));
  if (!window->create()) return nullptr;
  window->setProperty("WindowMouse", std::make_shared<vell::core::WindowMouse>(*window));
  window->setProperty("WindowKeyboard", std::make_shared<vell::core::WindowKeyboard>(*window));
  window->setProperty("WindowJoyToKey", std::make_shared<vell::core::WindowJoyToKey>(*window));
  window->setProperty("WindowMouseHider", std::make_shared<vell::core::WindowMouseHider>(*window));
  window->setProperty("WindowScreenSaverSuppressor", std::make_shared<vell::core::WindowScreenSaverSuppressor>(*window));
  return window;
}

AppBase::AppBase(const std::u16string& name) : App(name), traits_(std::make_unique<AppBaseTraits>()) {}

AppBase::~AppBase() { destroy(); }

bool AppBase::initialize() {
  const bool ok = startUp();
  // A hand-off is a normal end; every other false start-up has reported its reason.
  startupFailed_ = !ok && !handedOff_;
  return ok;
}

bool AppBase::startUp() {
  if (vell::i18n::loadCatalog(kApplicationName)) vell::i18n::selectDomain(kApplicationName);
  commandLine_.scenarioPath = getDefaultScenarioPath();
  parseCommandLine();

  AppBaseTraits& r = *traits_;
  if (!openAndCheckScenario(r, commandLine_.scenarioPath, appName(), kCompatibleVersion, kExtensionVersion))
    return false;

  vell::core::openUserLog(r.getUserDataFolder() + u"user.log");
  commandLine_.applyPendingLogLevels();

  const std::u16string id = makeGlobalAppId(r.secReader.get());
  if (!id.empty() && getPlatform() && !getPlatform()->acquireSingleInstance(id)) {
    handOffToRunningInstance(id);
    handedOff_ = true;
    return false;
  }
  // Before anything reads the save folder: what an interrupted restore of the save-data tool
  // (which holds this same lock while it works) moved aside is put back.
  vell::io::recoverInterruptedRestores(r.getUserDataFolder(), r.getSaveFileExtension());

  auto window = createMainWindow(r.secReader.get());
  if (!window) {
    vell::core::logPrintf(2, vell::i18n::translate("Cannot create the main window."));
    return false;
  }
  setMainWindow(window);

  // Unstyled windows still work, so the game goes on whatever this says.
  loadStyleSheet(commandLine_.styleSheetPath, r.secReader);

  r.application = this;
  if (!r.init()) return false;

  r.decoder->addListener(this);
  if (r.decoder->state() != Decoder::kStopped) return false;
  r.decoder->start();

  if (r.loadResume()) return true;
  const std::u16string saved = loadContextFromArgs();
  if (saved.empty()) return true;
  // A refused file leaves the game at its start; one that failed part-way is started over.
  // Either way the player is told, not left to find the game at its beginning.
  const ContextManager::LoadResult result = r.contextManager->load(saved);
  r.tellLoadFailure(result);
  if (result != ContextManager::LoadResult::kBroken) return true;
  return r.contextManager->clearAll();
}

void AppBase::parseCommandLine() {
  std::vector<std::u16string> args;
  if (auto* platform = getPlatform())
    for (int i = 0; i < platform->getArgumentCount(); ++i) args.push_back(platform->getArgument(i));
  commandLine_.parse(args);
}

std::u16string AppBase::loadContextFromArgs() {
  return kiv::loadContextFromArgs(traits_->secReader.get(), commandLine_.fileArguments);
}

void AppBase::handOffToRunningInstance(const std::u16string& globalAppId) {
  // The save file as this application finds it, so a title's choice reaches the running one.
  sendCommandLineToRunningInstance(globalAppId, commandLine_, loadContextFromArgs());
}

void AppBase::onExit() { saveWindowPlacement(traits_->secReader.get(), getMainWindow().get()); }

void AppBase::onDecoderStopped(Decoder&, std::int32_t reason) {
  // Reason 0: a command failed; say so before the window closes.
  if (reason == 0) vell::core::logPrintf(3, vell::i18n::translate("The scenario stopped because of an error."));
  if (auto window = getMainWindow()) window->destroy();
}

void AppBase::destroy() {
  if (!traits_) return;
  if (traits_->decoder) traits_->decoder->removeListener(this);
  if (traits_->instanceReceiver) getMainLoop().removeSignalWaitObject(traits_->instanceReceiver.get());
  getMainLoop().removeTimeWaitObject(traits_->screenComponentFliper.get());
  traits_->shutdown();
  traits_.reset();
}

}  // namespace kiv
