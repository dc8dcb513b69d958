/*
 * Lays out the recorded message history as a book of pages and shows it as a scrolled column of
 * buttons. PageBuilder::build walks the records once, feeds characters to a line layouter and
 * closes a page at the breaks; Book stacks the finished pages from top to bottom.
 * MessageHistoryBox holds buttons just for the pages in view, so updateVisiblePages has to run
 * after a change of scrollY_ or of the height. Clicks come back through onAction, which finds the
 * page by its index in the book and plays voices, copies text or fires the load event.
 */
#include "engine/windows/message_history_box.h"

#include <algorithm>

#include "engine/context/context_manager.h"
#include "engine/text/message_history.h"
#include "engine/windows/message_history_voice.h"
#include "framework/io/shell.h"
#include "framework/screen/canvas.h"
#include "framework/screen/text_layout_measure.h"
#include "framework/ui/shape.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/text_label.h"

namespace kiv {

using vell::Rect;
using vell::imagecompo::makeComponent;
using vell::wul::TextRenderer;

namespace msghist::layout {

namespace {

// Measures used when there is no text renderer: pages can still be laid out then, though their
// glyphs are not drawn.
constexpr std::int32_t kDefaultFontHeight = 16;
constexpr std::int32_t kDefaultAscent = 14;

std::int32_t heightOf(const TextRenderer* r) { return r ? r->getFontHeight() : kDefaultFontHeight; }
std::int32_t ascentOf(const TextRenderer* r) { return r ? r->getFontAscent() : kDefaultAscent; }

}  // namespace

// Decodes UTF-16. A zero unit, or a high surrogate without its low one, ends the text there and
// keeps what came before; a low surrogate standing alone passes through unchanged.
std::vector<std::uint32_t> codePointsOf(const std::u16string& text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) break;
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
      // skips the low half.
      out.push_back(0x10000u + ((static_cast<std::uint32_t>(u) - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
      ++i;
      continue;
    }
    out.push_back(u);
  }
  return out;
}

// ---------------------------------------------------------------- Book

Book::Book(const Settings& settings)
    : settings_(settings),
      width_(settings.pagePadding.left + settings.lineTextWidth + settings.pagePadding.right +
             settings.bookPadding.left + settings.bookPadding.right),
      totalHeight_(settings.bookPadding.top + settings.bookPadding.bottom) {}

void Book::addPage(std::unique_ptr<Page> page) {
  if (!page) return;
  if (!pages_.empty()) totalHeight_ += settings_.pageGap;
  page->x = settings_.bookPadding.left;
  // totalHeight_ already contains the bottom padding, so the new page starts that much higher.
  // With book padding 10, page padding 5, gap 8 and text heights 100 and 50, the total starts at
  // 20; the first page lies at 10 and makes it 130, the second lies at 138 - 10 = 128 and makes it
  // 198.
  page->y = totalHeight_ - settings_.bookPadding.bottom;
  const vell::wul::Insets& p = settings_.pagePadding;
  width_ = std::max(width_, settings_.bookPadding.right + page->width + p.right + p.left + settings_.bookPadding.left);
  totalHeight_ += page->height + p.bottom + p.top;
  pages_.push_back(std::move(page));
}

// A page's x and y are the corner of its padded box, while its width and height are those of the
// text alone, so the padding is added to the size only.
Rect Book::outerBox(const Page& page) const {
  const vell::wul::Insets& p = settings_.pagePadding;
  return Rect(page.x, page.y, page.width + p.left + p.right, page.height + p.top + p.bottom);
}

// ---------------------------------------------------------------- LayouterCharacter

LayouterCharacter::LayouterCharacter(std::uint32_t cp, std::shared_ptr<TextRenderer> r,
                                     std::shared_ptr<vell::textlayout::RubyText> ruby)
    : codePoint(cp), renderer(std::move(r)) {
  // Filled in before measuring, since measureCharacter is handed this very object.
  code = static_cast<std::int32_t>(cp);
  rubyText = std::move(ruby);
  if (renderer) {
    shift = vell::textlayout::measureCharacter(renderer->font(), *this);
    return;
  }
  // Control characters take no room: without a renderer a tab advances by 0 and a letter by 16,
  // before the punctuation adjustment below.
  advance = cp < 32 ? 0 : kDefaultFontHeight;
  emAdvance = kDefaultFontHeight;
  ascent = kDefaultAscent;
  height = kDefaultFontHeight;
  vell::textlayout::fitFullWidthPunctuation(code, emAdvance, advance, shift);
}

// ---------------------------------------------------------------- PageBuilder

PageBuilder::PageBuilder(std::shared_ptr<TextRenderer> base, std::shared_ptr<TextRenderer> ruby, std::int32_t lineGap,
                         const Book::Settings& settings)
    : base_(std::move(base)),
      ruby_(std::move(ruby)),
      lineGap_(lineGap),
      lineLength_(std::max(0, settings.lineTextWidth)),
      settings_(settings) {
  resetLayouter();
}

void PageBuilder::resetLayouter() {
  // Each page is laid out from its own text origin.
  layouter_ = std::make_unique<vell::textlayout::Layouter>();
  layouter_->setDefaultExplicitLine(heightOf(base_.get()), ascentOf(base_.get()));
  vell::textlayout::LineMode mode;
  mode.lineGap = lineGap_;
  // The same gap after a paragraph as between wrapped lines, so a line break in the text does not
  // widen the spacing.
  mode.paragraphGap = lineGap_;
  layouter_->setDefaultLineMode(mode);
  layouter_->newLogicalLine();
  layouter_->setFixedLineLength(lineLength_);
}

Page& PageBuilder::currentPage() {
  // A page comes into being with the first thing that needs it, a voice, a load point or the
  // glyphs at finishPage, and keeps the group in force at that moment.
  if (!page_) {
    page_ = std::make_unique<Page>();
    page_->group = group_;
  }
  return *page_;
}

void PageBuilder::addBaseCharacter(std::uint32_t cp, const std::shared_ptr<vell::textlayout::RubyText>& ruby) {
  auto c = std::make_shared<LayouterCharacter>(cp, base_, ruby);
  // A line feed is kept here too, though the layouter gets a new line instead of a character.
  // pageText thus returns it in copied text, and paint skips it as a code below 32.
  baseChars_.push_back(c);
  if (cp == 10)
    layouter_->newLogicalLine();
  else
    layouter_->addInline(c);
}

void PageBuilder::addText(const std::u16string& text) {
  for (const std::uint32_t cp : codePointsOf(text)) addBaseCharacter(cp, nullptr);
}

// The two lists must be equally long, which build checks, because rubies is indexed by the
// position in bases. Several pairs are tied together by one shared Ruby object; a single pair has
// none.
void PageBuilder::addRubyPairs(const std::vector<std::u16string>& bases, const std::vector<std::u16string>& rubies) {
  const std::shared_ptr<vell::textlayout::Ruby> tie =
      bases.size() > 1 ? std::make_shared<vell::textlayout::Ruby>() : nullptr;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    auto rt = std::make_shared<vell::textlayout::RubyText>();
    rt->group = tie;
    for (const std::uint32_t cp : codePointsOf(rubies[i])) {
      auto c = std::make_shared<LayouterCharacter>(cp, ruby_, nullptr);
      rt->items.push_back(c);
      // Sums the advances over the ruby: three characters of 16 give 48. The ruby is complete,
      // width included, before the base characters that carry it go to the layouter.
      rt->width += c->advance;
      rubyChars_.push_back(c);
    }
    for (const std::uint32_t cp : codePointsOf(bases[i])) addBaseCharacter(cp, rt);
  }
}

// Closes the page under construction, if there is one, and starts afresh. Two breaks in a row
// therefore add no empty page, while a page with just a voice or a load point is added with height
// 0 and shows as bare padding. group_ is left alone, so the next page of a numbered group still
// belongs to it.
void PageBuilder::finishPage(Book& book) {
  if (!baseChars_.empty() || !rubyChars_.empty()) {
    // Has to run before the glyphs are placed, since it settles the x and y read below.
    layouter_->layout();
    Page& page = currentPage();
    auto place = [&](const std::vector<std::shared_ptr<LayouterCharacter>>& chars, std::int32_t kind) {
      // Turns a baseline into the top edge that drawing starts from: y 14 with ascent 14 gives 0.
      for (const auto& c : chars) page.glyphs.push_back(PlacedGlyph{kind, c->codePoint, c->shift + c->x, c->y - c->ascent});
    };
    place(baseChars_, PlacedGlyph::kBase);
    place(rubyChars_, PlacedGlyph::kRuby);
  }
  if (page_) {
    // The full line length and not the widest line, so pages of short and long text are equally
    // wide.
    page_->width = lineLength_;
    page_->height = page_->glyphs.empty() ? 0 : layouter_->totalCrossExtent();
    // The move leaves page_ null, which makes currentPage start a new page next time.
    book.addPage(std::move(page_));
  }
  baseChars_.clear();
  rubyChars_.clear();
  resetLayouter();
}

namespace {

// The payload of a record as the box reads it.
struct Payload {
  std::vector<std::uint8_t> bytes;
  std::u16string text() const {
    std::u16string t(bytes.size() / 2, u'\0');
    // Low byte first: the bytes 42 30 give U+3042. The halved size drops an odd last byte, so 5
    // bytes make 2 characters.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return t;
  }
  // Bytes missing at the end read as `missing`.
  std::uint32_t u32(std::size_t at, std::uint8_t missing = 0) const {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Reading past the end is allowed: the bytes 34 12 alone give 0x1234, with zeros for the
      // upper two.
      const std::uint8_t b = at + k < bytes.size() ? bytes[at + k] : missing;
      v |= static_cast<std::uint32_t>(b) << (8 * k);
    }
    return v;
  }
};

}  // namespace

