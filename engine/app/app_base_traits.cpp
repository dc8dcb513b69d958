#include "engine/app/app_base_traits.h"

#include <algorithm>
#include <exception>

#include "engine/app/app_base.h"
#include "engine/app/app_settings.h"
#include "engine/app/audio_setting.h"
#include "engine/app/instance_command_receiver.h"
#include "engine/app/key_bindings.h"
#include "engine/app/save_header_choice.h"
#include "engine/app/user_setting.h"
#include "engine/app/virtual_font_setting.h"
#include "engine/events/exec_speed.h"
#include "engine/events/pause_state.h"
#include "engine/events/resource_commands.h"
#include "engine/events/resource_read_check_list.h"
#include "engine/layers/camera3d.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/image_layer_commands.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/layer_manager_commands.h"
#include "engine/layers/text_layer.h"
#include "engine/layers/virtual_font.h"
#include "engine/media/audio_commands.h"
#include "engine/media/audio_layer.h"
#include "engine/media/audio_manager.h"
#include "engine/media/audio_player_direct_sound.h"
#include "engine/script/calc_commands.h"
#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/random_generator.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/io/i18n.h"
#include "framework/io/user_data_folder.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_window.h"

namespace kiv {
namespace {

void notBuilt(int step, const char* what) {
  vell::core::logPrintf(4, u"Engine assembly step %d: %s: not built", step, what);
}

// ---- steps of the engine core

bool step2NativesAndPause(AppBaseTraits& r) {
  r.nativeFunctionManager = std::make_shared<NativeFunctionManager>();
  r.pauseState = std::make_shared<PauseState>();
  // Its constructor appends it to the game holders.
  r.scenarioPauseState = std::make_shared<ScenarioPauseState>(r.pauseState, r.registrations.gameHolders);
  r.scenarioPauseState->initNativeFunctions(*r.nativeFunctionManager);
  return true;
}

bool step3Variables(AppBaseTraits& r) {
  r.variableManager = std::make_shared<VariableManager>(*r.secReader);
  r.addGameHolder(&r.variableManager->gameContext());
  r.addSystemHolder(&r.variableManager->systemContext());
  return true;
}

bool step4Decoder(AppBaseTraits& r) {
  r.decoder = std::make_shared<Decoder>(r.variableManager.get(), r.nativeFunctionManager.get(), r.secReader.get());
  r.pauseState->addListener(r.decoder.get());
  r.addGameHolder(r.decoder.get());
  return true;
}

bool step5ReadMarks(AppBaseTraits& r) {
  r.resourceReadCheckList = std::make_shared<ResourceReadCheckList>(*r.secReader);
  r.addSystemHolder(r.resourceReadCheckList.get());
  r.secReader->setReadCheckList(r.resourceReadCheckList.get());
  return true;
}

bool step6DecoderCommands(AppBaseTraits& r) {
  r.decoderCmdExecutor = std::make_shared<DecoderCmdExecutor>();
  r.addExecutor(r.decoderCmdExecutor.get(), "DecoderCmdExecutor");
  return true;
}

bool step7Screen(AppBaseTraits& r) {
  readFullscreenModeSettings(r.secReader.get());
  if (auto window = r.getMainWindow())
    r.screen = std::make_shared<vell::screen2d::Screen2DByWindow>(window);
  else
    notBuilt(7, "Screen2DByWindow without a main window");
  return true;
}

bool step8Random(AppBaseTraits& r) {
  r.randomGenerator = std::make_shared<RandomGenerator>();
  r.randomGenerator->seed(5489);
  r.randomGenerator->seed(RandomGenerator::kGameSeed);
  r.addGameHolder(r.randomGenerator.get());
  return true;
}

bool step9Calc(AppBaseTraits& r) {
  r.calcCmdExecutor =
      std::make_shared<CalcCmdExecutor>(*r.variableManager, *r.randomGenerator, *r.nativeFunctionManager);
  r.calcCmdExecutor->initNativeFunction(*r.nativeFunctionManager);
  r.addExecutor(r.calcCmdExecutor.get(), "CalcCmdExecutor");
  return true;
}

bool step10Resources(AppBaseTraits& r) {
  r.resourceCmdExecutor = std::make_shared<ResourceCmdExecutor>(*r.resourceReadCheckList);
  r.addExecutor(r.resourceCmdExecutor.get(), "ResourceCmdExecutor");
  initResourceFunctions(*r.nativeFunctionManager, *r.resourceReadCheckList);
  return true;
}

bool step11ImageResources(AppBaseTraits& r) {
  r.imageResourceCmdExecutor = std::make_shared<ImageResourceCmdExecutor>(*r.secReader);
  r.addExecutor(r.imageResourceCmdExecutor.get(), "ImageResourceCmdExecutor");
  initImageResourceFunctions(*r.nativeFunctionManager, *r.secReader);
  return true;
}

bool step15SettingManager(AppBaseTraits& r) {
  r.userSettingManager = std::make_shared<UserSettingManager>();
  return true;
}

bool step17ScenarioSettings(AppBaseTraits& r) {
  for (auto& item : makeScenarioSettingItems(r.secReader.get())) r.userSettingManager->add(std::move(item));
  return true;
}

bool step18DisplaySettings(AppBaseTraits& r) {
  r.userSettingManager->add(std::make_shared<SettingItemNoChangeDisplayMode>());
  r.userSettingManager->add(std::make_shared<SettingItemFitScreenInFullscreenMode>(r.screen));
  r.userSettingManager->add(std::make_shared<SettingItemScreenMode>(r.getMainWindow()));
  r.userSettingManager->add(std::make_shared<SettingItemWindowResizable>(r.getMainWindow(), r.screen));
  return true;
}

bool step19GameController(AppBaseTraits& r) {
  r.userSettingManager->add(std::make_shared<SettingItemGameController>(r.getMainWindow()));
  return true;
}

bool step20MouseHiding(AppBaseTraits& r) {
  r.userSettingManager->add(std::make_shared<SettingItemMouseHiding>(r.getMainWindow()));
  return true;
}

bool step21ScreenSaver(AppBaseTraits& r) {
  r.userSettingManager->add(std::make_shared<SettingItemSuppressScreenSaver>(r.getMainWindow()));
  return true;
}

bool step22CheckPoints(AppBaseTraits& r) {
  // The bits live here until the check list (a holder of the system context) exists.
  r.checkBits = std::make_shared<CpmCheckBits>();
  notBuilt(22, "CpmCheckList");
  return true;
}

bool step23FastForward(AppBaseTraits& r) {
  r.execSpeed = std::make_shared<ExecSpeed>(r.checkBits.get());
  r.execSpeed->mode = ExecSpeed::kOff;
  r.execSpeed->speed = -1;
  r.execSpeed->enabled = true;
  notBuilt(23, "ExecSpeed as a game holder");
  return true;
}

bool step24FastForwardCommands(AppBaseTraits& r) {
  r.execSpeedCmdExecutor = std::make_shared<ExecSpeedCmdExecutor>(*r.execSpeed);
  r.addExecutor(r.execSpeedCmdExecutor.get(), "ExecSpeedCmdExecutor");
  initExecSpeedFunctions(*r.nativeFunctionManager, *r.execSpeed);
  return true;
}

bool step26FastForwardSettings(AppBaseTraits& r) {
  r.userSettingManager->add(std::make_shared<SettingItemFastForwardAlways>(r.execSpeed));
  r.userSettingManager->add(std::make_shared<SettingItemFastForwardAuto>(r.execSpeed));
  r.userSettingManager->add(std::make_shared<SettingItemFastForwardSpeed>(r.execSpeed));
  return true;
}

bool step27AudioPlayer(AppBaseTraits& r) {
  // Without a sound device the player still serves, silently.
  r.audioPlayer = std::make_shared<AudioPlayerDirectSound>(
      r.getMainWindow(), r.secReader->resolvePath(getSecOptionString(r.secReader.get(), "AudioPath", u"")));
  return true;
}

bool step28AudioManager(AppBaseTraits& r) {
  r.audioManager = std::make_shared<AudioManager>(*r.secReader);
  r.audioManager->setPlayer(r.audioPlayer);
  r.addGameHolder(r.audioManager.get());
  readAudioClassParents(r.secReader.get(), *r.audioManager);
  return true;
}

bool step29AudioCommands(AppBaseTraits& r) {
  r.audioCmdExecutor = std::make_shared<AudioCmdExecutor>(*r.audioManager, *r.execSpeed);
  r.addExecutor(r.audioCmdExecutor.get(), "AudioCmdExecutor");
  return true;
}

bool step30AudioClassSettings(AppBaseTraits& r) {
  addAudioClassSettings(r.secReader.get(), r.audioManager, *r.userSettingManager);
  initAudioFunctions(*r.nativeFunctionManager, *r.audioManager);
  return true;
}

bool step31MessageSpeed(AppBaseTraits& r) {
  r.messageSpeed = std::make_shared<std::int32_t>(100);
  r.userSettingManager->add(std::make_shared<SettingItemUserMessageSpeed>(r.messageSpeed));
  return true;
}

bool step32VirtualFonts(AppBaseTraits& r) {
  r.virtualFontNameTable = std::make_shared<VirtualFontNameTable>();
  addVirtualFontSettings(r.secReader.get(), r.virtualFontNameTable, *r.userSettingManager);
  return true;
}

// The screen's size, or the main window's client size the scenario asks for when there is no
// screen.
std::pair<std::int32_t, std::int32_t> screenSize(const AppBaseTraits& r) {
  if (r.screen) return {r.screen->getWidth(), r.screen->getHeight()};
  const SecOptionMapPtr main = r.secReader->getOptionMap("MainWindow");
  return {getMapOptionInt(main, "ClientWidth", 640), getMapOptionInt(main, "ClientHeight", 480)};
}

bool step33Cameras(AppBaseTraits& r) {
  const auto [width, height] = screenSize(r);
  r.camera3DManager = std::make_shared<Camera3DManager>(width, height);
  r.camera3DManager->clear();
  r.addGameHolder(r.camera3DManager.get());
  notBuilt(33, "Camera3DCmdExecutor");
  return true;
}

bool step34Layers(AppBaseTraits& r) {
  r.layerManager = std::make_shared<LayerManager>();
  r.addGameHolder(r.layerManager.get());
  r.layerManagerCmdExecutor = std::make_shared<LayerManagerCmdExecutor>(*r.layerManager, r.secReader.get());
  r.layerManagerCmdExecutor->initNativeFunction(*r.nativeFunctionManager);
  r.addExecutor(r.layerManagerCmdExecutor.get(), "LayerManagerCmdExecutor");
  return true;
}

// Stands in for the screen area (-1) and the graph area (-3) until they exist: a plain
// screen-sized component, so that scenario layers have their parents and are drawn.
std::shared_ptr<ManagedLayer> makePlaceholderArea(vell::imagecompo::Component& parent, std::int32_t z) {
  auto area = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  area->setRect(vell::Rect{0, 0, parent.getRect().width, parent.getRect().height});
  area->setZ(z);
  area->setVisible(true);
  parent.addChild(area.get());
  vell::imagecompo::Component* component = area.get();
  return std::make_shared<ManagedGlobalLayer>(component, std::make_shared<vell::imagecompo::ComponentRef>(std::move(area)));
}

bool step35ScreenTree(AppBaseTraits& r) {
  if (!r.screen) {
    notBuilt(35, "screen tree without a screen");
    return true;
  }
  notBuilt(35, "ImageEffector");
  if (!r.screenInputComponent) {
    r.screenInputComponent = vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(r.screen);
    r.screenInputComponent->setVisible(true);
    r.screenInputComponent->setFocusable(true);
  }
  if (!r.screenComponentFliper) {
    r.screenComponentFliper = std::make_shared<vell::imagecompo::ScreenComponentFliper>(r.screenInputComponent.get());
    if (r.application) r.application->getMainLoop().addTimeWaitObject(r.screenComponentFliper.get());
  }
  notBuilt(35, "ScreenArea and GraphArea (plain placeholders stand in as system layers -1 and -3)");
  auto screenArea = makePlaceholderArea(*r.screenInputComponent, 0);
  auto graphArea = makePlaceholderArea(*screenArea->getComponent(), 1000);
  r.registerSystemLayer(-1, std::move(screenArea));
  r.registerSystemLayer(-3, std::move(graphArea));
  return true;
}

bool step40ImageLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<ImageLayerType>(r.secReader.get(), r.camera3DManager.get()));
  r.imageLayerCmdExecutor = std::make_shared<ImageLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.imageLayerCmdExecutor.get(), "ImageLayerCmdExecutor");
  initImageFilterFunctions(*r.nativeFunctionManager, *r.layerManager, r.secReader.get());
  return true;
}

