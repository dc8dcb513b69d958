#pragma once
// The engine assembly record: every engine object of the running game, held in a fixed member
// order. The teardown releases the members in the reverse of that order, so the order is part
// of the design: objects built later may use those built before them until they are gone.
//
// `init` runs the assembly as an ordered table of numbered steps. A step whose subsystem is not
// part of the program yet logs "not built" at level 4 and the chain goes on; the list of those
// steps only ever shrinks as the engine grows.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "engine/context/context_manager.h"
#include "engine/script/context_holder.h"

namespace vell::core {
class Window;
}
namespace vell::screen2d {
class Screen2DByWindow;
}
namespace vell::imagecompo {
class ScreenInputComponent;
class ScreenComponentFliper;
}  // namespace vell::imagecompo
namespace kiv5stage {
class Stage;
class StageCmdExecutor;
}  // namespace kiv5stage
namespace tessaro09sys {
class UseTimeCounter;
class ContextSummarizerUseTime;
class LayerBmpCaptureCmdExecutor;
}  // namespace tessaro09sys

namespace kiv {

class AppBase;
class CodeCmdExecutor;
class SecReader;

// Built.
class PauseState;
class ScenarioPauseState;
class VariableManager;
class NativeFunctionManager;
class Decoder;
class ResourceReadCheckList;
class DecoderCmdExecutor;
class RandomGenerator;
class CalcCmdExecutor;
class ResourceCmdExecutor;
class ImageResourceCmdExecutor;
class MessageHistoryBuffer;
class MessageHistoryCmdExecutor;
class UserSettingManager;
class ExecSpeed;
class ExecSpeedCmdExecutor;
class SettingItemResumeOnStartup;
class InstanceCommandReceiver;
class ContextManager;
class UserCmdManager;
class ContextSummarizerChapter;
class ContextSummarizerComment;
class ContextSummarizerDate;
class ContextSummarizerThumbnail;
class ContextSummarizerTextArea;
class UserSaveLoadProxy;
class ContextCmdExecutor;
class MessageBoxFactory;
class MessageBoxBase;
class InputStringCmdExecutorWul;
class KeyCmdSender;
class UserCmdMainMenuWul;
class UserCmdCmdExecutor;
class CpmCheckList;
class VirtualFontNameTable;
class Camera3DManager;
class LayerManager;
class LayerManagerCmdExecutor;
class ManagedLayer;
class ImageLayerCmdExecutor;
class AudioPlayer;
class AudioManager;
class AudioCmdExecutor;
class AudioLayerCmdExecutor;
class TimerManager;
class TimerEventSource;
class EventManager;
class EventManagerCmdExecutor;
class FunctionalEventHandlerManager;
class LayerMouseEventSource;
class LayerKeyEventSource;
class LayerEventCmdExecutor;
class LayerMouseFunctionalEventHandlerType;
class LayerKeyFunctionalEventHandlerType;
class LayerCmdKeyFunctionalEventHandlerType;
class TimerEventCmdExecutor;
class TimerFunctionalEventHandlerType;

namespace textarealayer {
class TextAreaLayer;
}
class TextAreaLayerSelector;
class TextAreaLayerCmdExecutor;
class SummaryTextSource;
class TextWaitMarkManager;
class SelectCmdExecutor;
class ClickCmdExecutor;
class AutoClickManager;
class AutoClickCmdExecutor;
class WaitCmdExecutor;

// Not built yet: the subsystems that bring them replace these declarations with their own.
class UserSettingCmdExecutor;
class Camera3DCmdExecutor;
class ImageEffector;
class ScreenArea;
class GraphArea;
class ScreenCmdExecutor;
class GraphCmdExecutor;
class FrameHider;
class FrameHiderCmdExecutor;
class UserLayerAttributeManager;
class UserLayerAttributeCmdExecutor;
class ColorLayerCmdExecutor;
class AdjustmentLayerCmdExecutor;
class TextLayerCmdExecutor;
class CompositeLayerCmdExecutor;
class UserCmdLayerCmdExecutor;
class MovieLayerCmdExecutor;
class Mesh3DLayerCmdExecutor;
class Camera3DLayerCmdExecutor;
class DynamicLayerController;
class DynamicLayerControllerCmdExecutor;
class LayerCursorManager;
class LayerCursorCmdExecutor;
class WulVirtualFontMapper;
class AppExternalCommandReceiver;

// The names of the classes of the executors handed to the Decoder, in order (the holders are
// the context manager's lists).
struct AssemblyRegistrations {
  std::vector<std::string> executorNames;
};

struct AssemblyStep;

struct AppBaseTraits {
  AppBaseTraits();
  ~AppBaseTraits();
  AppBaseTraits(const AppBaseTraits&) = delete;
  AppBaseTraits& operator=(const AppBaseTraits&) = delete;

