#pragma once
// The pieces of the title's save screens: the slot button of the save and load window, the tip
// that shows a hovered slot's chapter, comment and play time, and the modal confirmation window
// that shows what is about to be saved or loaded.
//
// The confirmation window's save form lets the player type a comment of at most kCommentUnits
// UTF-16 units (the unit count the save file stores); a character that would not fit whole is
// refused, so a surrogate pair is never cut. While it is open its date and play time follow the
// clock every 200 ms: they are what the save will record. With two or more entries (the quick
// load) a date list stands in place of the date, and pointing at a date in the open list shows
// that save until the list closes.
//
// Enter and OK confirm; Escape, Cancel and a right click (on the window, or anywhere while it is
// the top modal part) close it unconfirmed.
//
// Style classes: the slot button c has "c-body" (thumbnail "c-thumbnail", date "c-date") and the
// newest mark "c-latest1"; the tip c has "c-usetime", "c-chapter", "c-comment"; the confirmation
// window is "kiv-saveconfirm" with "-header", "-caption", "-body", "-thumbnail", "-info-panel",
// "-chapter", "-message", "-usetime", "-comment-edit" or "-comment-text", "-date", "-date-list",
// "-footer", "-ok" and "-cancel".
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/context_manager.h"
#include "engine/context/summary.h"
#include "framework/core/timer_task.h"
#include "framework/ui/button.h"
#include "framework/ui/drop_down.h"
#include "framework/ui/edit_box.h"
#include "framework/ui/frame.h"
#include "framework/ui/image_label.h"
#include "framework/ui/panel.h"
#include "framework/ui/text_label.h"

namespace tessaro09sys {

// The summary items the save screens read.
struct SaveSummaryTexts {
  std::u16string chapter, comment, useTime, dateText;
  std::int64_t date = 0;  // 0 also when there is no date item
  bool hasDate = false;
  std::shared_ptr<vell::image::Image> thumbnail;
};
// Missing or mistyped items give empty texts, date 0 and no image; a missing date gives the
// placeholder date text.
SaveSummaryTexts readSaveSummaryTexts(const kiv::ContextSummary& summary);

// One entry of the save and load window. The date label shows the date over the time (a slot
// is too narrow for both on one line).
class SaveSlotButton final : public vell::wul::PushButton {
 public:
  SaveSlotButton(vell::imagecompo::Component* parent, std::string id, const std::string& className);
  ~SaveSlotButton() override;

  void setSlotData(std::shared_ptr<vell::image::Image> thumbnail, const std::u16string& dateText, std::int64_t date,
                   const std::u16string& chapter, const std::u16string& comment, const std::u16string& useTime);
  // No save: the no-data thumbnails; `note`, when not empty, stands where the date would (for a
  // style without a no-data picture, which would otherwise leave a bare frame).
  void setEmpty(std::shared_ptr<vell::image::Image> normal, std::shared_ptr<vell::image::Image> disabled,
                const std::u16string& note = {});
  // A file that does not read as a save: shown as there (the note in place of the date), so it is
  // not taken for a free slot.
  void setDamaged(std::shared_ptr<vell::image::Image> normal, std::shared_ptr<vell::image::Image> disabled,
                  const std::u16string& note);
  // Tells the change listeners when the enabled bit changes; the thumbnail follows it.
  void setSlotEnabled(bool enabled);

  bool hasData() const { return hasData_; }
  bool isDamaged() const { return damaged_; }
  // A file is there: a save, or a damaged one.
  bool hasFile() const { return hasData_ || damaged_; }
  std::int64_t getDate() const { return date_; }
  const std::u16string& getChapter() const { return chapter_; }
  const std::u16string& getComment() const { return comment_; }
  const std::u16string& getUseTime() const { return useTime_; }
  vell::wul::ImageLabel* thumbnailLabel() const { return thumbnail_.get(); }
  vell::wul::TextLabel* dateLabel() const { return dateLabel_.get(); }
  vell::wul::ImageLabel* latestMark() const { return latest_.get(); }

 private:
  boost::intrusive_ptr<vell::wul::Panel> body_;
  boost::intrusive_ptr<vell::wul::ImageLabel> thumbnail_;
  boost::intrusive_ptr<vell::wul::TextLabel> dateLabel_;
  boost::intrusive_ptr<vell::wul::ImageLabel> latest_;
  bool hasData_ = false;
  bool damaged_ = false;
  std::int64_t date_ = 0;
  std::u16string chapter_, comment_, useTime_;
  std::shared_ptr<vell::image::Image> normalThumb_, disabledThumb_;
};

// The hovered slot's chapter, comment and play time; hidden until its task runs.
class SaveInfoTip final : public vell::wul::Panel, public vell::core::TimerTask {
 public:
  SaveInfoTip(vell::imagecompo::Component* parent, std::string id, const std::string& className);
  ~SaveInfoTip() override;

  // Sets the three labels and sizes the tip to them.
  void setTexts(const std::u16string& chapter, const std::u16string& comment, const std::u16string& useTime);
  void hide() { setVisible(false); }
  // Shows the tip.
  void run() override;

