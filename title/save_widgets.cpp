/*
 * Builds the pieces of a save screen: a slot button, an information tip, a comment box with a
 * length limit, and the window that confirms a save or a load. Data flows from a context summary
 * into the labels, and fitToLabel() breaks and cuts the longer texts. Comments are limited in
 * UTF-16 units, so a character outside the basic plane costs two. In the confirmation window
 * open() takes the input capture, and the buttons, the keys and a right press all end in close(),
 * which releases it; the opener then reads the confirmation, the path and the comment.
 */
#include "title/save_widgets.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/context/use_time.h"
#include "framework/image/image.h"
#include "framework/io/i18n.h"
#include "framework/io/text_encoding.h"
#include "framework/screen/text_layout_classes.h"
#include "framework/ui/key_command_map.h"

namespace tessaro09sys {

using vell::imagecompo::makeComponent;

namespace {

// The code point at `at` and where the next one starts.
std::pair<std::int32_t, std::size_t> codePointAt(const std::u16string& text, std::size_t at) {
  // decodeUtf16() moves p past the code point it reads, so the distance from the start of the text
  // is the next index: a pair at 3 gives 5.
  const char16_t* p = text.data() + at;
  const std::uint32_t c = vell::text::decodeUtf16(p, text.data() + text.size());
  return {static_cast<std::int32_t>(c), static_cast<std::size_t>(p - text.data())};
}

// A label draws its text on one line up to each line break; a text wider than the label is cut.
// The text as lines that fit the label's styled box instead: each broken where the line
// composition allows (between words, beside Japanese characters, never before a closing
// bracket or a comma), a word wider than the label anywhere; spaces at a break stay at the end
// of the line. Only the lines the box's height holds are kept, the last ending in "…" when
// text is left. Without a width in pixels the text is kept as it is.
std::u16string fitToLabel(vell::wul::TextLabel& label, const std::u16string& text) {
  const auto& renderer = label.getTextRenderer();
  const vell::wul::LayoutProperty& width = label.getWidthProperty();
  if (!renderer || width.kind != vell::wul::LayoutProperty::Pixels) return text;
  const std::int32_t lineSpace = label.getLineSpace();
  const auto fits = [&](const std::u16string& line) { return renderer->measureText(line, lineSpace).width <= width.value; };
  const auto classOf = [&](std::size_t at) {
    return vell::textlayout::CharClassTable::classOf(codePointAt(text, at).first);
  };
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // The body runs once even for an empty text, which gives the one line that lines.front() relies
  // on below.
  do {
    // The longest run from `start` that fits, and the last place in it where a line may end.
    std::size_t end = start, lastBreak = std::u16string::npos, previous = std::u16string::npos;
    while (end < text.size() && text[end] != u'\n') {
      const std::size_t next = codePointAt(text, end).second;
      // A space never stops the run, so spaces may hang over the edge. The first character is
      // taken even when it is too wide, so each pass moves start forward and the loop ends.
      if (text[end] != u' ' && end > start && !fits(text.substr(start, next - start))) break;
      // A break is noted at the character that would open the next line, and not at a space; this
      // is what leaves spaces at the end of the line before. At the start of a line previous is
      // npos, so no break is noted there.
      if (previous != std::u16string::npos && text[end] != u' ' &&
          vell::textlayout::canBreakBetween(classOf(previous), classOf(end), false))
        lastBreak = end;
      previous = end;
      end = next;
    }
    // Only a run stopped by the width goes back to a break. For "ab cd" with room for four
    // characters the scan stops at "d"; if a break is allowed before "c", end goes from 4 to 3 and
    // the lines are "ab " and "cd".
    if (end < text.size() && text[end] != u'\n' && lastBreak != std::u16string::npos) end = lastBreak;
    lines.push_back(text.substr(start, end - start));
    // A newline is stepped over, and one at the very end of the text adds no empty line.
    start = end < text.size() && text[end] == u'\n' ? end + 1 : end;
  } while (start < text.size());

  const vell::wul::LayoutProperty& height = label.getHeightProperty();
  if (height.kind == vell::wul::LayoutProperty::Pixels) {
    const std::int32_t pitch = std::max(renderer->getFontHeight() + lineSpace, 1);
    // The last line needs no spacing below it, hence the added lineSpace. Font height 20 and
    // spacing 4 give a pitch of 24, so a height of 44 holds (44 + 4) / 24 = 2 lines and a height
    // of 43 holds one. At least one line is kept.
    const std::size_t room = static_cast<std::size_t>(std::max((height.value + lineSpace) / pitch, 1));
    if (lines.size() > room) {
      lines.resize(room);
      std::u16string& last = lines.back();
      // Characters go from the end until the ellipsis fits as well, a surrogate pair in one step.
      // A line emptied this way still gets the ellipsis, however narrow the label.
      while (!last.empty() && !fits(last + u"…")) {
        const bool pair = last.size() >= 2 && last.back() >= 0xDC00 && last.back() < 0xE000;  // a low surrogate
        last.resize(last.size() - (pair ? 2 : 1));
      }
      last += u"…";
    }
  }
  std::u16string out = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) out += u'\n' + lines[i];
  return out;
}

}  // namespace