// Walks the records in order and returns the finished book. Text and voices go to the open page at
// once, whereas ruby bases and readings are collected until their group closes, as they can be
// paired only then.
Book PageBuilder::build(const MessageHistoryBuffer& history) {
  Book book(settings_);
  std::vector<std::u16string> bases, rubies;
  using K = MessageHistoryBuffer;
  for (const std::uint32_t pos : history.records()) {
    const std::uint16_t kind = history.recordKind(pos);
    switch (kind) {
      case K::kVoice: {
        const Payload p{history.payload(pos)};
        // A payload too short for both numbers still adds a default Voice, so the page counts as
        // having one.
        const Voice v = p.bytes.size() < 8 ? Voice{} : Voice{p.u32(0), p.u32(4)};
        currentPage().voices.push_back(v);
        break;
      }
      case K::kPageBreak:
      case K::kMessageGroupOpen:
      case K::kMessageGroupClose:
        // Opening a group ends the page as closing it does, so text recorded before the group
        // stays on a page of its own.
        finishPage(book);
        break;
      case K::kText:
        addText(Payload{history.payload(pos)}.text());
        break;
      case K::kLineBreak:
        // Only the layouter hears of this break; it leaves no character behind, so it does not
        // appear in copied text.
        layouter_->newLogicalLine();
        break;
      case K::kRubyBase:
        bases.push_back(Payload{history.payload(pos)}.text());
        break;
      case K::kRuby:
        rubies.push_back(Payload{history.payload(pos)}.text());
        break;
      case K::kLoadPoint:
        // One load point is kept per page: a later record on the same page replaces the earlier
        // one.
        currentPage().loadPoint = Payload{history.payload(pos)}.u32(0);
        break;
      case K::kNumberedGroupOpen:
        // Counting up gives each group its own number, so neighbouring groups stay apart in
        // makeMsgSyncButton. The open page is not finished here and keeps the group it was created
        // with.
        group_ = ++groupCounter_;
        break;
      case K::kNumberedGroupClose:
        // -1 marks pages outside numbered groups; makePageButton gives those no sync button.
        group_ = -1;
        break;
      case K::kRubyGroupOpen:
        bases.clear();
        rubies.clear();
        break;
      case K::kRubyGroupClose:
        // Without equal counts there is no telling which reading belongs to which base, so the
        // group is not laid out.
        if (!bases.empty() && bases.size() == rubies.size()) {
          addRubyPairs(bases, rubies);
          bases.clear();
          rubies.clear();
        }
        break;
      default:
        break;
    }
  }
  // Closes the last page, which need not have a break after it.
  finishPage(book);
  return book;
}

}  // namespace msghist::layout