  vell::wul::TextLabel* useTimeLabel() const { return useTime_.get(); }
  vell::wul::TextLabel* chapterLabel() const { return chapter_.get(); }
  vell::wul::TextLabel* commentLabel() const { return comment_.get(); }

 private:
  boost::intrusive_ptr<vell::wul::TextLabel> useTime_, chapter_, comment_;
};

// The comment field: at most kCommentUnits UTF-16 units, whole characters only.
class CommentEditBox final : public vell::wul::EditBox {
 public:
  CommentEditBox(vell::imagecompo::Component* parent, std::string id, std::string className, std::int32_t maxUnits);
  void onKeyTyped(const vell::imagecompo::KeyEvent& e) override;
  void onKeyPressed(const vell::imagecompo::KeyEvent& e) override;
  // The text, cut to the limit at a character boundary.
  std::u16string getComment() const;

 private:
  // Brings the text back within the limit after a key that put text in (a paste may bring
  // more than fits); `before` is the text the key found.
  void enforceLimit(const std::vector<char32_t>& before);
  std::int32_t maxUnits_;
  char32_t pendingHigh_ = 0;
};

// Cut to at most maxUnits UTF-16 units without splitting a surrogate pair.
std::u16string cutToUnits(const std::u16string& text, std::size_t maxUnits);

class SaveConfirmWindow final : public vell::wul::Frame,
                                public vell::core::ActionListener,
                                public vell::core::ChangeListener,
                                public vell::imagecompo::RoutedMouseEventListener,
                                public vell::core::TimerTask {
 public:
  static constexpr std::int32_t kCommentUnits = 24;
  static constexpr std::uint32_t kRefreshMs = 200;
  struct Entry {
    std::u16string path;
    kiv::ContextSummaryPtr summary;
  };

  // The manager is not owned (null: nothing to fill from).
  SaveConfirmWindow(vell::imagecompo::Component* parent, bool saveForm, kiv::ContextManager* manager);
  ~SaveConfirmWindow() override;

  void setCaption(const std::u16string& text) { caption_->setText(text); }
  void fill(const kiv::ContextSummary& summary);
  // False when there is no state to show.
  bool fillFromCurrent();
  // False when the file's summary does not read.
  bool fillFromFile(const std::u16string& path);
  void setEntries(const std::vector<Entry>& entries);
  void selectEntry(std::int32_t index);
  void showEntry(std::int32_t index);
  std::u16string getSelectedPath() const;
  std::int32_t getSelectedIndex() const { return selected_; }
  std::int32_t getShownIndex() const { return shown_; }
  // The typed comment (save form) or the shown one (load form).
  std::u16string getComment() const;
  bool isConfirmed() const { return confirmed_; }
  bool isEntryListEmpty() const { return emptyList_; }

  // Sized, centred, shown, modal; the save form's clock starts and the comment takes the focus.
  void open(bool takeFocus);
  void close() override;

  vell::wul::TextLabel* captionLabel() const { return caption_.get(); }
  vell::wul::ImageLabel* thumbnailLabel() const { return thumbnail_.get(); }
  vell::wul::TextLabel* chapterLabel() const { return chapter_.get(); }
  vell::wul::TextLabel* messageLabel() const { return message_.get(); }
  vell::wul::TextLabel* useTimeLabel() const { return useTime_.get(); }
  vell::wul::TextLabel* dateLabel() const { return date_.get(); }
  CommentEditBox* commentEdit() const { return commentEdit_.get(); }
  vell::wul::TextLabel* commentLabel() const { return commentText_.get(); }
  vell::wul::DropDownList* dateList() const { return dateList_.get(); }
  vell::wul::PushButton* okButton() const { return ok_.get(); }
  vell::wul::PushButton* cancelButton() const { return cancel_.get(); }

  void onAction(const vell::core::ActionEvent& event) override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;
  // The save form's clock.
  void run() override;

 private:
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(SaveConfirmWindow& window) : window_(window) {}
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
    bool acceptKey(const vell::imagecompo::KeyEvent& event) override;

   private:
    SaveConfirmWindow& window_;
  };
  void relayout();

  kiv::ContextManager* manager_;
  bool saveForm_;
  bool emptyList_ = false;
  bool confirmed_ = false;
  std::vector<Entry> entries_;
  std::int32_t selected_ = -1;
  std::int32_t shown_ = -1;
  boost::intrusive_ptr<vell::wul::Panel> header_, body_, info_, footer_;
  boost::intrusive_ptr<vell::wul::TextLabel> caption_, chapter_, message_, useTime_, commentText_, date_;
  // The load form's comment as the summary gives it (its label shows it over lines).
  std::u16string shownComment_;
  boost::intrusive_ptr<vell::wul::ImageLabel> thumbnail_;
  boost::intrusive_ptr<CommentEditBox> commentEdit_;
  boost::intrusive_ptr<vell::wul::DropDownList> dateList_;
  boost::intrusive_ptr<vell::wul::PushButton> ok_, cancel_;
  KeyHandler keys_{*this};
};

}  // namespace tessaro09sys
