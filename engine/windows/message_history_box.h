#pragma once
// The scrolling view of the message history window. Built once from every record of the history
// buffer, oldest first: each message becomes a page (its lines laid out with ruby by the text
// layouter), the pages stacked top to bottom like a book. Only the pages in view have a widget, a
// page button that draws the page's characters; a click on it replays the message's voices and,
// when the scenario allows it, copies its text. A page recorded with a save point still in the
// rewind queue carries a small load button; a run of pages of one numbered (msgsync) group gets a
// button beside them that replays the voices of the whole group.
//
// Records read (the buffer's layout, engine/text/message_history.h):
//   1 voice {u32 resource, u32 class}: a voice of the current message (a payload shorter than 8
//     bytes gives {-1, -1}); 2, 0x4005, 0x8005: the message ends; 3: text of the message (a
//     line feed in it starts a new line); 4: a line break; 8 / 9: the base / ruby text of one
//     ruby pair; 10 {u32 serial}: the message's save point (missing bytes read as 0, the last one
//     wins); 0x4006 / 0x8006: a msgsync group opens (numbered from 1) / closes; 0x4007: the ruby
//     lists are emptied; 0x8007: the pairs are laid out when both lists have the same length.
//   Other kinds are skipped. A message with neither text nor voice nor save point has no page.
//
// Style properties of the box (lengths in pixels; absent or of another type: the default):
//   "text-renderer", "text-renderer-ruby" (default: the base one), "text-color" (0xFFFFFFFF),
//   "book-padding-left|top|right|bottom", "space-page-to-page", "page-padding-left|top|right|
//   bottom", "space-line-to-line", "msgsync-position-left", "msgsync-size-width",
//   "voice-mark-left|top", "voice-mark-image" (an image id, -1: the character U+266A),
//   "line-text-width" (520), "view-line-count" (16).
// Its preferred size is the book's width by view-line-count lines of the base font.
//
// Style classes of its children: "kiv-msghist-page-button-active" (a page with a voice, or any
// page while copying is enabled), "kiv-msghist-page-button-inactive", "kiv-msghist-load-button"
// (text U+25B2), "kiv-msghist-msgsync-button".
//
// Action events the box posts to its listeners: {load event kind, save-point serial, 0} for a
// load button whose point is still queued. Its own buttons send {1, page, 0} (a page),
// {2, first, end} (a msgsync button) and {3, page, 0} (a load button).
#include <boost/intrusive_ptr.hpp>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/event_message.h"
#include "framework/image/image.h"
#include "framework/screen/text_layout.h"
#include "framework/ui/background.h"
#include "framework/ui/button.h"
#include "framework/ui/text_renderer.h"

namespace kiv {

class ContextManager;
class MessageHistoryBuffer;
class MessageHistoryVoicePlayer;

namespace msghist::layout {

struct Voice {
  std::uint32_t resource = 0xFFFFFFFFu;
  std::uint32_t audioClass = 0xFFFFFFFFu;
  bool operator==(const Voice&) const = default;
};

struct PlacedGlyph {
  static constexpr std::int32_t kBase = 1;
  static constexpr std::int32_t kRuby = 2;
  std::int32_t kind = kBase;
  std::uint32_t code = 0;
  // The top-left of the character box from the page's text origin.
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Page {
  std::vector<PlacedGlyph> glyphs;
  std::vector<Voice> voices;
  std::optional<std::uint32_t> loadPoint;
  std::int32_t width = INT_MIN;  // the laid-out text
  std::int32_t height = INT_MIN;
  std::int32_t x = INT_MIN;  // the outer box in the book
  std::int32_t y = INT_MIN;
  std::int32_t group = -1;
};

class Book {
 public:
  struct Settings {
    vell::wul::Insets bookPadding;
    vell::wul::Insets pagePadding;
    std::int32_t pageGap = 0;
    std::int32_t lineTextWidth = 520;
  };
  explicit Book(const Settings& settings);

  // Stacks the page under the others; a null page is refused.
  void addPage(std::unique_ptr<Page> page);
  const std::vector<std::unique_ptr<Page>>& pages() const { return pages_; }
  const Settings& settings() const { return settings_; }
  std::int32_t width() const { return width_; }
  std::int32_t totalHeight() const { return totalHeight_; }
  // A page's box with its paddings, in book coordinates.
  vell::Rect outerBox(const Page& page) const;

 private:
  Settings settings_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::int32_t width_;
  std::int32_t totalHeight_;
};

// One character for the layouter, measured with its renderer.
class LayouterCharacter final : public vell::textlayout::Inline {
 public:
  LayouterCharacter(std::uint32_t codePoint, std::shared_ptr<vell::wul::TextRenderer> renderer,
                    std::shared_ptr<vell::textlayout::RubyText> ruby);
  std::uint32_t codePoint;
  std::shared_ptr<vell::wul::TextRenderer> renderer;
  // How far the glyph sits right of its place (half-width punctuation).
  std::int32_t shift = 0;
};

// Walks the history into a book.
class PageBuilder {
 public:
  PageBuilder(std::shared_ptr<vell::wul::TextRenderer> base, std::shared_ptr<vell::wul::TextRenderer> ruby,
              std::int32_t lineGap, const Book::Settings& settings);

  Book build(const MessageHistoryBuffer& history);
  void addText(const std::u16string& text);
  void addRubyPairs(const std::vector<std::u16string>& bases, const std::vector<std::u16string>& rubies);
  Page& currentPage();
  void finishPage(Book& book);