// ---------------------------------------------------------------- buttons

using msghist::layout::Book;
using msghist::layout::Page;
using msghist::layout::PlacedGlyph;

// Serves a run of pages, first up to but not including end. x and y are book coordinates;
// updateVisiblePages subtracts the scroll position to place the button.
MessageHistoryMsgSyncButton::MessageHistoryMsgSyncButton(MessageHistoryBox* box, std::int32_t x, std::int32_t y,
                                                         std::size_t first, std::size_t end)
    : PushButton(box, "", "kiv-msghist-msgsync-button"), x_(x), y_(y), first_(first), end_(end) {}

MessageHistoryPageButton::MessageHistoryPageButton(MessageHistoryBox* box, std::size_t index, const Page& page,
                                                   bool active)
    : PushButton(box, "", active ? "kiv-msghist-page-button-active" : "kiv-msghist-page-button-inactive"),
      box_(*box),
      index_(index),
      page_(page) {}

void MessageHistoryPageButton::paint(vell::imagecompo::Canvas& canvas) {
  PushButton::paint(canvas);
  vell::image::Image* image = canvas.getImage().get();
  if (!image) return;
  const vell::wul::Insets& pad = box_.book_.settings().pagePadding;
  const Rect& r = getRect();
  // With no room left inside the padding nothing more is drawn, the voice mark included.
  if (r.width - pad.left - pad.right <= 0 || r.height - pad.top - pad.bottom <= 0) return;
  std::int32_t dx = 0, dy = 0;
  if (const auto& view = getView()) {
    const auto state = static_cast<std::size_t>(vell::wul::ButtonView::getStateIndex(*this));
    // The view's text offset for the current button state moves the glyphs and the voice mark
    // together.
    dx = view->textLeft[state];
    dy = view->textTop[state];
  }
  const std::int32_t ox = r.x + pad.left + dx;
  const std::int32_t oy = r.y + pad.top + dy;
  TextRenderer* base = box_.base_.get();
  TextRenderer* ruby = box_.ruby_.get();
  // The renderers are shared objects, and ruby may even be the base one, so the colour is set at
  // each paint and not once for good.
  if (base) base->setBodyColor(box_.textColor_);
  if (ruby) ruby->setBodyColor(box_.textColor_);
  for (const PlacedGlyph& g : page_.glyphs) {
    TextRenderer* renderer = g.kind == PlacedGlyph::kRuby ? ruby : base;
    if (renderer && g.code >= 32) renderer->drawChar(*image, ox + g.x, oy + g.y, static_cast<std::int32_t>(g.code));
  }
  if (page_.voices.empty()) return;
  // Measured from the corner of the button; the page padding does not count here, unlike for the
  // glyphs.
  const std::int32_t mx = r.x + box_.voiceMarkLeft_ + dx;
  const std::int32_t my = r.y + box_.voiceMarkTop_ + dy;
  if (box_.voiceMark_) {
    const vell::image::Image* mark = box_.voiceMark_.get();
    // The image's origin is taken off both the target and the source position: with origin 4 and
    // mx 100, drawing starts at 96 from source coordinate -4, which puts the origin itself on 100.
    image->drawImage(mark, mx - mark->originX(), my - mark->originY(), -mark->originX(), -mark->originY(),
                     mark->width(), mark->height());
  } else if (base) {
    // Without a mark image the base font draws the eighth note U+266A instead.
    base->drawChar(*image, mx, my, 0x266A);
  }
}

