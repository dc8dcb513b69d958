/*
 * Builds the engine by running a table of numbered step functions over one record, AppBaseTraits:
 * a step takes what earlier steps left there, makes its objects and stores them. The steps also
 * register context holders with the ContextManager, executors with the Decoder, and native
 * functions, user commands and setting items with their managers, so the table's order decides
 * what exists when. init() runs the table and stops at the first false or exception. The late
 * steps load stored data and set flags, from which shutdown() decides whether to write the resume
 * file, exit save, settings and system context.
 */
#include "engine/app/app_base_traits.h"

#include <algorithm>
#include <exception>

#include "engine/app/app_base.h"
#include "engine/app/app_settings.h"
#include "engine/app/audio_setting.h"
#include "engine/app/command_line.h"
#include "engine/app/instance_command_receiver.h"
#include "engine/app/key_bindings.h"
#include "engine/app/play_mode_user_cmds.h"
#include "engine/app/user_layer_attributes.h"
#include "engine/app/user_setting.h"
#include "engine/app/virtual_font_setting.h"
#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/context/save_header_choice.h"
#include "engine/context/summary.h"
#include "engine/context/use_time.h"
#include "engine/events/auto_click.h"
#include "engine/events/click_wait.h"
#include "engine/events/cpm_check_list.h"
#include "engine/events/event_manager.h"
#include "engine/events/exec_speed.h"
#include "engine/events/key_cmd_sender.h"
#include "engine/events/fast_forward_user_cmd.h"
#include "engine/events/functional_event_handler.h"
#include "engine/events/layer_events.h"
#include "engine/events/layer_functional_handlers.h"
#include "engine/events/pause_state.h"
#include "engine/events/play_mode_user_cmds.h"
#include "engine/events/resource_commands.h"
#include "engine/events/resource_read_check_list.h"
#include "engine/events/select_wait.h"
#include "engine/events/timed_wait.h"
#include "engine/events/timer.h"
#include "engine/events/timer_events.h"
#include "engine/events/timer_functional_handler.h"
#include "engine/events/user_cmd.h"
#include "engine/events/user_cmd_commands.h"
#include "engine/layers/camera3d.h"
#include "engine/layers/color_composite_commands.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/composite_layer.h"
#include "engine/layers/frame_hider.h"
#include "engine/layers/graph_area.h"
#include "engine/layers/image_effector.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/image_layer_commands.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/layer_manager_commands.h"
#include "engine/layers/screen_area.h"
#include "engine/layers/text_layer.h"
#include "engine/layers/text_layer_commands.h"
#include "engine/layers/virtual_font.h"
#include "engine/media/audio_commands.h"
#include "engine/media/audio_layer.h"
#include "engine/media/audio_manager.h"
#include "engine/media/audio_player_direct_sound.h"
#include "engine/media/movie_layer.h"
#include "engine/scene/stage.h"
#include "engine/scene/stage_commands.h"
#include "engine/scene/adjustment_layer.h"
#include "engine/scene/camera3d_layer.h"
#include "engine/scene/dynamic_layer_commands.h"
#include "engine/scene/dynamic_layer_controller.h"
#include "engine/scene/layer_cursor.h"
#include "engine/scene/mesh3d_layer.h"
#include "engine/scene/user_cmd_layer.h"
#include "engine/script/calc_commands.h"
#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/random_generator.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "engine/text/message_history.h"
#include "engine/windows/input_string.h"
#include "engine/windows/layer_bmp_capture.h"
#include "engine/windows/main_menu.h"
#include "engine/windows/main_menu_items.h"
#include "engine/windows/config_window.h"
#include "engine/windows/user_setting_commands.h"
#include "engine/text/text_area_commands.h"
#include "engine/text/text_area_functions.h"
#include "engine/text/text_wait_mark.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "engine/windows/message_box.h"
#include "engine/windows/message_history_window.h"
#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/io/i18n.h"
#include "framework/io/path.h"
#include "framework/io/user_data_folder.h"
#include "framework/platform/file.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_window.h"
#include "framework/ui/style_sheet.h"