bool step41ColorLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<ColorLayerType>());
  notBuilt(41, "ColorLayerCmdExecutor");
  return true;
}

bool step43TextLayers(AppBaseTraits& r) {
  r.layerManager->registerType(
      std::make_shared<TextLayerType>(r.secReader.get(), r.camera3DManager.get(), r.virtualFontNameTable));
  notBuilt(43, "TextLayerCmdExecutor and the text layer functions");
  return true;
}

bool step50AudioLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<AudioLayerType>(r.audioManager.get()));
  r.audioLayerCmdExecutor = std::make_shared<AudioLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.audioLayerCmdExecutor.get(), "AudioLayerCmdExecutor");
  return true;
}

bool step65RichHeader(AppBaseTraits& r) {
  // The choice is the scenario's; the header provider comes with the save files.
  if (chooseRichFileHeader(r.secReader.get()).wanted) notBuilt(65, "ContextFileHeaderRich (rich save-file header)");
  return true;
}

bool step68ResumeSetting(AppBaseTraits& r) {
  r.resumeOnStartup = std::make_shared<SettingItemResumeOnStartup>();
  r.userSettingManager->add(r.resumeOnStartup);
  return true;
}

bool step84ExternalCommands(AppBaseTraits& r) {
  notBuilt(84, "AppExternalCommandReceiver (commands from other instances are logged)");
  const std::u16string id = makeGlobalAppId(r.secReader.get());
  if (id.empty() || !r.application) return true;
  r.instanceReceiver = std::make_shared<InstanceCommandReceiver>(r.getMainWindow());
  if (r.instanceReceiver->listen(id)) r.application->getMainLoop().addSignalWaitObject(r.instanceReceiver.get());
  return true;
}