 private:
  void resetLayouter();
  // Appends one base character (a line feed starts a new line instead).
  void addBaseCharacter(std::uint32_t codePoint, const std::shared_ptr<vell::textlayout::RubyText>& ruby);

  std::shared_ptr<vell::wul::TextRenderer> base_;
  std::shared_ptr<vell::wul::TextRenderer> ruby_;
  std::int32_t lineGap_;
  std::int32_t lineLength_;
  Book::Settings settings_;
  std::unique_ptr<vell::textlayout::Layouter> layouter_;
  std::unique_ptr<Page> page_;
  std::vector<std::shared_ptr<LayouterCharacter>> baseChars_;
  std::vector<std::shared_ptr<LayouterCharacter>> rubyChars_;
  std::int32_t groupCounter_ = 0;
  std::int32_t group_ = -1;
};

// The code points of UTF-16 text: a surrogate pair is one, a high surrogate without its low half
// or a 0 ends the text.
std::vector<std::uint32_t> codePointsOf(const std::u16string& text);

}  // namespace msghist::layout

class MessageHistoryBox;

class MessageHistoryMsgSyncButton final : public vell::wul::PushButton {
 public:
  MessageHistoryMsgSyncButton(MessageHistoryBox* box, std::int32_t x, std::int32_t y, std::size_t first,
                              std::size_t end);
  std::int32_t bookX() const { return x_; }
  std::int32_t bookY() const { return y_; }
  std::size_t firstPage() const { return first_; }
  std::size_t endPage() const { return end_; }

 private:
  std::int32_t x_;
  std::int32_t y_;
  std::size_t first_;
  std::size_t end_;
};

class MessageHistoryPageButton final : public vell::wul::PushButton {
 public:
  MessageHistoryPageButton(MessageHistoryBox* box, std::size_t index, const msghist::layout::Page& page,
                           bool active);
  void paint(vell::imagecompo::Canvas& canvas) override;

  std::size_t pageIndex() const { return index_; }
  const msghist::layout::Page& page() const { return page_; }
  vell::wul::PushButton* loadButton() const { return load_.get(); }
  const boost::intrusive_ptr<MessageHistoryMsgSyncButton>& msgSyncButton() const { return msgSync_; }

 private:
  friend class MessageHistoryBox;
  MessageHistoryBox& box_;
  std::size_t index_;
  const msghist::layout::Page& page_;
  boost::intrusive_ptr<vell::wul::PushButton> load_;
  boost::intrusive_ptr<MessageHistoryMsgSyncButton> msgSync_;
};

class MessageHistoryBox final : public vell::wul::UIComponentWithBG, public vell::core::ActionListener {
 public:
  static constexpr std::int32_t kPageAction = 1;
  static constexpr std::int32_t kMsgSyncAction = 2;
  static constexpr std::int32_t kLoadAction = 3;

  // None of the pointers is owned; the history and the context manager may be null.
  MessageHistoryBox(vell::imagecompo::Component* parent, std::string id, std::string className,
                    const MessageHistoryBuffer* history, bool copyEnabled, ContextManager* context);
  ~MessageHistoryBox() override;

  void setVoicePlayer(MessageHistoryVoicePlayer* player) { voicePlayer_ = player; }
  void setLoadEventKind(std::int32_t kind) { loadEventKind_ = kind; }
  void addActionListener(vell::core::ActionListener* listener) { listeners_.add(listener); }

  std::int32_t getScrollY() const { return scrollY_; }
  void setScrollY(std::int32_t y) { scrollY_ = y; }
  std::int32_t getMaxScrollY() const;
  std::int32_t getTotalHeight() const { return book_.totalHeight(); }
  const std::shared_ptr<vell::wul::TextRenderer>& getTextRenderer() const { return base_; }
  // The base font's height, 16 without a renderer.
  std::int32_t fontHeight() const;
  // Widgets for the pages in view, and only for them.
  void updateVisiblePages();

  const msghist::layout::Book& book() const { return book_; }
  // The page buttons in view, in page order, and the first page they show.
  const std::vector<boost::intrusive_ptr<MessageHistoryPageButton>>& pageButtons() const { return buttons_; }
  std::size_t firstPageInView() const { return first_; }

  vell::wul::Size getContentSize() override;
  void onAction(const vell::core::ActionEvent& event) override;

 private:
  friend class MessageHistoryPageButton;
  boost::intrusive_ptr<MessageHistoryPageButton> makePageButton(std::size_t index);
  boost::intrusive_ptr<MessageHistoryMsgSyncButton> makeMsgSyncButton(std::size_t index);
  // The page text of base glyphs, as copied.
  static std::u16string pageText(const msghist::layout::Page& page);
  bool isQueued(std::uint32_t serial) const;

  bool copyEnabled_;
  ContextManager* context_;
  std::shared_ptr<vell::wul::TextRenderer> base_;
  std::shared_ptr<vell::wul::TextRenderer> ruby_;
  std::uint32_t textColor_;
  std::int32_t msgSyncLeft_;
  std::int32_t msgSyncWidth_;
  std::int32_t lineGap_;
  std::int32_t voiceMarkLeft_;
  std::int32_t voiceMarkTop_;
  std::shared_ptr<vell::image::Image> voiceMark_;
  std::int32_t viewLines_;
  msghist::layout::Book book_;
  MessageHistoryVoicePlayer* voicePlayer_ = nullptr;
  std::int32_t loadEventKind_ = 0;
  vell::wul::ActionListenerList listeners_;
  std::vector<boost::intrusive_ptr<MessageHistoryPageButton>> buttons_;
  std::size_t first_ = 0;
  std::int32_t scrollY_ = 0;
};

}  // namespace kiv