namespace kiv {
namespace {

// For a step that leaves something out but lets the start-up go on: its callers still return true.
// The step number is passed by hand and has to agree with the table in steps().
void notBuilt(int step, const char* what) {
  vell::core::logPrintf(4, u"Engine assembly step %d: %s: not built", step, what);
}

// The names the save files carry: "ContextTitle" (default "Title") and "ContextVersion".
std::u16string contextTitle(const SecReader* reader) {
  return getSecOptionString(reader, "ContextTitle", getSecOptionString(reader, "Title", u""));
}
std::u16string contextVersion(const SecReader* reader) { return getSecOptionString(reader, "ContextVersion", u""); }

// Title "Foo" and version "2" give "KIV5 SYSTEM CONTEXT FILE:Foo:2". Step 86 builds the text for
// this game's own file and for the files of other sources alike, so the form must stay the same
// for both.
std::u16string systemHeaderText(const std::u16string& title, const std::u16string& version) {
  return u"KIV5 SYSTEM CONTEXT FILE:" + title + u":" + version;
}

// ---- steps of the engine core

bool step1ContextManager(AppBaseTraits& r) {
  const SecReader* reader = r.secReader.get();
  auto manager = std::make_shared<ContextManager>();
  manager->setContextFolder(r.getUserDataFolder());
  // Three choices in turn: "GameContextVersion", then "ContextVersion", then empty. Step 86 does
  // the same with "SystemContextVersion", so a scenario can raise the version of game saves and
  // that of the system file separately.
  const std::u16string gameVersion = getSecOptionString(reader, "GameContextVersion", contextVersion(reader));
  // Keeps the low byte of the option, so 300 becomes 44 and -1 becomes 255.
  manager->setContextKey(static_cast<std::uint8_t>(getSecOptionInt(reader, "ContextKey", 0) & 0xFF));
  manager->setGameHeaderText(u"KIV5 GAME CONTEXT FILE:" + contextTitle(reader) + u":" + gameVersion);
  manager->setFileExtension(r.getSaveFileExtension());
  manager->setSlotPrefix(getSecOptionString(reader, "ContextFileNamePrefixSlot", u"slot"));
  manager->setQuickPrefix(getSecOptionString(reader, "ContextFileNamePrefixQuick", u"quick"));
  manager->setQuickFileCount(getSecOptionInt(reader, "ContextMaxRecentFilesQuick", 10));
  manager->setSaveQueueInFiles(getSecOptionInt(reader, "SaveGameContextQueue", 0) != 0);
  // Stored before any other step runs, because addGameHolder and addSystemHolder use
  // contextManager without testing it.
  r.contextManager = std::move(manager);
  return true;
}

bool step2NativesAndPause(AppBaseTraits& r) {
  r.nativeFunctionManager = std::make_shared<NativeFunctionManager>();
  r.pauseState = std::make_shared<PauseState>();
  // Its constructor appends it to the list it is given.
  ContextHolderList appended;
  r.scenarioPauseState = std::make_shared<ScenarioPauseState>(r.pauseState, appended);
  // The constructor filled a local list and not the manager's, so what it appended is handed on
  // here; otherwise the scenario's pause state would be missing from the game holders.
  for (ContextHolder* holder : appended) r.addGameHolder(holder);
  r.scenarioPauseState->initNativeFunctions(*r.nativeFunctionManager);
  return true;
}

bool step3Variables(AppBaseTraits& r) {
  r.variableManager = std::make_shared<VariableManager>(*r.secReader);
  // The variables are split in two: one holder goes with each game's data, the other with the
  // system context that is shared between games and loaded at step 86.
  r.addGameHolder(&r.variableManager->gameContext());
  r.addSystemHolder(&r.variableManager->systemContext());
  return true;
}

bool step4Decoder(AppBaseTraits& r) {
  // The Decoder gets plain pointers to the variable manager, the native function manager and the
  // reader, so steps 2 and 3 must have run and the record must keep those objects while the
  // Decoder is in use.
  r.decoder = std::make_shared<Decoder>(r.variableManager.get(), r.nativeFunctionManager.get(), r.secReader.get());
  // PauseState was made at step 2, before there was a Decoder, so the Decoder is joined to it
  // here. The timers follow in the same way at step 57.
  r.pauseState->addListener(r.decoder.get());
  r.addGameHolder(r.decoder.get());
  return true;
}

bool step5ReadMarks(AppBaseTraits& r) {
  r.resourceReadCheckList = std::make_shared<ResourceReadCheckList>(*r.secReader);
  r.addSystemHolder(r.resourceReadCheckList.get());
  // The reader exists before the assembly and is given its check list afterwards, by plain
  // pointer; the record owns the list.
  r.secReader->setReadCheckList(r.resourceReadCheckList.get());
  return true;
}

bool step6DecoderCommands(AppBaseTraits& r) {
  r.decoderCmdExecutor = std::make_shared<DecoderCmdExecutor>();
  // The first executor to be registered. addExecutor uses the Decoder without a test, so steps
  // that call it have to come after step 4.
  r.addExecutor(r.decoderCmdExecutor.get(), "DecoderCmdExecutor");
  return true;
}

bool step7Screen(AppBaseTraits& r) {
  readFullscreenModeSettings(r.secReader.get());
  // Without a main window r.screen stays null and the assembly goes on. Step 33 then takes its
  // size from the scenario, and step 35 builds no screen tree.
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
  // References to the variables, the random generator and the native functions are passed, so
  // steps 2, 3 and 8 have to come first.
  r.calcCmdExecutor =
      std::make_shared<CalcCmdExecutor>(*r.variableManager, *r.randomGenerator, *r.nativeFunctionManager);
  r.calcCmdExecutor->initNativeFunction(*r.nativeFunctionManager);
  r.addExecutor(r.calcCmdExecutor.get(), "CalcCmdExecutor");
  return true;
}

bool step10Resources(AppBaseTraits& r) {
  r.resourceCmdExecutor = std::make_shared<ResourceCmdExecutor>(*r.resourceReadCheckList);
  r.addExecutor(r.resourceCmdExecutor.get(), "ResourceCmdExecutor");
  // The executor above and these functions work on the one check list of step 5, so script
  // commands and native functions see the same read marks.
  initResourceFunctions(*r.nativeFunctionManager, *r.resourceReadCheckList);
  return true;
}

bool step11ImageResources(AppBaseTraits& r) {
  r.imageResourceCmdExecutor = std::make_shared<ImageResourceCmdExecutor>(*r.secReader);
  r.addExecutor(r.imageResourceCmdExecutor.get(), "ImageResourceCmdExecutor");
  initImageResourceFunctions(*r.nativeFunctionManager, *r.secReader);
  return true;
}

bool step12MessageHistory(AppBaseTraits& r) {
  r.messageHistoryBuffer = std::make_shared<MessageHistoryBuffer>(MessageHistoryBuffer::kDefaultCapacity);
  r.addGameHolder(r.messageHistoryBuffer.get());
  // Load points are stamped with the newest save point's serial.
  r.messageHistoryCmdExecutor = std::make_shared<MessageHistoryCmdExecutor>(
      *r.messageHistoryBuffer, [manager = std::weak_ptr<ContextManager>(r.contextManager)] {
        // The manager is held weakly, so the message history does not keep it alive; once it is
        // gone the serial is 0.
        const auto m = manager.lock();
        return m ? m->getSerial() : 0u;
      });
  r.addExecutor(r.messageHistoryCmdExecutor.get(), "MessageHistoryCmdExecutor");
  initMessageHistoryFunctions(*r.nativeFunctionManager, *r.messageHistoryBuffer, r.secReader.get());
  return true;
}

bool step13UserCommands(AppBaseTraits& r) {
  // Kept empty here. Steps 25 to 79 add the commands, and step 90 reads the manager once they are
  // in.
  r.userCmdManager = std::make_shared<UserCmdManager>();
  return true;
}

bool step15SettingManager(AppBaseTraits& r) {
  // Starts without items. Later steps add them, and step 88 loads their stored values in one go,
  // so an item has to be added before step 88 to be in the manager when that happens.
  r.userSettingManager = std::make_shared<UserSettingManager>();
  return true;
}

bool step16UserSettingCommands(AppBaseTraits& r) {
  // The executor and the functions below get the manager while it is still empty. They share the
  // object itself, so items added from step 17 on are within their reach.
  r.userSettingCmdExecutor = std::make_shared<UserSettingCmdExecutor>(r.userSettingManager, r.variableManager.get());
  r.addExecutor(r.userSettingCmdExecutor.get(), "UserSettingCmdExecutor");
  initUserSettingFunctions(*r.nativeFunctionManager, r.userSettingManager, r.variableManager.get());
  return true;
}

bool step17ScenarioSettings(AppBaseTraits& r) {
  // The items are moved out of the returned list, which lives until the loop ends, so the manager
  // becomes their holder without extra copies of the pointers.
  for (auto& item : makeScenarioSettingItems(r.secReader.get())) r.userSettingManager->add(std::move(item));
  return true;
}

bool step18DisplaySettings(AppBaseTraits& r) {
  r.userSettingManager->add(std::make_shared<SettingItemNoChangeDisplayMode>());
  r.userSettingManager->add(std::make_shared<SettingItemFitScreenInFullscreenMode>(r.screen));
  // getMainWindow() gives null when there is no application, and r.screen is null without a
  // window, so these items can be built with null pointers.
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

bool step14UserCommandCommands(AppBaseTraits& r) {
  // Stands after step 21 in the file but runs as number 14, since the table sets the order. It
  // needs the UserCmdManager of step 13.
  r.userCmdCmdExecutor =
      std::make_shared<UserCmdCmdExecutor>(*r.nativeFunctionManager, r.secReader.get(), r.userCmdManager);
  r.addExecutor(r.userCmdCmdExecutor.get(), "UserCmdCmdExecutor");
  r.addGameHolder(r.userCmdCmdExecutor.get());
  return true;
}

bool step22CheckPoints(AppBaseTraits& r) {
  // Registered as a system holder, so the check list belongs to the system context and not to a
  // single game. Step 23 hands it on to ExecSpeed.
  r.cpmCheckList = std::make_shared<CpmCheckList>(r.secReader.get());
  r.addSystemHolder(r.cpmCheckList.get());
  return true;
}

bool step23FastForward(AppBaseTraits& r) {
  r.execSpeed = std::make_shared<ExecSpeed>(r.cpmCheckList.get());
  // The state a game begins with: mode off, speed -1, fast-forward enabled. The object is a game
  // holder too, so it takes part in what the ContextManager saves and loads.
  r.execSpeed->mode = ExecSpeed::kOff;
  r.execSpeed->speed = -1;
  r.execSpeed->enabled = true;
  r.addGameHolder(r.execSpeed.get());
  return true;
}

bool step24FastForwardCommands(AppBaseTraits& r) {
  r.execSpeedCmdExecutor = std::make_shared<ExecSpeedCmdExecutor>(*r.execSpeed);
  r.addExecutor(r.execSpeedCmdExecutor.get(), "ExecSpeedCmdExecutor");
  initExecSpeedFunctions(*r.nativeFunctionManager, *r.execSpeed);
  return true;
}

bool step25FastForwardCommands(AppBaseTraits& r) {
  const std::shared_ptr<ExecSpeed>& speed = r.execSpeed;
  Decoder* decoder = r.decoder.get();
  // Two entries are the same class under different names: FastForwardOff with 0 and false,
  // FastForwardOffExclusive with 1 and true. Step 54 sets up its auto-click commands by the same
  // scheme.
  const std::shared_ptr<UserCmd> commands[] = {
      std::make_shared<UserCmdFastForwardOn>(decoder, speed),
      std::make_shared<UserCmdFastForwardOnForced>(decoder, speed),
      std::make_shared<UserCmdFastForwardOnFastest>(decoder, speed),
      std::make_shared<UserCmdFastForwardOff>(speed, u"FastForwardOff", 0, false),
      std::make_shared<UserCmdFastForwardOff>(speed, u"FastForwardOffExclusive", 1, true),
      std::make_shared<UserCmdFastForwardToggle>(decoder, speed),
  };
  for (const auto& c : commands) r.userCmdManager->add(c);
  return true;
}

bool step26FastForwardSettings(AppBaseTraits& r) {
  // The three items share the ExecSpeed that the executor of step 24 and the commands of step 25
  // use, so the settings window, scripts and user commands act on one state.
  r.userSettingManager->add(std::make_shared<SettingItemFastForwardAlways>(r.execSpeed));
  r.userSettingManager->add(std::make_shared<SettingItemFastForwardAuto>(r.execSpeed));
  r.userSettingManager->add(std::make_shared<SettingItemFastForwardSpeed>(r.execSpeed));
  return true;
}

// Makes the player alone. Step 28 gives it to the AudioManager, and step 47 asks it for its device
// for the movie layers, so it has to come before both.
bool step27AudioPlayer(AppBaseTraits& r) {
  // Without a sound device the player still serves, silently.
  r.audioPlayer = std::make_shared<AudioPlayerDirectSound>(
      r.getMainWindow(), r.secReader->resolvePath(getSecOptionString(r.secReader.get(), "AudioPath", u"")));
  return true;
}

bool step28AudioManager(AppBaseTraits& r) {
  r.audioManager = std::make_shared<AudioManager>(*r.secReader);
  // The manager gets its player before it becomes a game holder and before the class parents are
  // read, so it is fully set up when step 29 passes it to the commands.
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
  // Needs the AudioManager of step 28 and the UserSettingManager of step 15, and passes shared
  // ownership of the former, so the audio class settings may keep the manager.
  addAudioClassSettings(r.secReader.get(), r.audioManager, *r.userSettingManager);
  initAudioFunctions(*r.nativeFunctionManager, *r.audioManager);
  return true;
}

bool step31MessageSpeed(AppBaseTraits& r) {
  // A shared integer and not a plain member: the setting item and, at step 44, the text area type
  // and the message area get the same pointer, so a new speed reaches them without a notice. It
  // starts at 100.
  r.messageSpeed = std::make_shared<std::int32_t>(100);
  r.userSettingManager->add(std::make_shared<SettingItemUserMessageSpeed>(r.messageSpeed));
  return true;
}

bool step32VirtualFonts(AppBaseTraits& r) {
  // One table for the whole engine. The settings added here, the text layers (43), the message
  // area (44), the configuration window (78) and the mapper for the engine's windows (81) are
  // given this same object.
  r.virtualFontNameTable = std::make_shared<VirtualFontNameTable>();
  addVirtualFontSettings(r.secReader.get(), r.virtualFontNameTable, *r.userSettingManager);
  return true;
}

// The screen's size, or the main window's client size the scenario asks for when there is no
// screen.
std::pair<std::int32_t, std::int32_t> screenSize(const AppBaseTraits& r) {
  // With a screen its own size counts, which need not be what the scenario asks for. The fallback
  // uses the same 640 by 480 defaults as createMainWindow, and the option map may be null, as it
  // may be there.
  if (r.screen) return {r.screen->getWidth(), r.screen->getHeight()};
  const SecOptionMapPtr main = r.secReader->getOptionMap("MainWindow");
  return {getMapOptionInt(main, "ClientWidth", 640), getMapOptionInt(main, "ClientHeight", 480)};
}

bool step33Cameras(AppBaseTraits& r) {
  const auto [width, height] = screenSize(r);
  // The size is taken once, at the start, and the manager is cleared before it is registered as a
  // game holder.
  r.camera3DManager = std::make_shared<Camera3DManager>(width, height);
  r.camera3DManager->clear();
  r.addGameHolder(r.camera3DManager.get());
  r.camera3DCmdExecutor = std::make_shared<Camera3DCmdExecutor>(*r.camera3DManager);
  r.addExecutor(r.camera3DCmdExecutor.get(), "Camera3DCmdExecutor");
  return true;
}

bool step34Layers(AppBaseTraits& r) {
  // Must exist before step 40, where the layer types begin to register with it, and before step
  // 35, which registers the screen's own layers under fixed ids.
  r.layerManager = std::make_shared<LayerManager>();
  r.addGameHolder(r.layerManager.get());
  r.layerManagerCmdExecutor = std::make_shared<LayerManagerCmdExecutor>(*r.layerManager, r.secReader.get());
  r.layerManagerCmdExecutor->initNativeFunction(*r.nativeFunctionManager);
  r.addExecutor(r.layerManagerCmdExecutor.get(), "LayerManagerCmdExecutor");
  return true;
}

bool step35ScreenTree(AppBaseTraits& r) {
  // Returning here leaves screenInputComponent, screenArea and graphArea null. Later steps test
  // them: 36, 44, 63, 69, 70, 71, 78 and 79 leave out the screen part or the whole object.
  if (!r.screen) {
    notBuilt(35, "screen tree without a screen");
    return true;
  }
  // This part and the ones below are made when the record does not hold them yet, so components
  // that were put there beforehand are kept.
  if (!r.imageEffector) r.imageEffector = std::make_shared<ImageEffector>(r.screen->getWidth(), r.screen->getHeight());
  if (!r.screenInputComponent) {
    r.screenInputComponent = vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(r.screen);
    r.screenInputComponent->setVisible(true);
    r.screenInputComponent->setFocusable(true);
  }
  if (!r.screenComponentFliper) {
    r.screenComponentFliper = std::make_shared<vell::imagecompo::ScreenComponentFliper>(r.screenInputComponent.get());
    // The main loop gets a plain pointer, so AppBase::destroy takes the object out of the loop
    // before the record is released. Without an application there is no loop to join.
    if (r.application) r.application->getMainLoop().addTimeWaitObject(r.screenComponentFliper.get());
  }
  if (!r.screenArea) {
    // Held by the record; the tree and the layer wrapper hold references of their own.
    auto area = vell::imagecompo::makeComponent<ScreenArea>(r.imageEffector.get());
    // Components count their own references, so a shared_ptr must not delete one. The deleter
    // holds a component reference and drops it when the last shared_ptr goes; the area itself
    // lives on while the tree still refers to it.
    r.screenArea = std::shared_ptr<ScreenArea>(area.get(), [keep = area](ScreenArea*) mutable { keep.reset(); });
    const vell::Rect& rect = r.screenArea->getRect();
    // Keeps the position the area came with and changes its size alone, to that of the screen.
    r.screenArea->setRect(vell::Rect(rect.x, rect.y, r.screen->getWidth(), r.screen->getHeight()));
    r.screenArea->setVisible(true);
    r.screenInputComponent->addChild(r.screenArea.get());
    r.addGameHolder(r.screenArea.get());
  }
  if (!r.graphArea) {
    auto area = vell::imagecompo::makeComponent<GraphArea>(r.secReader.get(), r.imageEffector.get());
    r.graphArea = std::shared_ptr<GraphArea>(area.get(), [keep = area](GraphArea*) mutable { keep.reset(); });
    // The message area joins the same parent with Z 0 at step 44, so the two are 1000 apart and
    // other values fit between them.
    r.graphArea->setZ(1000);
    r.graphArea->setVisible(true);
    r.screenArea->addChild(r.graphArea.get());
    r.addGameHolder(r.graphArea.get());
  }
  // Asked for after the area has joined the visible, focusable input component, since focus is a
  // matter of the tree it belongs to.
  r.screenArea->requestFocus();
  vell::imagecompo::Component* screenArea = r.screenArea.get();
  // Negative ids mark the engine's own layers: -1 the screen area, -2 the message area (step 44),
  // -3 the graph area. Step 55 looks up -1 and step 44 selects -2, so the numbers have to stay in
  // agreement. The screen area goes in through a wrapper, while the graph area is registered as it
  // is.
  r.registerSystemLayer(-1, std::make_shared<ManagedGlobalLayer>(screenArea, r.screenArea));
  r.registerSystemLayer(-3, r.graphArea);
  return true;
}

bool step36ScreenCommands(AppBaseTraits& r) {
  // One test covers both areas, because step 35 makes the two together or returns before either.
  if (!r.screenArea) {
    notBuilt(36, "ScreenCmdExecutor and GraphCmdExecutor without a screen");
    return true;
  }
  r.screenCmdExecutor = std::make_shared<ScreenCmdExecutor>(*r.screenArea, *r.execSpeed);
  r.addExecutor(r.screenCmdExecutor.get(), "ScreenCmdExecutor");
  r.graphCmdExecutor =
      std::make_shared<GraphCmdExecutor>(*r.graphArea, *r.execSpeed, r.secReader.get(), *r.layerManager);
  r.addExecutor(r.graphCmdExecutor.get(), "GraphCmdExecutor");
  r.addGameHolder(r.graphCmdExecutor.get());
  return true;
}

bool step37VisualEffect(AppBaseTraits& r) {
  // The setting acts on the graph commands, so without a screen, and so without graphCmdExecutor,
  // the player is not offered it.
  if (r.graphCmdExecutor) r.userSettingManager->add(std::make_shared<SettingItemVisualEffect>(r.graphCmdExecutor));
  return true;
}

bool step38FrameHiding(AppBaseTraits& r) {
  const bool messageVisible = getSecOptionInt(r.secReader.get(), "FrameHiderMessageVisible", 1) != 0;
  r.frameHider = std::make_shared<KivFrameHider>();
  // One command object goes to two places: the user command manager, for the player, and the
  // executor below, for scripts. Both therefore act on the same object.
  auto hideFrames = std::make_shared<UserCmdHideFrames>(messageVisible, r.frameHider.get(),
                                                        r.screenInputComponent.get(), r.pauseState);
  r.userCmdManager->add(hideFrames);
  r.frameHiderCmdExecutor = std::make_shared<FrameHiderCmdExecutor>(*r.frameHider, hideFrames, *r.execSpeed,
                                                                    *r.layerManager, *r.nativeFunctionManager);
  r.addExecutor(r.frameHiderCmdExecutor.get(), "FrameHiderCmdExecutor");
  r.addGameHolder(r.frameHiderCmdExecutor.get());
  return true;
}

bool step39UserLayerAttributes(AppBaseTraits& r) {
  // Takes the layers and the settings by reference, which is why it waits until both managers
  // exist.
  r.userLayerAttributeManager = std::make_shared<UserLayerAttributeManager>(*r.layerManager, *r.userSettingManager);
  r.addGameHolder(r.userLayerAttributeManager.get());
  r.userLayerAttributeCmdExecutor = std::make_shared<UserLayerAttributeCmdExecutor>(*r.userLayerAttributeManager);
  r.addExecutor(r.userLayerAttributeCmdExecutor.get(), "UserLayerAttributeCmdExecutor");
  return true;
}

bool step40ImageLayers(AppBaseTraits& r) {
  // Steps 40 to 50, apart from 44, have one pattern: register a layer type with the LayerManager,
  // then add an executor that reaches the layers through that manager. The types that take cameras
  // need step 33 first.
  r.layerManager->registerType(std::make_shared<ImageLayerType>(r.secReader.get(), r.camera3DManager.get()));
  r.imageLayerCmdExecutor = std::make_shared<ImageLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.imageLayerCmdExecutor.get(), "ImageLayerCmdExecutor");
  initImageFilterFunctions(*r.nativeFunctionManager, *r.layerManager, r.secReader.get());
  return true;
}

bool step41ColorLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<ColorLayerType>());
  r.colorLayerCmdExecutor = std::make_shared<ColorLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.colorLayerCmdExecutor.get(), "ColorLayerCmdExecutor");
  return true;
}