bool step85Imports(AppBaseTraits& r) {
  const SecOptionTuplePtr imports = r.secReader->getOptionTuple("IMPORT_FUNS");
  // A missing function is reported by the binding; an entry that is no identifier at all is a
  // broken scenario, which would otherwise end the start-up without a word.
  if (imports) {
    for (const SecOptionPtr& e : imports->items) {
      if (!secOptionAs<SecOptionBinary>(e)) {
        vell::core::logPrintf(2, u"%s", vell::i18n::translate("Unsupported scenario file."));
        return false;
      }
    }
  }
  return r.nativeFunctionManager->bindImports(imports);
}

bool step88StoredSettings(AppBaseTraits& r) {
  r.userSettingManager->load(r.secReader.get());
  vell::wul::KeyCommandMap stored;
  readKeyBindings(r.secReader.get(), stored);
  if (!stored.getAllBindings().empty())
    stored.makeCurrent();
  else
    vell::wul::initCurrentKeyCommandMap();
  r.settingsLoaded = true;
  return true;
}

bool step89StartupComplete(AppBaseTraits& r) {
  r.startupComplete = true;
  return true;
}

bool step90InitializationComplete(AppBaseTraits& r) {
  r.initializationComplete = true;
  notBuilt(90, "user command key names and the main menu");
  return true;
}

}  // namespace