SaveSummaryTexts readSaveSummaryTexts(const kiv::ContextSummary& summary) {
  SaveSummaryTexts t;
  if (const auto* s = summary.findAs<kiv::ContextSummaryString>("chapter")) t.chapter = s->text();
  if (const auto* s = summary.findAs<kiv::ContextSummaryString>("comment")) t.comment = s->text();
  if (const auto* i = summary.findAs<kiv::ContextSummaryInt>("use_time"))
    t.useTime = formatUseTime(static_cast<std::uint32_t>(i->value()));
  const auto* date = summary.findAs<kiv::ContextSummaryDate>("date");
  t.date = date ? date->time() : 0;
  // Tells a missing date from a recorded time of 0, as the date field is 0 in both cases.
  t.hasDate = date != nullptr;
  t.dateText = kiv::formatSummaryDate(date);
  if (const auto* image = summary.findAs<kiv::ContextSummaryImage>("thumbnail")) t.thumbnail = image->image();
  return t;
}

// ---------------------------------------------------------------- SaveSlotButton

SaveSlotButton::SaveSlotButton(vell::imagecompo::Component* parent, std::string id, const std::string& className)
    : PushButton(parent, std::move(id), className) {
  body_ = makeComponent<vell::wul::Panel>(this, "", className + "-body");
  // Clicks on the pieces are the button's.
  body_->setPointerTransparent(true);
  body_->setInputEnabled(false);
  body_->setVisible(true);
  thumbnail_ = makeComponent<vell::wul::ImageLabel>(body_.get(), "", className + "-thumbnail");
  thumbnail_->setPointerTransparent(true);
  thumbnail_->setVisible(true);
  dateLabel_ = makeComponent<vell::wul::TextLabel>(body_.get(), "", className + "-date");
  dateLabel_->setPointerTransparent(true);
  dateLabel_->setVisible(false);
  latest_ = makeComponent<vell::wul::ImageLabel>(this, "", className + "-latest1");
  latest_->setPointerTransparent(true);
  latest_->setVisible(false);
}

SaveSlotButton::~SaveSlotButton() = default;

void SaveSlotButton::setSlotData(std::shared_ptr<vell::image::Image> thumbnail, const std::u16string& dateText,
                                 std::int64_t date, const std::u16string& chapter, const std::u16string& comment,
                                 const std::u16string& useTime) {
  hasData_ = true;
  damaged_ = false;
  normalThumb_ = disabledThumb_ = thumbnail;
  thumbnail_->setImage(std::move(thumbnail));
  std::u16string lines = dateText;
  // Only the first space becomes a line break, so a text of the form "DATE TIME" stands on two
  // lines; one without a space stays on one.
  if (const std::size_t space = lines.find(u' '); space != std::u16string::npos) lines[space] = u'\n';
  dateLabel_->setText(lines);
  dateLabel_->setVisible(!dateText.empty());
  date_ = date;
  chapter_ = chapter;
  comment_ = comment;
  useTime_ = useTime;
}