bool step42AdjustmentLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<AdjustmentLayerType>());
  r.adjustmentLayerCmdExecutor = std::make_shared<AdjustmentLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.adjustmentLayerCmdExecutor.get(), "AdjustmentLayerCmdExecutor");
  return true;
}

bool step43TextLayers(AppBaseTraits& r) {
  // Like the image layers, with the table of virtual fonts in addition, so a text layer can follow
  // the font the player chose.
  r.layerManager->registerType(
      std::make_shared<TextLayerType>(r.secReader.get(), r.camera3DManager.get(), r.virtualFontNameTable));
  r.textLayerCmdExecutor = std::make_shared<TextLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.textLayerCmdExecutor.get(), "TextLayerCmdExecutor");
  initTextLayerFunctions(*r.nativeFunctionManager, *r.layerManager, r.secReader.get());
  return true;
}

bool step44MessageArea(AppBaseTraits& r) {
  using textarealayer::TextAreaLayer;
  r.layerManager->registerType(std::make_shared<textarealayer::TextAreaLayerType>(
      r.secReader.get(), r.camera3DManager.get(), r.messageSpeed, r.messageHistoryBuffer, r.virtualFontNameTable));
  // The main message area is built directly, with the same arguments as the type registered above,
  // because it is a fixed system layer and not one a script creates.
  r.textAreaLayer = std::make_shared<TextAreaLayer>(r.secReader.get(), r.camera3DManager.get(), r.messageSpeed,
                                                    r.messageHistoryBuffer, r.virtualFontNameTable);
  r.textAreaLayer->setZ(0);
  if (r.screenArea)
    r.screenArea->addChild(r.textAreaLayer.get());
  else
    notBuilt(44, "the message area on the screen (no screen tree)");
  // Done with or without a screen: the area is then not shown, but it still has its id, is a game
  // holder and can be selected.
  r.addGameHolder(r.textAreaLayer.get());
  r.registerSystemLayer(-2, r.textAreaLayer);
  if (r.frameHider) r.frameHider->addFrame(r.textAreaLayer.get());
  r.textAreaLayerSelector = std::make_shared<TextAreaLayerSelector>(*r.layerManager);
  // Selects the message area by its id, so it must come after the registration under -2.
  r.textAreaLayerSelector->select(-2);
  r.addGameHolder(r.textAreaLayerSelector.get());
  r.textAreaLayerCmdExecutor = std::make_shared<TextAreaLayerCmdExecutor>(
      *r.layerManager, *r.textAreaLayerSelector, r.execSpeed.get(),
      [manager = std::weak_ptr<ContextManager>(r.contextManager)] {
        // Reached through a weak pointer, so a text command run after the manager is gone pushes
        // no save point and does no harm to the release order.
        if (const auto m = manager.lock()) m->pushSavePoint();
      });
  r.addExecutor(r.textAreaLayerCmdExecutor.get(), "TextAreaLayerCmdExecutor");
  initTextAreaLayerFunctions(*r.nativeFunctionManager, *r.layerManager, r.secReader.get(), r.execSpeed.get());
  // Made before the select executor and the click executor of step 53, since both get a plain
  // pointer to it.
  r.textWaitMarkManager =
      std::make_shared<TextWaitMarkManager>(r.secReader.get(), r.layerManager.get(), r.textAreaLayerSelector.get());
  // screenArea.get() is null when step 35 built no tree; the executor is made and registered all
  // the same.
  r.selectCmdExecutor = std::make_shared<SelectCmdExecutor>(
      r.textAreaLayerSelector.get(), r.layerManager.get(), r.screenArea.get(), r.execSpeed.get(),
      r.textWaitMarkManager.get(), r.secReader.get(), r.variableManager.get());
  r.addExecutor(r.selectCmdExecutor.get(), "SelectCmdExecutor");
  r.addGameHolder(r.selectCmdExecutor.get());
  return true;
}