// ---------------------------------------------------------------- MessageHistoryBox

namespace {

std::int32_t pixels(const vell::wul::StyleTarget* t, const char* name, std::int32_t def = 0) {
  return vell::wul::stylePixels(t, name, def);
}

}  // namespace

// ruby_ falls back on base_, so base_ must be declared before it in the class: members are
// initialised in declaration order, whatever the order written here. book_ starts with empty
// settings and is replaced once the styles have been read.
MessageHistoryBox::MessageHistoryBox(vell::imagecompo::Component* parent, std::string id, std::string className,
                                     const MessageHistoryBuffer* history, bool copyEnabled, ContextManager* context)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "MessageHistoryBox"),
      copyEnabled_(copyEnabled),
      context_(context),
      base_(vell::wul::getStyleTextRenderer(this, "text-renderer")),
      ruby_(vell::wul::getStyleTextRenderer(this, "text-renderer-ruby", base_)),
      textColor_(static_cast<std::uint32_t>(vell::wul::styleNumber(this, "text-color", static_cast<std::int32_t>(0xFFFFFFFFu)))),
      msgSyncLeft_(pixels(this, "msgsync-position-left")),
      msgSyncWidth_(pixels(this, "msgsync-size-width")),
      lineGap_(pixels(this, "space-line-to-line")),
      voiceMarkLeft_(pixels(this, "voice-mark-left")),
      voiceMarkTop_(pixels(this, "voice-mark-top")),
      viewLines_(vell::wul::styleNumber(this, "view-line-count", 16)),
      book_(Book::Settings{}) {
  setFocusable(true);
  const std::int32_t markImage = vell::wul::getStyleInt(this, "voice-mark-image", -1);
  if (markImage != -1) voiceMark_ = vell::wul::loadImage(markImage);
  Book::Settings settings;
  settings.bookPadding = {pixels(this, "book-padding-left"), pixels(this, "book-padding-top"),
                          pixels(this, "book-padding-right"), pixels(this, "book-padding-bottom")};
  settings.pagePadding = {pixels(this, "page-padding-left"), pixels(this, "page-padding-top"),
                          pixels(this, "page-padding-right"), pixels(this, "page-padding-bottom")};
  settings.pageGap = pixels(this, "space-page-to-page");
  settings.lineTextWidth = pixels(this, "line-text-width", 520);
  msghist::layout::PageBuilder builder(base_, ruby_, lineGap_, settings);
  // Comes before the sizing: the book's width is the content width, and its height bounds the
  // scrolling.
  book_ = history ? builder.build(*history) : Book(settings);

  // Size assumed for the container when there is no parent.
  vell::wul::Size container{640, 480};
  if (parent) container = vell::wul::Size{parent->getRect().width, parent->getRect().height};
  setSize(container, computeSize(container));
  updateVisiblePages();
  // Opens at the end of the book, where the latest messages are. getMaxScrollY needs the final
  // height, and the buttons must then be brought to the new position.
  scrollY_ = getMaxScrollY();
  updateVisiblePages();
}