  // Held outside the numbered members; they only point at members, so releasing them last is
  // harmless.
  AssemblyRegistrations registrations;
  std::shared_ptr<InstanceCommandReceiver> instanceReceiver;
  // The title's save and load commands ("Save", "Load", "QuickSave", "QuickLoad"), built by the
  // title's application in the assembly's step for them; none without it.
  bool (*buildSaveLoadCommands)(AppBaseTraits& record) = nullptr;

  AppBase* application = nullptr;                                    // 1, not owned
  std::shared_ptr<SecReader> secReader;                              // 2
  std::shared_ptr<ContextManager> contextManager;                    // 3
  std::shared_ptr<PauseState> pauseState;                            // 4
  std::shared_ptr<ScenarioPauseState> scenarioPauseState;            // 5
  std::shared_ptr<VariableManager> variableManager;                  // 6
  std::shared_ptr<NativeFunctionManager> nativeFunctionManager;      // 7
  std::shared_ptr<Decoder> decoder;                                  // 8
  std::shared_ptr<ResourceReadCheckList> resourceReadCheckList;      // 9
  std::shared_ptr<DecoderCmdExecutor> decoderCmdExecutor;            // 10
  bool systemContextLoaded = false;                                  // 11
  std::shared_ptr<vell::screen2d::Screen2DByWindow> screen;          // 12
  std::shared_ptr<RandomGenerator> randomGenerator;                  // 13
  std::shared_ptr<CalcCmdExecutor> calcCmdExecutor;                  // 14
  std::shared_ptr<ResourceCmdExecutor> resourceCmdExecutor;          // 15
  std::shared_ptr<ImageResourceCmdExecutor> imageResourceCmdExecutor;  // 16
  std::shared_ptr<MessageHistoryBuffer> messageHistoryBuffer;        // 17
  std::shared_ptr<MessageHistoryCmdExecutor> messageHistoryCmdExecutor;  // 18
  std::shared_ptr<UserCmdManager> userCmdManager;                    // 19
  std::shared_ptr<UserCmdCmdExecutor> userCmdCmdExecutor;            // 20
  std::shared_ptr<UserSettingManager> userSettingManager;            // 21
  bool settingsLoaded = false;                                       // 22
  std::shared_ptr<UserSettingCmdExecutor> userSettingCmdExecutor;    // 23
  std::shared_ptr<ExecSpeed> execSpeed;                              // 24
  std::shared_ptr<CpmCheckList> cpmCheckList;                        // 25
  std::shared_ptr<ExecSpeedCmdExecutor> execSpeedCmdExecutor;        // 26
  std::shared_ptr<AudioPlayer> audioPlayer;                          // 27
  std::shared_ptr<AudioManager> audioManager;                        // 28
  std::shared_ptr<AudioCmdExecutor> audioCmdExecutor;                // 29
  std::shared_ptr<std::int32_t> messageSpeed;                        // 30
  std::shared_ptr<VirtualFontNameTable> virtualFontNameTable;        // 31
  std::shared_ptr<Camera3DManager> camera3DManager;                  // 32
  std::shared_ptr<Camera3DCmdExecutor> camera3DCmdExecutor;          // 33
  std::shared_ptr<LayerManager> layerManager;                        // 34
  std::shared_ptr<LayerManagerCmdExecutor> layerManagerCmdExecutor;  // 35
  std::shared_ptr<ImageEffector> imageEffector;                      // 36
  boost::intrusive_ptr<vell::imagecompo::ScreenInputComponent> screenInputComponent;  // 37 (counted in place)
  std::shared_ptr<vell::imagecompo::ScreenComponentFliper> screenComponentFliper;  // 38
  std::shared_ptr<ScreenArea> screenArea;                            // 39
  std::shared_ptr<GraphArea> graphArea;                              // 40
  std::shared_ptr<ScreenCmdExecutor> screenCmdExecutor;              // 41
  std::shared_ptr<GraphCmdExecutor> graphCmdExecutor;                // 42
  std::shared_ptr<FrameHider> frameHider;                            // 43
  std::shared_ptr<FrameHiderCmdExecutor> frameHiderCmdExecutor;      // 44
  std::shared_ptr<UserLayerAttributeManager> userLayerAttributeManager;  // 45
  std::shared_ptr<UserLayerAttributeCmdExecutor> userLayerAttributeCmdExecutor;  // 46
  std::shared_ptr<ImageLayerCmdExecutor> imageLayerCmdExecutor;      // 47
  std::shared_ptr<ColorLayerCmdExecutor> colorLayerCmdExecutor;      // 48
  std::shared_ptr<AdjustmentLayerCmdExecutor> adjustmentLayerCmdExecutor;  // 49
  std::shared_ptr<TextLayerCmdExecutor> textLayerCmdExecutor;        // 50
  std::shared_ptr<textarealayer::TextAreaLayer> textAreaLayer;       // 51
  std::shared_ptr<TextAreaLayerSelector> textAreaLayerSelector;      // 52
  std::shared_ptr<TextWaitMarkManager> textWaitMarkManager;          // 53
  std::shared_ptr<TextAreaLayerCmdExecutor> textAreaLayerCmdExecutor;  // 54
  std::shared_ptr<SelectCmdExecutor> selectCmdExecutor;              // 55
  std::shared_ptr<CompositeLayerCmdExecutor> compositeLayerCmdExecutor;  // 56
  std::shared_ptr<UserCmdLayerCmdExecutor> userCmdLayerCmdExecutor;  // 57
  std::shared_ptr<MovieLayerCmdExecutor> movieLayerCmdExecutor;      // 58
  std::shared_ptr<Mesh3DLayerCmdExecutor> mesh3DLayerCmdExecutor;    // 59
  std::shared_ptr<Camera3DLayerCmdExecutor> camera3DLayerCmdExecutor;  // 60
  std::shared_ptr<AudioLayerCmdExecutor> audioLayerCmdExecutor;      // 61
  std::shared_ptr<DynamicLayerController> dynamicLayerController;    // 62
  std::shared_ptr<DynamicLayerControllerCmdExecutor> dynamicLayerControllerCmdExecutor;  // 63
  std::shared_ptr<LayerCursorManager> layerCursorManager;            // 64
  std::shared_ptr<LayerCursorCmdExecutor> layerCursorCmdExecutor;    // 65
  std::shared_ptr<ClickCmdExecutor> clickCmdExecutor;                // 66
  std::shared_ptr<AutoClickManager> autoClickManager;                // 67
  std::shared_ptr<AutoClickCmdExecutor> autoClickCmdExecutor;        // 68
  std::shared_ptr<InputStringCmdExecutorWul> inputStringCmdExecutor;  // 69
  std::shared_ptr<WaitCmdExecutor> waitCmdExecutor;                  // 70
  std::shared_ptr<TimerManager> timerManager;                        // 71
  std::shared_ptr<TimerEventSource> timerEventSource;                // 72
  std::shared_ptr<EventManager> eventManager;                        // 73
  std::shared_ptr<EventManagerCmdExecutor> eventManagerCmdExecutor;  // 74
  std::shared_ptr<FunctionalEventHandlerManager> functionalEventHandlerManager;  // 75
  std::shared_ptr<LayerMouseEventSource> layerMouseEventSource;      // 76
  std::shared_ptr<LayerKeyEventSource> layerKeyEventSource;          // 77
  std::shared_ptr<LayerEventCmdExecutor> layerEventCmdExecutor;      // 78
  std::shared_ptr<LayerMouseFunctionalEventHandlerType> layerMouseHandlerType;  // 79
  std::shared_ptr<LayerKeyFunctionalEventHandlerType> layerKeyHandlerType;      // 80
  std::shared_ptr<LayerCmdKeyFunctionalEventHandlerType> layerCmdKeyHandlerType;  // 81
  std::shared_ptr<TimerEventCmdExecutor> timerEventCmdExecutor;      // 82
  std::shared_ptr<TimerFunctionalEventHandlerType> timerHandlerType;  // 83
  std::shared_ptr<ContextSummarizerChapter> chapterSummarizer;       // 84
  std::shared_ptr<ContextSummarizerComment> commentSummarizer;       // 85
  std::shared_ptr<ContextSummarizerDate> dateSummarizer;             // 86
  std::shared_ptr<ContextSummarizerThumbnail> thumbnailSummarizer;   // 87
  std::shared_ptr<ContextSummarizerTextArea> textAreaSummarizer;     // 88
  std::shared_ptr<const SummaryTextSource> textAreaSummarySource;   // what 88 reads of 51
  std::shared_ptr<tessaro09sys::UseTimeCounter> useTimeCounter;      // 89
  std::shared_ptr<tessaro09sys::ContextSummarizerUseTime> useTimeSummarizer;  // 90
  std::shared_ptr<UserSaveLoadProxy> userSaveLoadProxy;              // 91
  std::shared_ptr<ContextCmdExecutor> contextCmdExecutor;            // 92
  bool startupComplete = false;                                      // 93
  std::shared_ptr<SettingItemResumeOnStartup> resumeOnStartup;       // 94
  bool initializationComplete = false;                               // 95
  std::shared_ptr<MessageBoxFactory> messageBoxFactory;              // 96
  std::shared_ptr<KeyCmdSender> keyCmdSender;                        // 97
  std::shared_ptr<UserCmdMainMenuWul> mainMenu;                      // 98
  std::shared_ptr<WulVirtualFontMapper> virtualFontMapper;           // 99
  std::shared_ptr<kiv5stage::Stage> stage;                           // 100
  std::shared_ptr<kiv5stage::StageCmdExecutor> stageCmdExecutor;     // 101
  std::shared_ptr<tessaro09sys::LayerBmpCaptureCmdExecutor> layerBmpCaptureCmdExecutor;  // 102
  std::shared_ptr<AppExternalCommandReceiver> externalCommandReceiver;  // 103
  // The last box of tellLoadFailure (released first, before the boxes' factory and screen).
  std::unique_ptr<MessageBoxBase> loadFailureBox;