bool step53ClickWait(AppBaseTraits& r) {
  // Shares the wait marks of step 44 and the fast-forward state of step 23. Step 54 then links
  // auto-click to this executor, so it cannot move behind that step.
  r.clickCmdExecutor = std::make_shared<ClickCmdExecutor>(r.screenArea.get(), r.execSpeed.get(),
                                                          r.textWaitMarkManager.get(), r.secReader.get());
  r.addExecutor(r.clickCmdExecutor.get(), "ClickCmdExecutor");
  r.addGameHolder(r.clickCmdExecutor.get());
  return true;
}

bool step54AutoClick(AppBaseTraits& r) {
  auto manager = std::make_shared<AutoClickManager>();
  manager->setSecReader(r.secReader.get());
  manager->setSoundPlaying([audio = r.audioManager.get()](std::int32_t id) {
    // An unknown sound id counts as not playing, as does a missing audio manager. The lambda keeps
    // a plain pointer, so the AudioManager has to live as long as it may be called.
    const Sound* sound = audio ? audio->findSound(id) : nullptr;
    return sound && sound->isPlaying();
  });
  manager->setLayerManager(r.layerManager.get());
  // Text already shown does not count as new.
  manager->measureNewText();
  // Connected by setters, one by one, to objects of steps 44 and 53; the commands and settings are
  // added below once the manager has them.
  manager->setClickCmdExecutor(r.clickCmdExecutor.get());
  manager->setWaitMarkManager(r.textWaitMarkManager.get());
  r.autoClickManager = manager;
  r.addGameHolder(manager.get());
  r.autoClickCmdExecutor = std::make_shared<AutoClickCmdExecutor>(*manager);
  r.addExecutor(r.autoClickCmdExecutor.get(), "AutoClickCmdExecutor");
  using Kind = UserCmdAutoClick::Kind;
  // Four names over three kinds: the exclusive form is kOff again with 1 and true as further
  // arguments, as with FastForwardOffExclusive at step 25.
  r.userCmdManager->add(std::make_shared<UserCmdAutoClick>(manager, Kind::kOn, u"AutoClickOn"));
  r.userCmdManager->add(std::make_shared<UserCmdAutoClick>(manager, Kind::kOff, u"AutoClickOff"));
  r.userCmdManager->add(std::make_shared<UserCmdAutoClick>(manager, Kind::kOff, u"AutoClickOffExclusive", 1, true));
  r.userCmdManager->add(std::make_shared<UserCmdAutoClick>(manager, Kind::kToggle, u"AutoClickToggle"));
  r.userSettingManager->add(std::make_shared<SettingItemAutoClickWaitPerChar>(
      manager, SettingItemAutoClickWaitPerChar::readMax(r.secReader.get())));
  r.userSettingManager->add(std::make_shared<SettingItemAutoClickVoiceEnabled>(manager));
  return true;
}

bool step56TimedWait(AppBaseTraits& r) {
  // Gets the fast-forward state so that a timed wait can take it into account; the
  // AudioCmdExecutor of step 29 and the click executor of step 53 are given the same object.
  r.waitCmdExecutor = std::make_shared<WaitCmdExecutor>(r.execSpeed.get());
  r.addExecutor(r.waitCmdExecutor.get(), "WaitCmdExecutor");
  return true;
}

// What the save summary reads of the main message area: its text while it exists and shows.
class MessageAreaSummary final : public SummaryTextSource {
 public:
  // Holds the area weakly, so a summary source that the ContextManager still reaches does not
  // prolong the life of the layer.
  explicit MessageAreaSummary(std::weak_ptr<const textarealayer::TextAreaLayer> area) : area_(std::move(area)) {}
  bool hasVisibleText() const override {
    const auto a = area_.lock();
    // False both for a hidden area and for one that no longer exists; the lock keeps the area
    // alive during the test.
    return a && a->isVisible();
  }
  std::u16string getText() const override {
    const auto a = area_.lock();
    // Visibility is not tested here: a hidden area still returns its text, so a caller that wants
    // shown text has to ask hasVisibleText first.
    return a ? a->getText() : std::u16string();
  }

 private:
  std::weak_ptr<const textarealayer::TextAreaLayer> area_;
};

bool step45CompositeLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<CompositeLayerType>(r.secReader.get(), r.camera3DManager.get()));
  r.compositeLayerCmdExecutor = std::make_shared<CompositeLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.compositeLayerCmdExecutor.get(), "CompositeLayerCmdExecutor");
  return true;
}

bool step46UserCmdLayers(AppBaseTraits& r) {
  r.layerManager->registerType(
      std::make_shared<UserCmdLayerType>(r.secReader.get(), r.camera3DManager.get(), r.userCmdManager.get()));
  r.userCmdLayerCmdExecutor = std::make_shared<UserCmdLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.userCmdLayerCmdExecutor.get(), "UserCmdLayerCmdExecutor");
  return true;
}

bool step47MovieLayers(AppBaseTraits& r) {
  // Gathers what movie layers need from other parts. The main loop is filled in when there is an
  // application, and the sound device when the player is the AudioPlayerDirectSound of step 27;
  // otherwise these two keep the defaults of the structure.
  MovieLayerContext context;
  context.secReader = r.secReader.get();
  context.cameras = r.camera3DManager.get();
  context.audioManager = r.audioManager.get();
  // The movies' frame notices reach the main thread through the main loop.
  if (r.application) context.mainLoop = &r.application->getMainLoop();
  if (auto player = std::dynamic_pointer_cast<AudioPlayerDirectSound>(r.audioPlayer)) context.soundDevice = player->device();
  r.layerManager->registerType(std::make_shared<MovieLayerType>(std::move(context)));
  r.movieLayerCmdExecutor = std::make_shared<MovieLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.movieLayerCmdExecutor.get(), "MovieLayerCmdExecutor");
  return true;
}

bool step48MeshLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<Mesh3DLayerType>(r.secReader.get(), *r.camera3DManager));
  r.mesh3DLayerCmdExecutor = std::make_shared<Mesh3DLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.mesh3DLayerCmdExecutor.get(), "Mesh3DLayerCmdExecutor");
  return true;
}

bool step49CameraLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<Camera3DLayerType>(*r.camera3DManager));
  r.camera3DLayerCmdExecutor = std::make_shared<Camera3DLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.camera3DLayerCmdExecutor.get(), "Camera3DLayerCmdExecutor");
  return true;
}

bool step50AudioLayers(AppBaseTraits& r) {
  r.layerManager->registerType(std::make_shared<AudioLayerType>(r.audioManager.get()));
  r.audioLayerCmdExecutor = std::make_shared<AudioLayerCmdExecutor>(*r.layerManager);
  r.addExecutor(r.audioLayerCmdExecutor.get(), "AudioLayerCmdExecutor");
  return true;
}

bool step51DynamicLayers(AppBaseTraits& r) {
  r.dynamicLayerController = std::make_shared<DynamicLayerController>(*r.layerManager, r.secReader.get());
  r.addGameHolder(r.dynamicLayerController.get());
  // The controller is told when a layer is deleted, so it can drop what it holds for that layer.
  // It is both a game holder and a listener, each by plain pointer, with the record as owner.
  r.layerManager->addDeleteListener(r.dynamicLayerController.get());
  r.dynamicLayerControllerCmdExecutor = std::make_shared<DynamicLayerControllerCmdExecutor>(
      *r.dynamicLayerController, r.execSpeed.get(), r.secReader.get());
  r.addExecutor(r.dynamicLayerControllerCmdExecutor.get(), "DynamicLayerControllerCmdExecutor");
  initDynamicLayerControllerFunctions(*r.nativeFunctionManager, *r.dynamicLayerController);
  return true;
}