// Page, load and sync buttons all have this box as their listener, and being reference counted
// they may outlive it.
MessageHistoryBox::~MessageHistoryBox() {
  for (const auto& b : buttons_) {
    if (!b) continue;
    b->removeActionListener(this);
    if (b->load_) b->load_->removeActionListener(this);
    if (b->msgSync_) b->msgSync_->removeActionListener(this);
  }
}

std::int32_t MessageHistoryBox::fontHeight() const { return base_ ? base_->getFontHeight() : 16; }

// The height follows from the number of lines to show, not from the length of the book: 16 lines
// of 16 with a gap of 4 need 256 + 15 * 4 = 316.
vell::wul::Size MessageHistoryBox::getContentSize() {
  const std::int32_t n = viewLines_;
  return vell::wul::Size{book_.width(), fontHeight() * n + (n - 1) * lineGap_};
}

// A book 1000 high in a box of 316 scrolls up to 684; a book that fits gives 0, never a negative
// value.
std::int32_t MessageHistoryBox::getMaxScrollY() const {
  const std::int32_t h = getRect().height;
  return book_.totalHeight() > h ? book_.totalHeight() - h : 0;
}

// Without a context no point counts as queued, so load buttons are neither made nor obeyed.
bool MessageHistoryBox::isQueued(std::uint32_t serial) const { return context_ && context_->isQueuedPoint(serial); }

// Widens from the given page to its neighbours of the same group. If pages 3 to 5 share a group,
// index 4 gives f = 3 and l = 5, passed on as 3 and 6 with the end exclusive.
boost::intrusive_ptr<MessageHistoryMsgSyncButton> MessageHistoryBox::makeMsgSyncButton(std::size_t index) {
  const auto& pages = book_.pages();
  const std::int32_t g = pages[index]->group;
  std::size_t f = index, l = index;
  while (f > 0 && pages[f - 1]->group == g) --f;
  while (l + 1 < pages.size() && pages[l + 1]->group == g) ++l;
  const vell::wul::Insets& pad = book_.settings().pagePadding;
  const std::int32_t top = pages[f]->y;
  // Page heights leave out the padding, so the last page's is added to reach the lower edge of its
  // box; the gaps between the pages are covered too.
  const std::int32_t bottom = pages[l]->y + pages[l]->height + pad.top + pad.bottom;
  auto button = makeComponent<MessageHistoryMsgSyncButton>(this, msgSyncLeft_, top, f, l + 1);
  button->setRect(Rect(0, 0, msgSyncWidth_, bottom - top));
  button->setActionEvent(kMsgSyncAction, static_cast<std::int32_t>(f), static_cast<std::int32_t>(l + 1));
  button->setEnabled(true);
  button->addActionListener(this);
  button->setVisible(true);
  return button;
}