void SaveSlotButton::setEmpty(std::shared_ptr<vell::image::Image> normal, std::shared_ptr<vell::image::Image> disabled,
                              const std::u16string& note) {
  hasData_ = false;
  damaged_ = false;
  normalThumb_ = std::move(normal);
  disabledThumb_ = std::move(disabled);
  // Both pictures are kept, because setSlotEnabled() chooses between them again when the slot is
  // switched.
  thumbnail_->setImage(isEnabled() ? normalThumb_ : disabledThumb_);
  dateLabel_->setText(note);
  dateLabel_->setVisible(!note.empty());
  date_ = 0;
  chapter_.clear();
  comment_.clear();
  useTime_.clear();
}

void SaveSlotButton::setDamaged(std::shared_ptr<vell::image::Image> normal, std::shared_ptr<vell::image::Image> disabled,
                                const std::u16string& note) {
  setEmpty(std::move(normal), std::move(disabled), note);
  // Set after setEmpty(), which clears it. hasData_ stays false, so a damaged slot also counts as
  // one without data.
  damaged_ = true;
}

void SaveSlotButton::setSlotEnabled(bool enabled) {
  // The model posts its own change event with the bits that moved.
  if (enabled != isEnabled()) setEnabled(enabled);
  thumbnail_->setImage(enabled ? normalThumb_ : disabledThumb_);
  invalidate();
}

// ---------------------------------------------------------------- SaveInfoTip

SaveInfoTip::SaveInfoTip(vell::imagecompo::Component* parent, std::string id, const std::string& className)
    : Panel(parent, std::move(id), className) {
  setFocusable(false);
  setInputEnabled(false);
  setPointerTransparent(true);
  useTime_ = makeComponent<vell::wul::TextLabel>(this, "", className + "-usetime");
  chapter_ = makeComponent<vell::wul::TextLabel>(this, "", className + "-chapter");
  comment_ = makeComponent<vell::wul::TextLabel>(this, "", className + "-comment");
  for (vell::wul::TextLabel* label : {useTime_.get(), chapter_.get(), comment_.get()}) {
    label->setPointerTransparent(true);
    label->setVisible(true);
  }
  setVisible(false);
}

// run() is what makes the hidden tip visible; a showing still waiting is called off before the
// labels go.
SaveInfoTip::~SaveInfoTip() { cancel(); }

void SaveInfoTip::setTexts(const std::u16string& chapter, const std::u16string& comment,
                           const std::u16string& useTime) {
  chapter_->setText(chapter);
  comment_->setText(fitToLabel(*comment_, comment));
  useTime_->setText(useTime);
  // Packed last, when the labels hold the texts that the size depends on.
  pack();
}

void SaveInfoTip::run() { setVisible(true); }

// ---------------------------------------------------------------- CommentEditBox

namespace {

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
std::size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

}  // namespace

std::u16string cutToUnits(const std::u16string& text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  // The text is longer than maxUnits here, so text[n] exists. For "ab" and a pair with a limit of
  // 3, unit 2 is a high half and unit 3 its low half, so n drops to 2 and the whole pair is left
  // out.
  std::size_t n = maxUnits;
  // Never keep the first half of a pair without its second.
  if (n > 0 && isHighSurrogate(text[n - 1]) && isLowSurrogate(text[n])) --n;
  return text.substr(0, n);
}

CommentEditBox::CommentEditBox(vell::imagecompo::Component* parent, std::string id, std::string className,
                               std::int32_t maxUnits)
    : EditBox(parent, std::move(id), std::move(className)), maxUnits_(maxUnits) {
  // Each character takes at least one unit.
  setMaxLength(maxUnits);
}