// "LayerCursorEnabled": the player's switch of the layer cursors.
class SettingItemLayerCursorEnabled final : public SettingItemBool {
 public:
  // Stores no value itself: reading and writing go straight to the LayerCursorManager, so the
  // setting cannot differ from the state in use. The item shares ownership, which keeps the
  // manager there while the item exists.
  explicit SettingItemLayerCursorEnabled(std::shared_ptr<LayerCursorManager> cursors)
      : SettingItemBool(u"LayerCursorEnabled", u""), cursors_(std::move(cursors)) {}
  bool getBool() override { return cursors_->isEnabled(); }
  void setBool(bool value) override { cursors_->setEnabled(value); }

 private:
  std::shared_ptr<LayerCursorManager> cursors_;
};

bool step52LayerCursors(AppBaseTraits& r) {
  // Is built with or without a screen; the window and the input component passed here may be null.
  // The setting item below reaches the manager through the shared pointer in the record.
  r.layerCursorManager =
      std::make_shared<LayerCursorManager>(r.getMainWindow(), r.screenInputComponent.get(), r.layerManager.get());
  r.addGameHolder(r.layerCursorManager.get());
  r.layerCursorCmdExecutor = std::make_shared<LayerCursorCmdExecutor>(*r.layerCursorManager);
  r.addExecutor(r.layerCursorCmdExecutor.get(), "LayerCursorCmdExecutor");
  initLayerCursorFunctions(*r.nativeFunctionManager, *r.layerCursorManager);
  r.userSettingManager->add(std::make_shared<SettingItemLayerCursorEnabled>(r.layerCursorManager));
  return true;
}

bool step55InputString(AppBaseTraits& r) {
  // Id -1 is the screen area from step 35, looked up through the LayerManager, so this step needs
  // both steps 34 and 35.
  r.inputStringCmdExecutor =
      std::make_shared<InputStringCmdExecutorWul>(r.variableManager.get(), r.layerManager->getComponent(-1));
  r.addExecutor(r.inputStringCmdExecutor.get(), "InputStringCmdExecutorWul");
  return true;
}

// ---- events and timers

bool step57Timers(AppBaseTraits& r) {
  r.timerManager = std::make_shared<TimerManager>();
  // Paused together with the Decoder, which joined the same PauseState at step 4.
  r.pauseState->addListener(r.timerManager.get());
  r.addGameHolder(r.timerManager.get());
  // Made without an event manager, which does not exist before step 58. It is a game holder from
  // here on, and step 61 completes it and adds it to the event types.
  r.timerEventSource = std::make_shared<TimerEventSource>(r.secReader.get(), r.timerManager);
  r.addGameHolder(r.timerEventSource.get());
  initTimerFunctions(*r.nativeFunctionManager, *r.timerManager);
  return true;
}

bool step58Events(AppBaseTraits& r) {
  // Connects the variables and the Decoder, so that events can reach the script; both come from
  // steps 3 and 4.
  r.eventManager = std::make_shared<EventManager>(r.variableManager.get(), r.decoder.get());
  r.addGameHolder(r.eventManager.get());
  r.eventManagerCmdExecutor = std::make_shared<EventManagerCmdExecutor>(*r.eventManager);
  r.addExecutor(r.eventManagerCmdExecutor.get(), "EventManagerCmdExecutor");
  initEventManagerFunctions(*r.nativeFunctionManager, *r.eventManager);
  return true;
}

bool step59FunctionalHandlers(AppBaseTraits& r) {
  // Starts without handler types. Step 60 adds those for the mouse, keys and command keys, and
  // step 61 the one for timers.
  r.functionalEventHandlerManager = std::make_shared<FunctionalEventHandlerManager>();
  r.addGameHolder(r.functionalEventHandlerManager.get());
  initFunctionalEventHandlerFunctions(*r.nativeFunctionManager, *r.functionalEventHandlerManager);
  return true;
}

bool step60LayerEvents(AppBaseTraits& r) {
  // The source gets the event manager as a plain pointer while the manager is given the source as
  // a shared one; two shared pointers would keep each other alive for good.
  r.layerMouseEventSource = std::make_shared<LayerMouseEventSource>(r.eventManager.get(), r.layerManager.get(),
                                                                    r.secReader.get(), r.pauseState);
  r.eventManager->addEventType(r.layerMouseEventSource);
  r.layerKeyEventSource =
      std::make_shared<LayerKeyEventSource>(r.eventManager.get(), r.layerManager.get(), r.secReader.get());
  r.eventManager->addEventType(r.layerKeyEventSource);
  r.layerEventCmdExecutor =
      std::make_shared<LayerEventCmdExecutor>(*r.eventManager, *r.layerMouseEventSource, *r.layerKeyEventSource);
  r.addExecutor(r.layerEventCmdExecutor.get(), "LayerEventCmdExecutor");
  initLayerEventFunctions(*r.nativeFunctionManager, *r.eventManager, *r.layerMouseEventSource,
                          *r.layerKeyEventSource, r.secReader.get());
  VariableManager* variables = r.variableManager.get();
  NativeFunctionManager* natives = r.nativeFunctionManager.get();
  FunctionalEventHandlerManager& handlers = *r.functionalEventHandlerManager;
  // The three handler types below are treated alike: make the type, add it to the manager, then
  // register its native functions, which are passed both the manager and the type.
  r.layerMouseHandlerType = std::make_shared<LayerMouseFunctionalEventHandlerType>(variables, natives, r.secReader.get(),
                                                                                   r.layerManager.get());
  handlers.addType(r.layerMouseHandlerType);
  initLayerMouseFunctionalEventHandlerFunctions(*natives, handlers, r.layerMouseHandlerType, *r.layerManager,
                                                r.screenInputComponent.get());
  r.layerKeyHandlerType = std::make_shared<LayerKeyFunctionalEventHandlerType>(variables, natives, r.secReader.get(),
                                                                               r.layerManager.get());
  handlers.addType(r.layerKeyHandlerType);
  initLayerKeyFunctionalEventHandlerFunctions(*natives, handlers, r.layerKeyHandlerType);
  r.layerCmdKeyHandlerType = std::make_shared<LayerCmdKeyFunctionalEventHandlerType>(
      variables, natives, r.secReader.get(), r.layerManager.get());
  handlers.addType(r.layerCmdKeyHandlerType);
  initLayerCmdKeyFunctionalEventHandlerFunctions(*natives, handlers, r.layerCmdKeyHandlerType, r.secReader.get());
  return true;
}

bool step61TimerEvents(AppBaseTraits& r) {
  // Closes the gap left at step 57. The source has to know its event manager before it is added as
  // an event type.
  r.timerEventSource->setEventManager(r.eventManager.get());
  r.eventManager->addEventType(r.timerEventSource);
  r.timerEventCmdExecutor =
      std::make_shared<TimerEventCmdExecutor>(*r.eventManager, *r.timerEventSource, *r.timerManager);
  r.addExecutor(r.timerEventCmdExecutor.get(), "TimerEventCmdExecutor");
  r.timerHandlerType = std::make_shared<TimerFunctionalEventHandlerType>(
      r.variableManager.get(), r.nativeFunctionManager.get(), r.secReader.get(), r.timerManager.get());
  r.functionalEventHandlerManager->addType(r.timerHandlerType);
  initTimerFunctionalEventHandlerFunctions(*r.nativeFunctionManager, *r.functionalEventHandlerManager,
                                           r.timerHandlerType);
  initTimerEventFunctions(*r.nativeFunctionManager, *r.eventManager, *r.timerEventSource);
  return true;
}

// ---- save data

bool step62Summaries(AppBaseTraits& r) {
  r.chapterSummarizer = std::make_shared<ContextSummarizerChapter>();
  r.commentSummarizer = std::make_shared<ContextSummarizerComment>();
  r.dateSummarizer = std::make_shared<ContextSummarizerDate>();
  // Added in the order date, chapter, comment, which differs from the order of construction. The
  // thumbnail, text area and play time follow at steps 63, 64 and 66.
  r.contextManager->addSummarizer(r.dateSummarizer);
  r.contextManager->addSummarizer(r.chapterSummarizer);
  r.contextManager->addSummarizer(r.commentSummarizer);
  // Of the three, the chapter alone is also a game holder, so it is part of the game's state and
  // not just of the description of a save.
  r.addGameHolder(r.chapterSummarizer.get());
  return true;
}

bool step63Thumbnail(AppBaseTraits& r) {
  // The screen as the player sees it: the root of the screen's tree, once the tree exists.
  vell::imagecompo::Component* screen = r.screenInputComponent.get();
  // The summarizer is still made, with a null component, so step 65 can pass it on with the
  // others.
  if (!screen) notBuilt(63, "thumbnails of the screen (no screen tree)");
  r.thumbnailSummarizer =
      std::make_shared<ContextSummarizerThumbnail>(screen, getSecOptionInt(r.secReader.get(), "SaveThumbnailSizeX", 240),
                                                   getSecOptionInt(r.secReader.get(), "SaveThumbnailSizeY", 180));
  r.contextManager->addSummarizer(r.thumbnailSummarizer);
  return true;
}