boost::intrusive_ptr<MessageHistoryPageButton> MessageHistoryBox::makePageButton(std::size_t i) {
  const Page& page = *book_.pages()[i];
  // Drawn as active when a click has an effect: there is a voice to play, or copying is on.
  auto button = makeComponent<MessageHistoryPageButton>(this, i, page, !page.voices.empty() || copyEnabled_);
  // A load button is offered only while its point is still queued; onAction asks again at the
  // click.
  if (page.loadPoint && isQueued(*page.loadPoint)) {
    button->load_ = makeComponent<vell::wul::PushButton>(button.get(), "", "kiv-msghist-load-button");
    button->load_->setText(u"\u25B2");
    button->load_->setVisible(true);
    button->load_->setActionEvent(kLoadAction, static_cast<std::int32_t>(i), 0);
    button->load_->setEnabled(true);
    button->load_->addActionListener(this);
  }
  button->setActionEvent(kPageAction, static_cast<std::int32_t>(i), 0);
  button->setEnabled(true);
  button->addActionListener(this);
  const Rect outer = book_.outerBox(page);
  if (button->load_)
    button->setSize(vell::wul::Size{getRect().width, getRect().height}, vell::wul::Size{outer.width, outer.height});
  else
    button->setRect(Rect(0, 0, outer.width, outer.height));
  button->setPosition(page.x, page.y - scrollY_);
  button->setVisible(true);
  // Pages of one group share a single sync button, taken from a neighbour already in view. Slots
  // not yet filled are null while updateVisiblePages works through them, hence the test of other.
  if (page.group != -1) {
    for (const auto& other : buttons_) {
      if (other && other->page_.group == page.group && other->msgSync_) {
        button->msgSync_ = other->msgSync_;
        break;
      }
    }
    if (!button->msgSync_) button->msgSync_ = makeMsgSyncButton(i);
  }
  return button;
}

// Brings the buttons in line with scrollY_ and the height: finds the run of pages in view, adjusts
// the slots to it, fills the empty ones and moves the rest. Slot k of buttons_ belongs to page
// first_ + k, so first_ has to change along with insertions and removals at the front.
void MessageHistoryBox::updateVisiblePages() {
  const auto& pages = book_.pages();
  const std::int32_t top = scrollY_;
  const std::int32_t bottom = scrollY_ + getRect().height;
  // The pages are stacked in order: those in view form one run.
  const auto begin = std::partition_point(pages.begin(), pages.end(), [&](const std::unique_ptr<Page>& p) {
    const Rect box = book_.outerBox(*p);
    // Pages that merely touch the view are out: with a view from 100 to 400, a page ending at 100
    // is skipped, and so is one starting at 400 below.
    return box.y + box.height <= top;
  });
  const auto end = std::partition_point(begin, pages.end(), [&](const std::unique_ptr<Page>& p) {
    return book_.outerBox(*p).y < bottom;
  });
  const std::size_t newFirst = static_cast<std::size_t>(begin - pages.begin());
  const std::size_t newEnd = static_cast<std::size_t>(end - pages.begin());
  const std::size_t oldFirst = first_, oldEnd = first_ + buttons_.size();

  auto release = [&](boost::intrusive_ptr<MessageHistoryPageButton>& b) {
    if (!b) return;
    b->removeActionListener(this);
    if (b->load_) b->load_->removeActionListener(this);
    removeChild(b.get());
    // Copied because resetting b may destroy the page button. b is itself a slot of buttons_, so
    // it must be empty before the search, or it would count as a user of its own sync button.
    const auto sync = b->msgSync_;
    b.reset();
    if (sync) {
      bool used = false;
      for (const auto& other : buttons_)
        if (other && other->msgSync_ == sync) used = true;
      // The sync button goes with the last page button that shares it, not before.
      if (!used) {
        sync->removeActionListener(this);
        removeChild(sync.get());
      }
    }
  };
  // Both runs exclude their end. Going from pages 2 to 4 (end 5) to pages 4 to 7 (end 8), 4 < 5
  // and 2 < 8 hold: slots 2 and 3 are dropped, page 4 keeps its button and three empty slots are
  // added behind it.
  if (newFirst < oldEnd && oldFirst < newEnd && !buttons_.empty()) {
    // Overlapping runs: drop the slots that left at either end, open those that came.
    while (first_ < newFirst) {
      release(buttons_.front());
      buttons_.erase(buttons_.begin());
      ++first_;
    }
    while (first_ + buttons_.size() > newEnd) {
      release(buttons_.back());
      buttons_.pop_back();
    }
    while (first_ > newFirst) {
      buttons_.insert(buttons_.begin(), nullptr);
      --first_;
    }
    while (first_ + buttons_.size() < newEnd) buttons_.push_back(nullptr);
  } else {
    // Nothing carries over between separate runs, so the slots are emptied and counted out anew.
    for (auto& b : buttons_) release(b);
    buttons_.assign(newEnd - newFirst, nullptr);
    first_ = newFirst;
  }

  for (std::size_t k = 0; k < buttons_.size(); ++k) {
    const Page& page = *pages[first_ + k];
    if (buttons_[k]) {
      buttons_[k]->setZ(-1);
      buttons_[k]->setZ(0);
      buttons_[k]->setPosition(page.x, page.y - scrollY_);
    } else {
      buttons_[k] = makePageButton(first_ + k);
    }
  }
  // Several pages can point to the same sync button; the list lets it be placed once. The loop
  // above has filled the slots, so b needs no test.
  std::vector<MessageHistoryMsgSyncButton*> syncs;
  for (const auto& b : buttons_) {
    MessageHistoryMsgSyncButton* s = b->msgSync_.get();
    if (!s || std::find(syncs.begin(), syncs.end(), s) != syncs.end()) continue;
    syncs.push_back(s);
    s->setZ(1);
    s->setZ(0);
    s->setPosition(s->bookX(), s->bookY() - scrollY_);
  }
}