  // Reads the scenario; on success it becomes the record's reader, else the record is left as
  // it was.
  bool openScenario(const std::u16string& path);
  // The scenario was made for this program (name, compatible version, highest extension
  // version). False without a scenario.
  bool checkScenarioIdentity(const std::u16string& applicationName, std::int32_t compatibleVersion,
                             std::int32_t extensionVersion) const;
  // Every required file is a file that exists. Missing ones are added to `missing` (when given)
  // as "<name as written> (<resolved path>)", all of them, in scenario order.
  bool checkRequiredFiles(std::vector<std::u16string>* missing) const;

  // The whole assembly and its final phase; false when the start-up must end. An exception from
  // a constructor is reported at level 2 and ends it the same way.
  bool init();
  // The numbered steps in their order (null run: not built yet).
  static const std::vector<AssemblyStep>& steps();
  // The numbers of the steps that are not built yet.
  static std::vector<int> notBuiltSteps();

  // The application's main window; empty when there is none.
  std::shared_ptr<vell::core::Window> getMainWindow() const;
  // The user data folder, ending in a separator (created when missing); the scenario's folder
  // when none can be had.
  std::u16string getUserDataFolder() const;
  std::u16string resolveUserDataFolder(const std::u16string& manufacturer, const std::u16string& application,
                                       const std::u16string& category, bool createMissing) const;
  // "ContextFileDotExtension" (default ".sdt").
  std::u16string getSaveFileExtension() const;
  // "ResumeOnStartupFileName" (default "resume.cfg") in the save folder; empty when the option
  // is empty or there is no context manager.
  std::u16string getResumeFilePath() const;
  // Loads the resume file once: a file that exists is loaded and then removed, whether the load
  // worked or not. False when there is none (nothing done).
  bool loadResume();
  // Tells the player that a save named from outside (the command line, a second start) did not
  // load, in the load window's words: an engine message box nobody waits for, or the log at
  // level 2 without one. Nothing for a load that worked.
  void tellLoadFailure(ContextManager::LoadResult result);
  // "SaveOnExitFileName" (default "onexit" and the save-file extension); empty when the option
  // is empty.
  std::u16string getSaveOnExitFileName() const;
  // The final saves of the exit, before any member is released: the resume file, the save on
  // exit, the settings and the system context, each only when the start-up got far enough.
  void shutdown();

  // Registration helpers: they keep the order the save files and the Decoder see (the holders
  // go to the context manager, built first).
  void addGameHolder(ContextHolder* holder);
  void addSystemHolder(ContextHolder* holder);
  void addExecutor(CodeCmdExecutor* executor, const char* name);
  // Registers the layer under the id as a system layer: found and used as a parent, never
  // saved and never deleted by scripts. False when the id is taken.
  bool registerSystemLayer(std::int32_t id, std::shared_ptr<ManagedLayer> layer);
};

struct AssemblyStep {
  int number;
  const char* name;
  bool (*run)(AppBaseTraits& record);  // false ends the start-up; null: not built yet
};

}  // namespace kiv