bool step64TextAreaSummary(AppBaseTraits& r) {
  // Wraps the message area in the weak view above. If there is no area the source stays null and
  // the summarizer is built without one.
  if (r.textAreaLayer) r.textAreaSummarySource = std::make_shared<MessageAreaSummary>(r.textAreaLayer);
  r.textAreaSummarizer = std::make_shared<ContextSummarizerTextArea>(r.textAreaSummarySource);
  r.contextManager->addSummarizer(r.textAreaSummarizer);
  return true;
}

bool step65RichHeader(AppBaseTraits& r) {
  // Uses the chapter, comment and thumbnail summarizers, so it has to follow steps 62 and 63. When
  // the scenario does not want the rich header, the manager keeps the header it has.
  const RichFileHeaderChoice choice = chooseRichFileHeader(r.secReader.get());
  if (choice.wanted)
    r.contextManager->setHeaderProvider(std::make_shared<ContextFileHeaderRich>(
        choice.gameId, choice.title, r.chapterSummarizer, r.commentSummarizer, r.thumbnailSummarizer));
  return true;
}

bool step66PlayTime(AppBaseTraits& r) {
  r.useTimeCounter = std::make_shared<tessaro09sys::UseTimeCounter>();
  // A system holder: the play time counts over all games and is kept with the system context,
  // while the summarizer below puts it into the description of a save.
  r.addSystemHolder(r.useTimeCounter.get());
  r.useTimeSummarizer = std::make_shared<tessaro09sys::ContextSummarizerUseTime>(r.useTimeCounter);
  r.contextManager->addSummarizer(r.useTimeSummarizer);
  return true;
}

bool step67SaveLoadProxy(AppBaseTraits& r) {
  // Its constructor registers its save and load groups.
  r.userSaveLoadProxy = std::make_shared<UserSaveLoadProxy>(r.contextManager);
  r.addGameHolder(r.userSaveLoadProxy.get());
  // The proxy is shared with the record because shutdown() saves through it as well, for the
  // resume file and for the save at exit.
  r.contextCmdExecutor =
      std::make_shared<ContextCmdExecutor>(r.userCmdManager, r.contextManager, r.chapterSummarizer, r.userSaveLoadProxy);
  r.addExecutor(r.contextCmdExecutor.get(), "ContextCmdExecutor");
  return true;
}

bool step68ResumeSetting(AppBaseTraits& r) {
  // Kept in the record besides the manager, since shutdown() asks this item whether to write a
  // resume file.
  r.resumeOnStartup = std::make_shared<SettingItemResumeOnStartup>();
  r.userSettingManager->add(r.resumeOnStartup);
  return true;
}

bool step69MessageBoxes(AppBaseTraits& r) {
  // The boxes live in the screen's tree and take their look from the style sheet; without
  // either the questions are system message boxes, and the failures they would tell go to the
  // error log, which shows one.
  if (!r.screenInputComponent) {
    // Leaves messageBoxFactory null. The steps below pass it on as it is, and tellLoadFailure
    // writes to the log instead.
    notBuilt(69, "MessageBoxFactoryWul without a screen tree");
    return true;
  }
  // AppBase::startUp loads the style sheet before it calls init(), so the number of rules is final
  // here; zero means that no sheet was loaded or that it has no rules.
  if (vell::wul::getStyleSheet().size() == 0) {
    notBuilt(69, "MessageBoxFactoryWul without a style sheet");
    return true;
  }
  r.messageBoxFactory = std::make_shared<MessageBoxFactoryWul>(r.screenInputComponent.get());
  // The ContextCmdExecutor was made at step 67, before there was a factory, so it is told here.
  r.contextCmdExecutor->setMessageBoxFactory(r.messageBoxFactory);
  return true;
}

bool step70KeyCommands(AppBaseTraits& r) {
  r.keyCmdSender = std::make_shared<KeyCmdSender>(r.userCmdManager.get());
  if (r.screenArea) r.keyCmdSender->attachTo(*r.screenArea);
  // Entries that are not strings, and empty strings, are skipped without a message, and a scenario
  // without the option adds no keys.
  if (const SecOptionTuplePtr entries = r.secReader->getOptionTuple("InitialKeyMap")) {
    for (const SecOptionPtr& e : entries->items) {
      const auto text = secOptionAs<SecOptionString>(e);
      if (text && !text->value.empty()) r.keyCmdSender->parseKeyMapEntry(text->value);
    }
  }
  return true;
}

bool step71MainMenu(AppBaseTraits& r) {
  if (!r.screenInputComponent) {
    notBuilt(71, "UserCmdMainMenuWul without a screen tree");
    return true;
  }
  // Kept in the record too, because step 90 fills in the items when the commands they may name
  // exist.
  r.mainMenu = std::make_shared<UserCmdMainMenuWul>(r.screenInputComponent.get(), r.pauseState, r.userCmdManager,
                                                    r.secReader.get(),
                                                    r.application ? &r.application->getMainLoop() : nullptr);
  r.userCmdManager->add(r.mainMenu);
  return true;
}

bool step72SkipCommand(AppBaseTraits& r) {
  r.userCmdManager->add(std::make_shared<UserCmdSkipCommand>(r.decoder.get()));
  return true;
}

bool step73SkipFeed(AppBaseTraits& r) {
  r.userCmdManager->add(std::make_shared<UserCmdSkipFeed>(r.decoder.get()));
  return true;
}

bool step74Exit(AppBaseTraits& r) {
  // Takes the factory as it is after step 69, possibly null, so it has to run after that step.
  // Steps 75, 76, 78, 79 and 83 depend on it in the same way.
  r.userCmdManager->add(std::make_shared<UserCmdExit>(r.getMainWindow(), r.messageBoxFactory));
  return true;
}

bool step75Restart(AppBaseTraits& r) {
  r.userCmdManager->add(std::make_shared<UserCmdRestart>(r.contextManager, r.messageBoxFactory));
  return true;
}

bool step76Rewind(AppBaseTraits& r) {
  const SecOptionMapPtr rewind = r.secReader->getOptionMap("UserCmdRewind");
  const std::int32_t count = getMapOptionInt(rewind, "MaxCount", 0);
  // The queue gets one place more than the number of rewinds, and at least one: 5 gives 6, 0 gives
  // 1, -1 gives 1. The addition is unsigned, so the largest count does not overflow. It is set
  // before step 87 pushes the first save point.
  r.contextManager->setQueueLength(count < 0 ? 1u : static_cast<std::uint32_t>(count) + 1u);
  r.userCmdManager->add(std::make_shared<UserCmdRewind>(r.contextManager, r.pauseState, r.messageBoxFactory));
  return true;
}

bool step77SaveLoadCommands(AppBaseTraits& r) {
  // A hook that has to be set before init() is called. Its result becomes the result of the step,
  // so a hook that returns false ends the start-up.
  if (!r.buildSaveLoadCommands) {
    notBuilt(77, "save and load commands (the title builds them)");
    return true;
  }
  return r.buildSaveLoadCommands(r);
}

bool step78ConfigWindow(AppBaseTraits& r) {
  if (!r.screenInputComponent) {
    notBuilt(78, "UserCmdConfigWul without a screen tree");
    return true;
  }
  // Works on the shared setting manager, so the window is built from the items earlier steps
  // added; the fonts and the audio manager are passed for the same window.
  r.userCmdManager->add(std::make_shared<UserCmdConfigWul>(r.userSettingManager, r.screenInputComponent.get(),
                                                           r.pauseState, r.audioManager, r.secReader.get(),
                                                           r.virtualFontNameTable, r.messageBoxFactory));
  return true;
}

bool step79MessageHistoryWindow(AppBaseTraits& r) {
  if (!r.screenInputComponent) {
    notBuilt(79, "UserCmdMsgHistWul without a screen tree");
    return true;
  }
  // The history buffer, audio manager and context manager go in as plain pointers, while the pause
  // state and the box factory are shared; the record has to outlive the use of the window.
  r.userCmdManager->add(std::make_shared<UserCmdMsgHistWul>(
      r.messageHistoryBuffer.get(), r.screenInputComponent.get(), r.pauseState, r.audioManager.get(),
      UserCmdMsgHistWul::readOptions(r.secReader.get()), r.contextManager.get(), r.messageBoxFactory));
  return true;
}

bool step80ReplayLastVoice(AppBaseTraits& r) {
  r.userCmdManager->add(std::make_shared<UserCmdReplayLastVoice>(r.messageHistoryBuffer, r.audioManager));
  return true;
}

bool step81UiFonts(AppBaseTraits& r) {
  // The engine windows' styled texts follow the player's choice of virtual fonts; without a
  // screen tree there is nothing to repaint, but the renderers are mapped all the same.
  r.virtualFontMapper = std::make_shared<WulVirtualFontMapper>(r.virtualFontNameTable, r.screenInputComponent.get());
  // Read after the virtual font settings were added at step 32, but before the player's stored
  // choice is loaded at step 88.
  r.virtualFontMapper->load(r.secReader.get());
  return true;
}

bool step82Stage(AppBaseTraits& r) {
  // The actors are saved with each game, the static info with the system context.
  r.stage = std::make_shared<kiv5stage::Stage>(r.secReader.get(), r.layerManager.get(), r.textAreaLayerSelector.get(),
                                               r.screenArea.get());
  // The stage sits in both lists through two different objects, itself and its staticInfo(), so a
  // game load and a system load touch separate data. As step 82 it is still ahead of step 86,
  // which loads the system context.
  r.addGameHolder(r.stage.get());
  r.addSystemHolder(&r.stage->staticInfo());
  r.stageCmdExecutor = std::make_shared<kiv5stage::StageCmdExecutor>(r.stage, r.variableManager.get());
  r.addExecutor(r.stageCmdExecutor.get(), "StageCmdExecutor");
  return true;
}