void CommentEditBox::onKeyTyped(const vell::imagecompo::KeyEvent& e) {
  if (!isEnabled()) return;
  char32_t c = static_cast<char32_t>(e.keyCode);
  if (e.keyCode >= 32 && e.keyCode <= 0x10FFFF) {
    // Halves of a pair are joined here, so the check below sees the whole character.
    if (isHighSurrogate(c)) {
      // The first half puts nothing in; it waits for the next typed key.
      pendingHigh_ = c;
      return;
    }
    // For example 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (isLowSurrogate(c) && pendingHigh_) c = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (c - 0xDC00);
    pendingHigh_ = 0;
    // Counts the units that remain once the typed character has replaced the selection. With a
    // limit of 10, a full text and two units selected, kept is 8, so a two-unit character still
    // goes in.
    std::size_t kept = 0;
    const auto& points = getCodePoints();
    const std::int32_t from = std::min(getSelectionAnchor(), getSelectionEnd());
    const std::int32_t to = std::max(getSelectionAnchor(), getSelectionEnd());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(points.size()); ++i)
      if (!hasSelection() || i < from || i >= to) kept += unitsOf(points[static_cast<std::size_t>(i)]);
    if (kept + unitsOf(c) > static_cast<std::size_t>(maxUnits_)) return;
    vell::imagecompo::KeyEvent joined = e;
    joined.keyCode = static_cast<std::int32_t>(c);
    EditBox::onKeyTyped(joined);
    return;
  }
  // Codes outside the range above go on without the unit check. A waiting half is dropped, so it
  // cannot join a later one across another key.
  pendingHigh_ = 0;
  EditBox::onKeyTyped(e);
}

void CommentEditBox::onKeyPressed(const vell::imagecompo::KeyEvent& e) {
  // What a key will put in is not known beforehand, so the old text is copied, the key is handled,
  // and enforceLimit() compares the two.
  const std::vector<char32_t> before = getCodePoints();
  EditBox::onKeyPressed(e);
  enforceLimit(before);
}

// With a limit of 5, the caret after "b" in "abcd" and "XYZ" put in, the new text is "abXYZcd":
// head is 2, tail 2, kept 4 and room 1. One character of the insertion stays, which gives "abXcd"
// with the caret at 3.
void CommentEditBox::enforceLimit(const std::vector<char32_t>& before) {
  const std::vector<char32_t> after = getCodePoints();
  const auto units = [](const char32_t* from, const char32_t* to) {
    std::size_t n = 0;
    for (; from != to; ++from) n += unitsOf(*from);
    return n;
  };
  const std::size_t limit = static_cast<std::size_t>(maxUnits_);
  if (units(after.data(), after.data() + after.size()) <= limit) return;
  // What the key kept of the old text is a common head and tail; what it put in lies between.
  // The text put in gives way, whole characters from its end, so the comment typed so far stays.
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  // Taking head off both sizes keeps a character from counting in both parts: from "aa" to "aaa"
  // head is 2, so tail must stay 0.
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const std::size_t kept = units(after.data(), after.data() + head) +
                           units(after.data() + after.size() - tail, after.data() + after.size());
  // The kept parts come from the old text, so this case means that the old text was over the limit
  // by itself. The whole text is cut and the caret goes to its end.
  if (kept > limit) {
    setText(cutToUnits(getText(), limit));
    setCaretPosition(getLength(), false);
    return;
  }
  // Stops at the first character that does not fit, so with room for one unit a pair is left out
  // whole.
  std::size_t end = head, room = limit - kept;
  while (end < after.size() - tail && unitsOf(after[end]) <= room) room -= unitsOf(after[end++]);
  std::vector<char32_t> text(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(end));
  text.insert(text.end(), after.end() - static_cast<std::ptrdiff_t>(tail), after.end());
  setText(vell::wul::codePointsToUtf16(text.data(), text.data() + text.size()));
  setCaretPosition(static_cast<std::int32_t>(end), false);
}

std::u16string CommentEditBox::getComment() const {
  // Text can also come through setText(), which neither key handler sees, so the limit is applied
  // once more on the way out.
  return cutToUnits(getText(), static_cast<std::size_t>(maxUnits_));
}

// ---------------------------------------------------------------- SaveConfirmWindow