const std::vector<AssemblyStep>& AppBaseTraits::steps() {
  static const std::vector<AssemblyStep> table = {
      {1, "ContextManager", nullptr},
      {2, "NativeFunctionManager, PauseState, ScenarioPauseState", step2NativesAndPause},
      {3, "VariableManager", step3Variables},
      {4, "Decoder", step4Decoder},
      {5, "ResourceReadCheckList", step5ReadMarks},
      {6, "DecoderCmdExecutor", step6DecoderCommands},
      {7, "Screen2DByWindow", step7Screen},
      {8, "RandomGenerator", step8Random},
      {9, "CalcCmdExecutor", step9Calc},
      {10, "ResourceCmdExecutor", step10Resources},
      {11, "ImageResourceCmdExecutor", step11ImageResources},
      {12, "MessageHistoryBuffer, MessageHistoryCmdExecutor", nullptr},
      {13, "UserCmdManager", nullptr},
      {14, "UserCmdCmdExecutor", nullptr},
      {15, "UserSettingManager", step15SettingManager},
      {16, "UserSettingCmdExecutor", nullptr},
      {17, "SettingItemAny", step17ScenarioSettings},
      {18, "display settings", step18DisplaySettings},
      {19, "SettingItemGameController", step19GameController},
      {20, "SettingItemMouseHiding", step20MouseHiding},
      {21, "SettingItemSuppressScreenSaver", step21ScreenSaver},
      {22, "CpmCheckList", step22CheckPoints},
      {23, "ExecSpeed", step23FastForward},
      {24, "ExecSpeedCmdExecutor", step24FastForwardCommands},
      {25, "fast-forward user commands", nullptr},
      {26, "fast-forward settings", step26FastForwardSettings},
      {27, "AudioPlayer", step27AudioPlayer},
      {28, "AudioManager", step28AudioManager},
      {29, "AudioCmdExecutor", step29AudioCommands},
      {30, "audio class settings", step30AudioClassSettings},
      {31, "message speed", step31MessageSpeed},
      {32, "VirtualFontNameTable", step32VirtualFonts},
      {33, "Camera3DManager, Camera3DCmdExecutor", step33Cameras},
      {34, "LayerManager, LayerManagerCmdExecutor", step34Layers},
      {35, "screen tree", step35ScreenTree},
      {36, "ScreenCmdExecutor, GraphCmdExecutor", nullptr},
      {37, "SettingItemVisualEffect", nullptr},
      {38, "frame hiding", nullptr},
      {39, "UserLayerAttributeManager", nullptr},
      {40, "image layers", step40ImageLayers},
      {41, "color layers", step41ColorLayers},
      {42, "adjustment layers", nullptr},
      {43, "text layers", step43TextLayers},
      {44, "message area", nullptr},
      {45, "composite layers", nullptr},
      {46, "user command layers", nullptr},
      {47, "movie layers", nullptr},
      {48, "3D mesh layers", nullptr},
      {49, "3D camera layers", nullptr},
      {50, "audio layers", step50AudioLayers},
      {51, "dynamic layers", nullptr},
      {52, "layer cursors", nullptr},
      {53, "ClickCmdExecutor", nullptr},
      {54, "auto-click", nullptr},
      {55, "InputStringCmdExecutorWul", nullptr},
      {56, "WaitCmdExecutor", nullptr},
      {57, "timers", nullptr},
      {58, "events", nullptr},
      {59, "FunctionalEventHandlerManager", nullptr},
      {60, "layer events", nullptr},
      {61, "timer events", nullptr},
      {62, "summaries", nullptr},
      {63, "thumbnail summary", nullptr},
      {64, "text area summary", nullptr},
      {65, "rich save-file header", step65RichHeader},
      {66, "play time", nullptr},
      {67, "UserSaveLoadProxy, ContextCmdExecutor", nullptr},
      {68, "SettingItemResumeOnStartup", step68ResumeSetting},
      {69, "MessageBoxFactoryWul", nullptr},
      {70, "KeyCmdSender", nullptr},
      {71, "UserCmdMainMenuWul", nullptr},
      {72, "UserCmdSkipCommand", nullptr},
      {73, "UserCmdSkipFeed", nullptr},
      {74, "UserCmdExit", nullptr},
      {75, "UserCmdRestart", nullptr},
      {76, "UserCmdRewind", nullptr},
      {77, "save and load commands", nullptr},
      {78, "UserCmdConfigWul", nullptr},
      {79, "UserCmdMsgHistWul", nullptr},
      {80, "UserCmdReplayLastVoice", nullptr},
      {81, "WulVirtualFontMapper", nullptr},
      {82, "Stage", nullptr},
      {83, "LayerBmpCaptureCmdExecutor", nullptr},
      {84, "external commands", step84ExternalCommands},
      {85, "native imports", step85Imports},
      {86, "system context", nullptr},
      {87, "first save point", nullptr},
      {88, "stored settings and key bindings", step88StoredSettings},
      {89, "start-up complete", step89StartupComplete},
      {90, "initialization complete", step90InitializationComplete},
  };
  return table;
}