bool step83LayerCapture(AppBaseTraits& r) {
  r.layerBmpCaptureCmdExecutor =
      std::make_shared<tessaro09sys::LayerBmpCaptureCmdExecutor>(r.layerManager.get(), r.messageBoxFactory);
  r.addExecutor(r.layerBmpCaptureCmdExecutor.get(), "LayerBmpCaptureCmdExecutor");
  return true;
}

bool step84ExternalCommands(AppBaseTraits& r) {
  const std::u16string id = makeGlobalAppId(r.secReader.get());
  // The id is the one AppBase::startUp used to find a running instance. A scenario without an id
  // has no single instance, so nothing needs to listen.
  if (id.empty() || !r.application) return true;
  r.instanceReceiver = std::make_shared<InstanceCommandReceiver>(r.getMainWindow(), r.userCmdManager);
  // Joins the main loop when listening succeeded. The receiver stays in the record either way, and
  // AppBase::destroy takes it out of the loop by that pointer.
  if (r.instanceReceiver->listen(id)) r.application->getMainLoop().addSignalWaitObject(r.instanceReceiver.get());
  return true;
}

bool step85Imports(AppBaseTraits& r) {
  const SecOptionTuplePtr imports = r.secReader->getOptionTuple("IMPORT_FUNS");
  // A missing function is reported by the binding; an entry that is no identifier at all is a
  // broken scenario, which would otherwise end the start-up without a word.
  if (imports) {
    // The entries are checked first and bound afterwards, so a broken entry ends the start-up
    // before any import is bound.
    for (const SecOptionPtr& e : imports->items) {
      if (!secOptionAs<SecOptionBinary>(e)) {
        vell::core::logPrintf(2, u"%s", vell::i18n::translate("Unsupported scenario file."));
        return false;
      }
    }
  }
  // Comes after the steps that register native functions, since a function has to be registered
  // before an import can find it. A scenario without the option passes null.
  return r.nativeFunctionManager->bindImports(imports);
}

bool step86SystemContext(AppBaseTraits& r) {
  // Without this test a second run would add the sources again and load over data that may have
  // changed since.
  if (r.systemContextLoaded) return true;
  const SecReader* reader = r.secReader.get();
  ContextManager& manager = *r.contextManager;
  // The system holders of steps 3, 5, 22, 66 and 82 are registered by now, so the load below
  // reaches them; a holder added later would miss it.
  manager.setSystemFileName(getSecOptionString(reader, "SystemContextFileName", u"persists.cfg"));
  const SecOptionMapPtr registry = r.secReader->getOptionMap("Registry");
  const std::u16string maker = getMapOptionString(registry, "Manufacturer", u"");
  const std::u16string application = getMapOptionString(registry, "Application", u"");
  const std::u16string category = getMapOptionString(registry, "Category", u"");
  const std::u16string title = contextTitle(reader);
  const std::u16string version = getSecOptionString(reader, "SystemContextVersion", contextVersion(reader));
  // The first source is also the file the system context is written to.
  manager.addSystemContextSource(r.resolveUserDataFolder(maker, application, category, false),
                                 systemHeaderText(title, version));
  // Read only when this game's own file is missing or refused: another game's data taken over.
  if (const SecOptionTuplePtr sources = r.secReader->getOptionTuple("InitialSystemContextSources")) {
    for (const SecOptionPtr& element : sources->items) {
      const SecOptionMapPtr source = secOptionAs<SecOptionMap>(element);
      // Entries that are not maps are passed over. A field missing from a map is taken from this
      // game, so a source that names just another "Application" keeps the manufacturer, category,
      // title and version. The false argument keeps a search for old data from creating folders.
      if (!source) continue;
      manager.addSystemContextSource(
          r.resolveUserDataFolder(getMapOptionString(source, "Manufacturer", maker),
                                  getMapOptionString(source, "Application", application),
                                  getMapOptionString(source, "Category", category), false),
          systemHeaderText(getMapOptionString(source, "ContextTitle", title),
                           getMapOptionString(source, "SystemContextVersion", version)));
    }
  }
  // A system context that does not load leaves cleared data, written with the next save or at
  // exit; an own file that does not load is kept aside by the manager first.
  manager.loadSystemContext();
  // Set whether or not the load succeeded. shutdown() writes the system context on this flag, so a
  // start-up that ends earlier does not replace the stored file with data that was never loaded.
  r.systemContextLoaded = true;
  // Whenever the player's progress is written (every save, quick save, resume and exit save),
  // the system data go with it: a crash later loses nothing that the last save had.
  manager.setSaveSystemWithGameFiles(true);
  return true;
}

// Gives the history a first entry, the state before the Decoder starts. The game holders are
// registered by now, and a false result ends the start-up.
bool step87FirstSavePoint(AppBaseTraits& r) { return r.contextManager->pushSavePoint(); }

bool step88StoredSettings(AppBaseTraits& r) {
  // Runs after the steps that add setting items, so the stored values find their items.
  r.userSettingManager->load(r.secReader.get());
  const vell::wul::KeyCommandMap stored = readKeyBindings(r.secReader.get(), vell::wul::getDefaultKeyCommandMap());
  // An empty result means that there is no usable key map, and the current one is then set up
  // afresh; a map that was read becomes the current one as it stands.
  if (!stored.empty())
    stored.makeCurrent();
  else
    vell::wul::initCurrentKeyCommandMap();
  // Until this is set, shutdown() does not write settings or key bindings, so a failed start-up
  // cannot store defaults over the player's choices.
  r.settingsLoaded = true;
  return true;
}

bool step89StartupComplete(AppBaseTraits& r) {
  // shutdown() makes the save at exit when this is set, and the resume file when the flag of step
  // 90 is set.
  r.startupComplete = true;
  return true;
}

bool step90InitializationComplete(AppBaseTraits& r) {
  r.initializationComplete = true;
  // Every user command exists now: the names of those built after step 70 reach the current
  // map made at step 88, where the player binds keys.
  if (r.keyCmdSender) r.keyCmdSender->registerUserCmdKeyNames();
  // Done last because the items are looked up among the user commands, which had to be added
  // first. With no "MainMenu" map or no "Items" in it, the menu keeps the items it has.
  if (r.mainMenu) {
    if (const SecOptionMapPtr menu = r.secReader->getOptionMap("MainMenu")) {
      if (const auto items = menu->findAs<SecOptionTuple>("Items"))
        r.mainMenu->setItems(mainmenu::readItems(items, *r.userCmdManager));
    }
  }
  return true;
}

}  // namespace

// Order in the list is the order of execution. The numbers serve the log and notBuiltSteps() and
// do not sort anything, so a new row has to be placed where the objects it needs exist.
const std::vector<AssemblyStep>& AppBaseTraits::steps() {
  static const std::vector<AssemblyStep> table = {
      {1, "ContextManager", step1ContextManager},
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
      {12, "MessageHistoryBuffer, MessageHistoryCmdExecutor", step12MessageHistory},
      {13, "UserCmdManager", step13UserCommands},
      {14, "UserCmdCmdExecutor", step14UserCommandCommands},
      {15, "UserSettingManager", step15SettingManager},
      {16, "UserSettingCmdExecutor", step16UserSettingCommands},
      {17, "SettingItemAny", step17ScenarioSettings},
      {18, "display settings", step18DisplaySettings},
      {19, "SettingItemGameController", step19GameController},
      {20, "SettingItemMouseHiding", step20MouseHiding},
      {21, "SettingItemSuppressScreenSaver", step21ScreenSaver},
      {22, "CpmCheckList", step22CheckPoints},
      {23, "ExecSpeed", step23FastForward},
      {24, "ExecSpeedCmdExecutor", step24FastForwardCommands},
      {25, "fast-forward user commands", step25FastForwardCommands},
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
      {36, "ScreenCmdExecutor, GraphCmdExecutor", step36ScreenCommands},
      {37, "SettingItemVisualEffect", step37VisualEffect},
      {38, "frame hiding", step38FrameHiding},
      {39, "UserLayerAttributeManager", step39UserLayerAttributes},
      {40, "image layers", step40ImageLayers},
      {41, "color layers", step41ColorLayers},
      {42, "adjustment layers", step42AdjustmentLayers},
      {43, "text layers", step43TextLayers},
      {44, "message area", step44MessageArea},
      {45, "composite layers", step45CompositeLayers},
      {46, "user command layers", step46UserCmdLayers},
      {47, "movie layers", step47MovieLayers},
      {48, "3D mesh layers", step48MeshLayers},
      {49, "3D camera layers", step49CameraLayers},
      {50, "audio layers", step50AudioLayers},
      {51, "dynamic layers", step51DynamicLayers},
      {52, "layer cursors", step52LayerCursors},
      {53, "ClickCmdExecutor", step53ClickWait},
      {54, "auto-click", step54AutoClick},
      {55, "InputStringCmdExecutorWul", step55InputString},
      {56, "WaitCmdExecutor", step56TimedWait},
      {57, "timers", step57Timers},
      {58, "events", step58Events},
      {59, "FunctionalEventHandlerManager", step59FunctionalHandlers},
      {60, "layer events", step60LayerEvents},
      {61, "timer events", step61TimerEvents},
      {62, "summaries", step62Summaries},
      {63, "thumbnail summary", step63Thumbnail},
      {64, "text area summary", step64TextAreaSummary},
      {65, "rich save-file header", step65RichHeader},
      {66, "play time", step66PlayTime},
      {67, "UserSaveLoadProxy, ContextCmdExecutor", step67SaveLoadProxy},
      {68, "SettingItemResumeOnStartup", step68ResumeSetting},
      {69, "MessageBoxFactoryWul", step69MessageBoxes},
      {70, "KeyCmdSender", step70KeyCommands},
      {71, "UserCmdMainMenuWul", step71MainMenu},
      {72, "UserCmdSkipCommand", step72SkipCommand},
      {73, "UserCmdSkipFeed", step73SkipFeed},
      {74, "UserCmdExit", step74Exit},
      {75, "UserCmdRestart", step75Restart},
      {76, "UserCmdRewind", step76Rewind},
      {77, "save and load commands", step77SaveLoadCommands},
      {78, "UserCmdConfigWul", step78ConfigWindow},
      {79, "UserCmdMsgHistWul", step79MessageHistoryWindow},
      {80, "UserCmdReplayLastVoice", step80ReplayLastVoice},
      {81, "WulVirtualFontMapper", step81UiFonts},
      {82, "Stage", step82Stage},
      {83, "LayerBmpCaptureCmdExecutor", step83LayerCapture},
      {84, "external commands", step84ExternalCommands},
      {85, "native imports", step85Imports},
      {86, "system context", step86SystemContext},
      {87, "first save point", step87FirstSavePoint},
      {88, "stored settings and key bindings", step88StoredSettings},
      {89, "start-up complete", step89StartupComplete},
      {90, "initialization complete", step90InitializationComplete},
  };
  return table;
}