SaveConfirmWindow::SaveConfirmWindow(vell::imagecompo::Component* parent, bool saveForm, kiv::ContextManager* manager)
    : Frame(parent, saveForm ? "save-confirm-window" : "load-confirm-window", "kiv-saveconfirm"),
      manager_(manager),
      saveForm_(saveForm) {
  setFocusable(true);
  addKeyListener(&keys_);
  addRoutedListener(vell::imagecompo::kListRightPressed, this);

  header_ = makeComponent<vell::wul::Panel>(this, "header", "kiv-saveconfirm-header");
  caption_ = makeComponent<vell::wul::TextLabel>(header_.get(), "caption", "kiv-saveconfirm-caption");
  caption_->setText(vell::i18n::translate("Save Confirmation"));
  body_ = makeComponent<vell::wul::Panel>(this, "body", "kiv-saveconfirm-body");
  body_->setFocusable(true);
  thumbnail_ = makeComponent<vell::wul::ImageLabel>(body_.get(), "thumbnail", "kiv-saveconfirm-thumbnail");
  info_ = makeComponent<vell::wul::Panel>(body_.get(), "info-panel", "kiv-saveconfirm-info-panel");
  info_->setFocusable(true);
  chapter_ = makeComponent<vell::wul::TextLabel>(info_.get(), "chapter", "kiv-saveconfirm-chapter");
  message_ = makeComponent<vell::wul::TextLabel>(info_.get(), "message", "kiv-saveconfirm-message");
  useTime_ = makeComponent<vell::wul::TextLabel>(info_.get(), "usetime", "kiv-saveconfirm-usetime");
  // Just one of the two comment widgets is made. The other pointer stays null, and the later code
  // tests the pointers to tell the forms apart.
  if (saveForm_)
    commentEdit_ = makeComponent<CommentEditBox>(info_.get(), "comment", "kiv-saveconfirm-comment-edit", kCommentUnits);
  else
    commentText_ = makeComponent<vell::wul::TextLabel>(info_.get(), "comment", "kiv-saveconfirm-comment-text");
  date_ = makeComponent<vell::wul::TextLabel>(info_.get(), "date", "kiv-saveconfirm-date");
  footer_ = makeComponent<vell::wul::Panel>(this, "footer", "kiv-saveconfirm-footer");
  ok_ = makeComponent<vell::wul::PushButton>(footer_.get(), "ok-button", "kiv-saveconfirm-ok");
  ok_->setText(vell::i18n::translate(saveForm_ ? "Save" : "Load"));
  // onAction() checks these values, 1 here and 2 for the cancel button, together with the source
  // of the event.
  ok_->setActionEvent(1, 0, 0);
  cancel_ = makeComponent<vell::wul::PushButton>(footer_.get(), "cancel-button", "kiv-saveconfirm-cancel");
  cancel_->setText(vell::i18n::translate("Cancel"));
  cancel_->setActionEvent(2, 0, 0);
  for (vell::imagecompo::Component* c :
       std::initializer_list<vell::imagecompo::Component*>{header_.get(), caption_.get(), body_.get(), thumbnail_.get(),
                                                           info_.get(), chapter_.get(), message_.get(), useTime_.get(),
                                                           date_.get(), footer_.get(), ok_.get(), cancel_.get()})
    c->setVisible(true);
  if (commentEdit_) commentEdit_->setVisible(true);
  if (commentText_) commentText_->setVisible(true);
  ok_->addActionListener(this);
  cancel_->addActionListener(this);
  setVisible(false);
}

SaveConfirmWindow::~SaveConfirmWindow() {
  // The refresh stops and the listeners come off while the widgets still exist. dateList_ is there
  // only when two or more entries were set.
  cancel();
  removeKeyListener(&keys_);
  removeRoutedListener(vell::imagecompo::kListRightPressed, this);
  ok_->removeActionListener(this);
  cancel_->removeActionListener(this);
  if (dateList_) dateList_->removeChangeListener(this);
}