std::vector<int> AppBaseTraits::notBuiltSteps() {
  std::vector<int> out;
  for (const auto& s : steps())
    if (!s.run) out.push_back(s.number);
  return out;
}

AppBaseTraits::AppBaseTraits() = default;
AppBaseTraits::~AppBaseTraits() = default;

bool AppBaseTraits::init() {
  if (!secReader) return false;
  try {
    for (const AssemblyStep& s : steps()) {
      if (!s.run) {
        vell::core::logPrintf(4, u"Engine assembly step %d (%s): not built", s.number, s.name);
        continue;
      }
      if (!s.run(*this)) return false;
    }
  } catch (const std::exception& e) {
    // A constructor that throws (a reader meeting bad data) ends the start-up like a failed step.
    vell::core::logPrintf(2, vell::i18n::translate("The engine could not be started.\n%s"), e.what());
    return false;
  } catch (...) {
    vell::core::logPrintf(2, vell::i18n::translate("The engine could not be started.\n%s"), "");
    return false;
  }
  return true;
}

std::shared_ptr<vell::core::Window> AppBaseTraits::getMainWindow() const {
  return application ? application->getMainWindow() : nullptr;
}

std::u16string AppBaseTraits::resolveUserDataFolder(const std::u16string& manufacturer,
                                                    const std::u16string& applicationName,
                                                    const std::u16string& category, bool createMissing) const {
  std::int32_t type = getSecOptionInt(secReader.get(), "ContextDirTypeDefault", 2);
  if (type < 1 || type > 3) type = 2;
  vell::util::UserDataFolder folder(manufacturer, applicationName, category, type);
  folder.computeOnly = !createMissing;
  if (secReader) folder.programFolder = secReader->folder();
  std::u16string path = folder.getPath();
  if (path.empty()) return secReader ? secReader->folder() : std::u16string();
  if (path.back() != u'/') path += u'/';
  return path;
}