std::vector<int> AppBaseTraits::notBuiltSteps() {
  std::vector<int> out;
  // Lists rows without a function; with the present table the result is empty. Steps that run but
  // leave something out report that through notBuilt() and do not appear here.
  for (const auto& s : steps())
    if (!s.run) out.push_back(s.number);
  return out;
}

AppBaseTraits::AppBaseTraits() = default;
AppBaseTraits::~AppBaseTraits() = default;

bool AppBaseTraits::init() {
  // The reader comes from AppBase::startUp, which opens the scenario first; most steps use it
  // without a test.
  if (!secReader) return false;
  try {
    for (const AssemblyStep& s : steps()) {
      if (!s.run) {
        vell::core::logPrintf(4, u"Engine assembly step %d (%s): not built", s.number, s.name);
        continue;
      }
      // What was built up to here stays in the record. The flags that were not reached remain
      // unset, so the later shutdown() skips the matching saves.
      if (!s.run(*this)) return false;
    }
    // What start-up timings measure from outside the process.
    vell::core::logPrintf(4, u"Engine assembly complete");
  } catch (const std::exception& e) {
    // A constructor that throws (a reader meeting bad data) ends the start-up like a failed step.
    vell::core::logPrintf(2, vell::i18n::translate("The engine could not be started.\n%s"), e.what());
    return false;
  } catch (...) {
    // An exception of another type has no text to show, so the placeholder of the message is
    // filled with nothing.
    vell::core::logPrintf(2, vell::i18n::translate("The engine could not be started.\n%s"), "");
    return false;
  }
  return true;
}

std::shared_ptr<vell::core::Window> AppBaseTraits::getMainWindow() const {
  // Steps may therefore be run without an application; they get a null window and deal with it as
  // step 7 does.
  return application ? application->getMainWindow() : nullptr;
}

std::u16string AppBaseTraits::resolveUserDataFolder(const std::u16string& manufacturer,
                                                    const std::u16string& applicationName,
                                                    const std::u16string& category, bool createMissing) const {
  std::int32_t type = getSecOptionInt(secReader.get(), "ContextDirTypeDefault", 2);
  // The known kinds are 1 to 3. Anything else, such as 0 or 7, is treated as 2, the same as a
  // missing option.
  if (type < 1 || type > 3) type = 2;
  vell::util::UserDataFolder folder(manufacturer, applicationName, category, type);
  // When createMissing is false the path is worked out but no folder is made, as step 86 wants for
  // its sources.
  folder.computeOnly = !createMissing;
  if (secReader) folder.programFolder = secReader->folder();
  std::u16string path = folder.getPath();
  // Falls back to the scenario's folder, returned just as the reader gives it, or to an empty text
  // without a reader.
  if (path.empty()) return secReader ? secReader->folder() : std::u16string();
  // Callers append a file name directly, as AppBase::startUp does with "user.log", so the path has
  // to end in a slash.
  if (path.back() != u'/') path += u'/';
  return path;
}

std::u16string AppBaseTraits::getUserDataFolder() const {
  // Called before init() as well, for the log and the restore of saves, so it relies on the reader
  // alone. Unlike the searches of step 86 it asks for missing folders to be created.
  const SecOptionMapPtr registry = secReader ? secReader->getOptionMap("Registry") : nullptr;
  return resolveUserDataFolder(getMapOptionString(registry, "Manufacturer", u""),
                               getMapOptionString(registry, "Application", u""),
                               getMapOptionString(registry, "Category", u""), true);
}

// The kiv:: is needed: inside the class the plain name means this member, which takes no argument,
// and hides the free function.
std::u16string AppBaseTraits::getSaveFileExtension() const { return kiv::getSaveFileExtension(secReader.get()); }

std::u16string AppBaseTraits::getResumeFilePath() const {
  const std::u16string name = getSecOptionString(secReader.get(), "ResumeOnStartupFileName", u"resume.cfg");
  // An empty name in the scenario turns resuming off: loadResume() and shutdown() both treat an
  // empty path as no resume file.
  if (name.empty() || !contextManager) return {};
  return contextManager->makePath(name);
}

bool AppBaseTraits::loadResume() {
  if (!contextManager) return false;
  const std::u16string path = getResumeFilePath();
  // False means that there was nothing to resume, and AppBase::startUp then goes on to a file from
  // the command line.
  if (path.empty() || vell::platform::getPathKind(path) != vell::platform::PathKind::File) return false;
  // A refused file has changed nothing; one that failed part-way starts the game over.
  if (contextManager->load(path) == ContextManager::LoadResult::kBroken) contextManager->clearAll();
  // Used once at most, so a resume that fails is not met again at the next start.
  vell::io::removeFileOrDirectory(path);
  // True means that a resume file was found, not that it loaded; a save named on the command line
  // is then left alone.
  return true;
}

void AppBaseTraits::tellLoadFailure(ContextManager::LoadResult result) {
  const std::u16string failure = loadFailureText(result);
  // An empty text stands for a result the player need not hear of, so callers can pass any result
  // without testing it first.
  if (failure.empty()) return;
  // An earlier box is released before a new one is made. The box is kept in the record because it
  // has to stay after this function returns.
  loadFailureBox.reset();
  if (messageBoxFactory) loadFailureBox = messageBoxFactory->create(failure, MessageBoxFactory::kOk);
  if (loadFailureBox)
    loadFailureBox->show();
  else
    vell::core::logPrintf(2, u"%s", failure);
}

std::u16string AppBaseTraits::getSaveOnExitFileName() const {
  // With no option the name is "onexit" plus the extension of the save files; an option that is
  // set but empty turns the save at exit off in shutdown().
  return getSecOptionString(secReader.get(), "SaveOnExitFileName", u"onexit" + getSaveFileExtension());
}

void AppBaseTraits::shutdown() {
  // AppBase::destroy calls this before it releases the record, so the holders are still there to
  // be saved. The resume file needs the flag of step 90: a start-up that ended early neither
  // writes nor removes it.
  if (secReader && contextManager && userSaveLoadProxy && initializationComplete) {
    const std::u16string path = getResumeFilePath();
    if (!path.empty()) {
      // The save is tried when the setting is on. saved is false if the setting is off or the save
      // failed, and in both cases the old file is removed.
      const bool saved = resumeOnStartup && resumeOnStartup->getValue() != 0 &&
                         userSaveLoadProxy->save(path, vell::i18n::translate("for Resume On Startup"));
      // A stale resume file must not come back at the next start.
      if (!saved) vell::io::removeFileOrDirectory(path);
    }
  }
  // Off unless the scenario asks for it. It is independent of the resume file above, so one exit
  // can write both.
  if (secReader && contextManager && userSaveLoadProxy && startupComplete &&
      getSecOptionInt(secReader.get(), "SaveOnExitEnabled", 0) != 0) {
    const std::u16string name = getSaveOnExitFileName();
    if (!name.empty())
      userSaveLoadProxy->save(contextManager->makePath(name),
                              getSecOptionString(secReader.get(), "SaveOnExitComment",
                                                 vell::i18n::translate("Auto Saved On Exit")));
  }
  // The flag of step 88 guards this: values that were never loaded must not replace the stored
  // ones.
  if (settingsLoaded && secReader && userSettingManager) {
    userSettingManager->save(secReader.get());
    writeKeyBindings(secReader.get(), vell::wul::getKeyCommandMap());
  }
  // Comes last, after the saves and settings, and needs the flag of step 86 for the same reason.
  if (systemContextLoaded && contextManager) contextManager->saveSystemContext();
}

// The manager gets a plain pointer, so the record has to own the holder. There is no null test,
// which makes step 1 a condition for each call.
void AppBaseTraits::addGameHolder(ContextHolder* holder) { contextManager->addGameHolder(holder); }

void AppBaseTraits::addSystemHolder(ContextHolder* holder) { contextManager->addSystemHolder(holder); }

bool AppBaseTraits::registerSystemLayer(std::int32_t id, std::shared_ptr<ManagedLayer> layer) {
  // Gives false without a LayerManager, and otherwise what the manager answers for the id. The
  // steps that call it run after step 34.
  return layerManager && layerManager->registerLayer(id, true, std::move(layer));
}

void AppBaseTraits::addExecutor(CodeCmdExecutor* executor, const char* name) {
  // The Decoder gets a plain pointer and the record owns the executor. The names are kept beside
  // it in order of registration.
  decoder->addExecutor(executor);
  registrations.executorNames.emplace_back(name);
}

}  // namespace kiv