void SaveConfirmWindow::fill(const kiv::ContextSummary& summary) {
  if (const auto* s = summary.findAs<kiv::ContextSummaryString>("chapter")) chapter_->setText(s->text());
  if (const auto* s = summary.findAs<kiv::ContextSummaryString>("textarea"))
    message_->setText(fitToLabel(*message_, s->text()));
  // date_ is null once setEntries() has put the list of dates in its place.
  if (date_) date_->setText(kiv::formatSummaryDate(summary.findAs<kiv::ContextSummaryDate>("date")));
  if (const auto* s = summary.findAs<kiv::ContextSummaryString>("comment")) {
    if (commentEdit_) commentEdit_->setText(cutToUnits(s->text(), kCommentUnits));
    if (commentText_) {
      // getComment() gives back this full text, as the label may hold a broken and shortened one.
      shownComment_ = s->text();
      commentText_->setText(fitToLabel(*commentText_, shownComment_));
    }
  }
  if (const auto* i = summary.findAs<kiv::ContextSummaryInt>("use_time"))
    useTime_->setText(formatUseTime(static_cast<std::uint32_t>(i->value())));
  if (const auto* image = summary.findAs<kiv::ContextSummaryImage>("thumbnail")) thumbnail_->setImage(image->image());
}

bool SaveConfirmWindow::fillFromCurrent() {
  // Without a manager or a summary the widgets stay as they are and the caller gets false.
  const kiv::ContextSummaryPtr summary = manager_ ? manager_->makeSummary() : nullptr;
  if (!summary) return false;
  fill(*summary);
  return true;
}

bool SaveConfirmWindow::fillFromFile(const std::u16string& path) {
  const kiv::ContextSummaryPtr summary = manager_ ? manager_->readSummary(path) : nullptr;
  if (!summary) return false;
  fill(*summary);
  return true;
}

void SaveConfirmWindow::setEntries(const std::vector<Entry>& entries) {
  if (entries.empty()) {
    emptyList_ = true;
    return;
  }
  // The first list that is not empty counts; later calls change nothing, so the date list is built
  // once.
  if (!entries_.empty()) return;
  entries_ = entries;
  // A single entry keeps the plain date label. From two on, a drop-down list takes its place,
  // filled in the order of entries_, so that an index in the list is also an index there.
  if (entries_.size() >= 2) {
    info_->removeChild(date_.get());
    date_.reset();
    dateList_ = makeComponent<vell::wul::DropDownList>(info_.get(), "date-list", "kiv-saveconfirm-date-list");
    for (const Entry& e : entries_)
      dateList_->addItem(kiv::formatSummaryDate(e.summary ? e.summary->findAs<kiv::ContextSummaryDate>("date") : nullptr));
    dateList_->setSelectedIndex(0);
    // Added after the first selection, so setSelectedIndex(0) is not reported to onChanged().
    dateList_->addChangeListener(this);
    dateList_->setVisible(true);
  }
  selectEntry(0);
}

// selected_ decides what getSelectedPath() gives, shown_ what the widgets display. Going from
// entry 0 to entry 2 in the open list makes shown_ 2 while selected_ stays 0; choosing entry 2
// then moves selected_, and showEntry() has nothing left to do.
void SaveConfirmWindow::selectEntry(std::int32_t index) {
  if (index == selected_ || index < 0 || index >= static_cast<std::int32_t>(entries_.size())) return;
  selected_ = index;
  showEntry(index);
}

void SaveConfirmWindow::showEntry(std::int32_t index) {
  if (index == shown_ || index < 0 || index >= static_cast<std::int32_t>(entries_.size())) return;
  shown_ = index;
  if (const auto& summary = entries_[static_cast<std::size_t>(index)].summary) fill(*summary);
  // Another entry's texts can change the size, so the window is packed and centred again.
  relayout();
  invalidate();
}

std::u16string SaveConfirmWindow::getSelectedPath() const {
  if (selected_ < 0 || selected_ >= static_cast<std::int32_t>(entries_.size())) return {};
  return entries_[static_cast<std::size_t>(selected_)].path;
}

std::u16string SaveConfirmWindow::getComment() const {
  if (commentEdit_) return commentEdit_->getComment();
  return shownComment_;
}

void SaveConfirmWindow::relayout() {
  pack();
  centerInParent();
}

void SaveConfirmWindow::open(bool takeFocus) {
  // Done before show(), so the window appears with its size and place already set.
  relayout();
  show(takeFocus);
  // Not exclusive: input inside reaches the widgets, input elsewhere comes to the window.
  pushCapture(this, false);
  // The save form shows a running clock and use time, which run() renews; the load form keeps the
  // recorded values.
  if (saveForm_) scheduleFixedDelay(kRefreshMs, kRefreshMs);
  if (commentEdit_) commentEdit_->requestFocus();
}

