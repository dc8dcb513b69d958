#pragma once
// The title's save screen and load screen: 15 pages of 9 numbered slots (0 to 134, the files
// ContextManager::makeSlotPath names), a mode menu, a page selector, a help picture and a close
// button; the load screen also offers the save-on-exit file (entry -100) and the newest quick
// save (entry -101). It is not modal: the "Save" and "Load" commands pause the game while it is
// open.
//
// Modes: 0 save, 1 load (each through a SaveConfirmWindow), 2 delete (asks first), 3 move and
// 4 copy (choose the source, then the destination; a destination that holds a save asks first).
// The window opens on the page of the newest numbered slot; every slot with that newest date
// carries the newest mark. Hovering or focusing a slot with a save shows its info tip after
// 300 ms.
//
// Moving renames the file over the destination in one step, copying writes a temporary file
// that is renamed over the destination, so a failure leaves both saves as they were; a failed
// delete, move or copy is told to the player, as are failed saves and loads. A file that is
// refused by the load leaves the game as it was; one that broke part-way restarts it.
//
// Style: the frame "kiv-save" (ids "save-window" or "load-window") with "kiv-save-menu" and its
// "kiv-save-menu-button" items, "kiv-save-page-panel" with "kiv-save-page-button"s,
// "kiv-save-body" with the "kiv-save-slot" buttons, "kiv-save-help-tip", "kiv-save-close"; the
// tip "kiv-save-info-tip" in the window's parent. Image ids (style ints of the frame):
// "image-nodata-thumb-normal", "image-nodata-thumb-disable", "image-help-save", "-load",
// "-delete", "-move", "-copy".
#include <boost/intrusive_ptr.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/context/context_commands.h"
#include "engine/script/message_box_factory.h"
#include "framework/ui/button.h"
#include "framework/ui/button_group.h"
#include "framework/ui/frame.h"
#include "framework/ui/image_label.h"
#include "framework/ui/panel.h"
#include "title/save_widgets.h"

namespace tessaro09sys {

// Moves (rename over the destination) or copies (through a temporary file renamed over it) one
// save file; a destination folder of that name is removed first. False when nothing was done:
// both files are then as they were.
bool transferSaveFile(const std::u16string& from, const std::u16string& to, bool move);

class SaveWindow final : public vell::wul::Frame,
                         public vell::core::ActionListener,
                         public vell::core::ChangeListener,
                         public vell::imagecompo::RoutedMouseEventListener {
 public:
  static constexpr std::int32_t kPages = 15;
  static constexpr std::int32_t kSlotsPerPage = 9;
  static constexpr std::int32_t kSlots = kPages * kSlotsPerPage;
  static constexpr std::int32_t kSaveOnExitEntry = -100;
  static constexpr std::int32_t kQuickEntry = -101;
  // No entry: no move/copy source. The special entries are negative too, so only this means none.
  static constexpr std::int32_t kNoEntry = -1;
  static constexpr std::uint32_t kTipDelayMs = 300;
  enum Mode : std::int32_t { kSave = 0, kLoad = 1, kDelete = 2, kMove = 3, kCopy = 4 };
  enum DialogState : std::int32_t { kIdle = 0, kAsking = 1, kTelling = 2 };

  // The proxy and the factory are not owned; both outlive the window.
  SaveWindow(vell::imagecompo::Component* parent, bool saveWindow, std::u16string saveOnExitName,
             kiv::UserSaveLoadProxy& proxy, kiv::MessageBoxFactory* boxes);
  ~SaveWindow() override;

  // Sized and centred in the parent, shown (with the focus when asked); not modal.
  void open(bool takeFocus);
  void close() override;

  void refreshPage();
  void setMode(std::int32_t mode);
  void setPage(std::int32_t page);
  void activateEntry(std::int32_t entry);
  void findNewest();

  std::int32_t getMode() const { return mode_; }
  std::int32_t getPage() const { return page_; }
  std::int32_t getNewestSlot() const { return newestSlot_; }
  std::int32_t getSource() const { return source_; }
  std::int32_t getDialogState() const { return state_; }
  bool isAccepting() const { return accepting_; }
  // The file of an entry; empty when it has none.
  std::u16string entryPath(std::int32_t entry);

  SaveSlotButton* slotButton(std::int32_t i) const { return slots_[static_cast<std::size_t>(i)].get(); }
  SaveSlotButton* saveOnExitButton() const { return saveOnExit_.get(); }
  SaveSlotButton* quickButton() const { return quick_.get(); }
  vell::wul::RadioButton* modeItem(std::int32_t mode) const { return modeItems_[static_cast<std::size_t>(mode)].get(); }
  vell::wul::RadioButton* pageButton(std::int32_t page) const { return pages_[static_cast<std::size_t>(page)].get(); }
  vell::wul::PushButton* closeButton() const { return close_.get(); }
  vell::wul::ImageLabel* helpPicture() const { return help_.get(); }
  SaveInfoTip* infoTip() const { return tip_.get(); }
  SaveConfirmWindow* confirmWindow() const { return confirm_.get(); }
  kiv::MessageBoxBase* messageBox() const { return box_.get(); }

  void onAction(const vell::core::ActionEvent& event) override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;

 private:
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(SaveWindow& window) : window_(window) {}
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
    bool acceptKey(const vell::imagecompo::KeyEvent& event) override;

   private:
    SaveWindow& window_;
  };
  // The frame and box events come here (the window has a listener base on every path).
  class Answers final : public vell::core::MessageListener {
   public:
    explicit Answers(SaveWindow& window) : window_(window) {}
    void onConfirmClosed(const vell::wul::FrameEvent& event) { window_.onConfirmClosed(event); }
    void onBoxClosed(const kiv::MessageBoxEvent& event) { window_.onBoxClosed(event); }