std::u16string AppBaseTraits::getUserDataFolder() const {
  const SecOptionMapPtr registry = secReader ? secReader->getOptionMap("Registry") : nullptr;
  return resolveUserDataFolder(getMapOptionString(registry, "Manufacturer", u""),
                               getMapOptionString(registry, "Application", u""),
                               getMapOptionString(registry, "Category", u""), true);
}

void AppBaseTraits::shutdown() {
  // The resume save, the save on exit and the system context save come with the context
  // manager; until then only the settings are written.
  if (settingsLoaded && secReader && userSettingManager) {
    userSettingManager->save(secReader.get());
    writeKeyBindings(secReader.get(), vell::wul::getKeyCommandMap());
  }
}

void AppBaseTraits::addGameHolder(ContextHolder* holder) { registrations.gameHolders.push_back(holder); }

void AppBaseTraits::addSystemHolder(ContextHolder* holder) { registrations.systemHolders.push_back(holder); }

bool AppBaseTraits::registerSystemLayer(std::int32_t id, std::shared_ptr<ManagedLayer> layer) {
  return layerManager && layerManager->registerLayer(id, true, std::move(layer));
}

void AppBaseTraits::addExecutor(CodeCmdExecutor* executor, const char* name) {
  decoder->addExecutor(executor);
  registrations.executorNames.emplace_back(name);
}

}  // namespace kiv