void SaveConfirmWindow::close() {
  // A second call does nothing, so the capture is released once for an open window.
  if (!isOpen()) return;
  cancel();
  releaseCapture(this);
  Frame::close();
}

void SaveConfirmWindow::run() {
  if (!isOpen()) return;
  if (date_) {
    // The date summarizer's clock where there is one: the date the save will record.
    kiv::ContextSummarizer* dates = manager_ ? manager_->findSummarizer("date") : nullptr;
    // The item is held in a variable because the date pointer below points into it. Without a
    // summarizer, or with an item of another type, the wall clock is used.
    const kiv::ContextSummaryItemPtr item = dates ? dates->summarize() : nullptr;
    const auto* date = dynamic_cast<const kiv::ContextSummaryDate*>(item.get());
    const kiv::ContextSummaryDate now(date ? date->time() : kiv::wallClockNow());
    date_->setText(kiv::formatSummaryDate(&now));
  }
  if (kiv::ContextSummarizer* s = manager_ ? manager_->findSummarizer("use_time") : nullptr) {
    const kiv::ContextSummaryItemPtr item = s->summarize();
    if (const auto* i = dynamic_cast<const kiv::ContextSummaryInt*>(item.get()))
      useTime_->setText(formatUseTime(static_cast<std::uint32_t>(i->value())));
  }
}

void SaveConfirmWindow::onAction(const vell::core::ActionEvent& event) {
  if (!isOpen()) return;
  if (event.source == vell::wul::eventSourceOf(ok_.get()) && event.values[0] == 1) {
    // Set before close(), because the listener of the frame event that follows reads
    // isConfirmed().
    confirmed_ = true;
    close();
  } else if (event.source == vell::wul::eventSourceOf(cancel_.get()) && event.values[0] == 2) {
    close();
  }
}

void SaveConfirmWindow::onChanged(const vell::core::ChangeEvent& event) {
  if (!isOpen() || !dateList_ || event.source != vell::wul::eventSourceOf(dateList_.get())) return;
  switch (event.changed) {
    case vell::wul::DropDownList::kSelectedWord: {
      const std::int32_t i = dateList_->getSelectedIndex();
      // An index of no selection, or one past the end, leaves the chosen entry as it is.
      if (i >= 0 && i < dateList_->getItemCount()) selectEntry(i);
      break;
    }
    case vell::wul::DropDownList::kCurrentWord:
      // Moving through the open list previews an entry without choosing it.
      showEntry(event.value);
      break;
    case vell::wul::DropDownList::kOpenWord: {
      if (event.value != 0) break;
      // The list closed: back to the chosen one.
      const std::int32_t chosen = selected_;
      // Clearing shown_ gets past the early return in showEntry(), so the chosen entry is filled
      // in again.
      shown_ = -1;
      showEntry(chosen);
      break;
    }
    default:
      break;
  }
}

void SaveConfirmWindow::onRightPressed(vell::imagecompo::RoutedEventArgs& args) {
  if (!isOpen()) return;
  // Marked as handled, as the press is used up by closing the window. confirmed_ is not set, so
  // this counts as a cancel.
  args.handled = true;
  close();
}

bool SaveConfirmWindow::KeyHandler::acceptKey(const vell::imagecompo::KeyEvent& event) {
  return window_.isOpen() &&
         (vell::wul::matchKeyCommand(u"Basic.Enter", event) || vell::wul::matchKeyCommand(u"Basic.Escape", event));
}

void SaveConfirmWindow::KeyHandler::onKeyPressed(const vell::imagecompo::KeyEvent& event) {
  if (!window_.isOpen()) return;
  if (vell::wul::matchKeyCommand(u"Basic.Enter", event)) {
    // Enter takes the same path as the OK button, the flag first and then close(); Escape closes
    // without the flag, as the cancel button does.
    window_.confirmed_ = true;
    window_.close();
  } else if (vell::wul::matchKeyCommand(u"Basic.Escape", event)) {
    window_.close();
  }
}

}  // namespace tessaro09sys