   private:
    SaveWindow& window_;
  };

  SaveSlotButton* buttonOf(std::int32_t entry) const;
  void fillEntry(std::int32_t entry, SaveSlotButton& button);
  void askSaveLoad(std::int32_t entry);
  void askDelete(std::int32_t entry);
  void moveOrCopy(std::int32_t entry);
  void transfer(std::int32_t from, std::int32_t to);
  void performTransfer();
  void onConfirmClosed(const vell::wul::FrameEvent& event);
  void onBoxClosed(const kiv::MessageBoxEvent& event);
  void ask(const std::u16string& text);
  void tell(const std::u16string& text);
  void endQuestion();
  void onSlotStateChanged(std::int32_t entry, SaveSlotButton& button, const vell::core::ChangeEvent& event);
  // Runs the work with the window (and its tip) off the screen: what is rendered meanwhile is the
  // game's screen.
  void withoutWindow(const std::function<void()>& work);
  // After a click on the button: no tip for it until the pointer has left it.
  void holdTip(SaveSlotButton* button);

  bool saveWindow_;
  std::u16string saveOnExitName_;
  kiv::UserSaveLoadProxy& proxy_;
  kiv::MessageBoxFactory* boxes_;
  std::shared_ptr<vell::image::Image> noDataNormal_, noDataDisabled_;
  std::array<std::shared_ptr<vell::image::Image>, 5> helpImages_;
  bool accepting_ = true;
  std::int32_t state_ = kIdle;
  std::int32_t page_ = -1;
  std::int32_t newestSlot_ = -1;
  std::int64_t newestDate_ = 0;
  std::int32_t mode_ = kSave;
  std::array<boost::intrusive_ptr<SaveSlotButton>, kSlotsPerPage> slots_;
  boost::intrusive_ptr<SaveSlotButton> saveOnExit_, quick_;
  boost::intrusive_ptr<vell::wul::Panel> menu_, pageSelector_, body_;
  std::array<boost::intrusive_ptr<vell::wul::RadioButton>, 5> modeItems_;
  std::array<boost::intrusive_ptr<vell::wul::RadioButton>, kPages> pages_;
  vell::wul::ButtonGroup modeGroup_, pageGroup_;
  boost::intrusive_ptr<SaveInfoTip> tip_;
  boost::intrusive_ptr<vell::wul::ImageLabel> help_;
  boost::intrusive_ptr<vell::wul::PushButton> close_;
  std::int32_t source_ = kNoEntry;
  const SaveSlotButton* tipHeld_ = nullptr;
  // What an open confirmation window or question is about.
  boost::intrusive_ptr<SaveConfirmWindow> confirm_;
  std::u16string askedPath_, transferFrom_, transferTo_;
  std::int32_t askedEntry_ = -1, transferFromEntry_ = -1, transferToEntry_ = -1;
  std::unique_ptr<kiv::MessageBoxBase> box_;
  KeyHandler keys_{*this};
  Answers answers_{*this};
};

}  // namespace tessaro09sys
