#pragma once
// The offer to go back to the automatic save "autosave.sdt.bak" after a start-up that worked:
// when the file reads as a save file the player is asked whether to load it, and told when the
// load failed or what became of the file when declined. The questions are engine message boxes
// when the engine has them (the scenario waits, paused, for the answers), else system boxes
// that answer at once.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/message.h"

namespace kiv {
class ContextManager;
class MessageBoxBase;
class MessageBoxFactory;
class PauseState;
struct MessageBoxEvent;
}  // namespace kiv

namespace tessaro09sys {

// The texts are the title's own, shown as they are.
inline constexpr char16_t kRecoveryCaption[] = u"自動セーブデータの復帰";
inline constexpr char16_t kRecoveryOffer[] =
    u"自動セーブデータが見つかりました。\n"
    u"前回異常終了した場合は、このデータをロードすることで異常終了した場所の直前に戻れるかもしれません。\n"
    u"復帰を試みますか？";
inline constexpr char16_t kRecoveryFailed[] = u"申し訳ありません。復帰に失敗しました。\n";
inline constexpr char16_t kRecoveryDeclined[] =
    u"復帰しませんでした。\n"
    u"現在の自動セーブデータ(autosave.sdt.bak)は、ゲームを始めるか、プログラムを終了するまで変化しません。\n"
    u"必要なら今すぐファイルを別な場所にコピーしてください。";

class AutosaveRecovery final : public vell::core::MessageListener {
 public:
  // The factory and the pause state may be null (system boxes, nothing paused).
  AutosaveRecovery(std::shared_ptr<kiv::ContextManager> manager, std::shared_ptr<kiv::MessageBoxFactory> boxes,
                   std::shared_ptr<kiv::PauseState> pause);
  ~AutosaveRecovery() override;
  AutosaveRecovery(const AutosaveRecovery&) = delete;
  AutosaveRecovery& operator=(const AutosaveRecovery&) = delete;

  // Nothing happens when the file does not read as a save file. The file is never changed.
  void offer(const std::u16string& path);
  // An engine box is waiting for the player.
  bool asking() const { return static_cast<bool>(box_); }

 private:
  enum class Stage { kNone, kOffer, kTold };
  void ask(const char16_t* text, bool yesNo, Stage stage);
  void answer(bool yes);
  void onAnswer(const kiv::MessageBoxEvent& event);
  void finish();

  std::shared_ptr<kiv::ContextManager> manager_;
  std::shared_ptr<kiv::MessageBoxFactory> boxes_;
  std::shared_ptr<kiv::PauseState> pause_;
  std::u16string path_;
  std::unique_ptr<kiv::MessageBoxBase> box_;
  Stage stage_ = Stage::kNone;
  bool paused_ = false;
};

}  // namespace tessaro09sys