// The base text of a page in recorded order, without ruby, encoded back to UTF-16.
std::u16string MessageHistoryBox::pageText(const Page& page) {
  std::u16string text;
  for (const PlacedGlyph& g : page.glyphs) {
    if (g.kind != PlacedGlyph::kBase) continue;
    if (g.code >= 0x10000) {
      // Reverses codePointsOf: 0x1F600 leaves 0xF600, which splits into 0x3D and 0x200 and gives
      // D83D DE00.
      const std::uint32_t v = g.code - 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(g.code));
    }
  }
  return text;
}

// values[0] tells the kind of button; the other two are the page index, or for a sync button the
// first page and the end of its run. Indices are checked against the book before use.
void MessageHistoryBox::onAction(const vell::core::ActionEvent& event) {
  const auto& pages = book_.pages();
  const std::int32_t kind = event.values[0];
  const std::int32_t a = event.values[1];
  if (kind == kPageAction) {
    if (a < 0 || static_cast<std::size_t>(a) >= pages.size()) return;
    const Page& page = *pages[static_cast<std::size_t>(a)];
    // One click can do both: play the page's voices and copy its text.
    if (!page.voices.empty() && voicePlayer_) voicePlayer_->playVoices(page.voices);
    if (copyEnabled_) vell::util::copyTextToClipboard(pageText(page));
  } else if (kind == kMsgSyncAction) {
    std::vector<msghist::layout::Voice> voices;
    // The run is clipped to the pages that exist, and the end is exclusive. The voices are
    // gathered in page order and handed over as one list.
    for (std::int32_t i = std::max(a, 0); i < event.values[2] && static_cast<std::size_t>(i) < pages.size(); ++i)
      voices.insert(voices.end(), pages[static_cast<std::size_t>(i)]->voices.begin(),
                    pages[static_cast<std::size_t>(i)]->voices.end());
    if (!voices.empty() && voicePlayer_) voicePlayer_->playVoices(voices);
  } else if (kind == kLoadAction) {
    if (a < 0 || static_cast<std::size_t>(a) >= pages.size()) return;
    const Page& page = *pages[static_cast<std::size_t>(a)];
    // The point may have left the queue since the button was made, so the click is ignored then.
    if (!page.loadPoint || !isQueued(*page.loadPoint)) return;
    // Listeners get the load point's number, not the page index. It travels as a signed value, so
    // numbers above 0x7FFFFFFF arrive negative and must be cast back.
    listeners_.fire(vell::core::ActionEvent{vell::wul::eventSourceOf(this), 0, {loadEventKind_, static_cast<std::int32_t>(*page.loadPoint), 0}});
  }
}

}  // namespace kiv
