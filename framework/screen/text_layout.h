#pragma once
// Japanese-aware composition of paragraphs of inline items into lines: class spacing,
// prohibited line starts and ends, justification by prioritised shrinking and stretching, ruby
// with overhang, tab stops and indent marks. Only positions are computed; the owner measures
// and draws. Coordinates are "inline" (along a line) and "cross" (across the lines).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/screen/text_layout_classes.h"

namespace vell::textlayout {

// Identity object of a ruby that spans several segments.
struct Ruby {};

class Inline;

// The ruby characters over one run of base items.
struct RubyText {
  std::vector<std::shared_ptr<Inline>> items;
  std::shared_ptr<Ruby> group;  // empty when the segment stands alone
  std::int32_t width = 0;       // total advance of the ruby characters
};

class Inline {
 public:
  Inline() = default;
  virtual ~Inline() = default;
  // Receives the layout result: position along the line, baseline across the lines, line index.
  virtual void setPosition(std::int32_t inlinePos, std::int32_t crossPos, std::int32_t lineIndex) {
    x = inlinePos;
    y = crossPos;
    line = lineIndex;
  }

  std::int32_t emAdvance = 0;  // em size: the unit of the class spacing
  std::int32_t advance = 0;
  std::int32_t ascent = 0;
  std::int32_t height = 0;
  std::int32_t code = 0;        // -1: breakClass applies; 9 tab, 10 line feed, 31 indent mark
  std::int32_t breakClass = 0;  // explicit class when code is -1
  std::shared_ptr<RubyText> rubyText;
  std::int32_t alignment = 1;  // across the line: 0 top, 1 centre, 2 baseline, 3 bottom
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t line = 0;
};

struct LineMode {
  std::int32_t firstIndent = 0;  // start indent of a paragraph's first line
  std::int32_t otherIndent = 0;  // start indent of the other lines
  std::int32_t endIndent = 0;
  std::int32_t alignment = 0;  // 0 justify but the last line, 1 start, 2 end, 3 centre, 4 justify all
  std::int32_t spaceAbove = 0;
  std::int32_t spaceBelow = 0;
  std::int32_t lineGap = 0;
  std::int32_t paragraphGap = 0;
};

struct TabSet {
  std::vector<std::int32_t> stops;  // from the line start after its start indent
};

struct AutoIndent {
  std::int32_t kind = 0;  // 0 at the current position, 1 at value, 2 at the current position + value
  std::int32_t value = 0;
  std::int32_t extra = 0;  // added for the following lines
};

// A paragraph as the owner fills it.
struct LogicalLine {
  std::vector<std::shared_ptr<Inline>> items;
  std::shared_ptr<const LineMode> lineMode;
  std::shared_ptr<const TabSet> tabSet;
  std::shared_ptr<const AutoIndent> autoIndent;  // may be empty
  std::int32_t measuredHeight = 0;  // the tallest item's height
  std::int32_t measuredBase = 0;    // and its ascent
  std::int32_t explicitHeight = -1;  // -1: use the measured values
  std::int32_t explicitBase = -1;
};

namespace detail {

struct LayoutItem {
  Inline* item = nullptr;
  std::int32_t cls = 19;
  std::int32_t naturalAdvance = 0;  // the advance the rules give in the item's place
  std::int32_t minimumAdvance = 0;
  std::int32_t naturalEnd = 0;
  std::int32_t minimumEnd = 0;
  std::int32_t justifiedEnd = 0;
  std::int32_t rubyBefore = 0;
  std::int32_t rubyAfter = 0;
};

struct LayoutGap {
  std::int32_t naturalSpace = 0;
  std::int32_t minimumSpace = 0;
  std::int32_t middleDotPart = 0;
  std::int32_t bracketPart = 0;
  std::int32_t mixedScriptPart = 0;
  bool breakAllowed = false;
  bool stretchAllowed = false;
  bool breakMark = false;
  bool lineStart = true;  // positions restarted here at the last computation
  std::int32_t prevNaturalEnd = 0;
  std::int32_t prevMinimumEnd = 0;
  std::int32_t prevJustifiedEnd = 0;
  std::int32_t naturalPos = 0;
  std::int32_t minimumPos = 0;
  std::int32_t justifiedPos = 0;
  std::int32_t startOffset = 0;
  std::int32_t extra = 0;
};

// What Layouter::layout keeps of a paragraph between layouts, so that after one more item it
// lays out again only the paragraphs whose inputs changed. A paragraph's items are taken as they
// were when it was built (the owner appends them; see Layouter::invalidate).
struct ParagraphMemo {
  // The lines broken at `length` from the start offset `startOffset`: the offset passed on to the
  // next paragraph, the extent of the last line (0 without lines) and the largest extent.
  struct Broken {
    std::int32_t length = 0;
    std::int32_t startOffset = 0;
    std::int32_t endOffset = 0;
    std::int32_t lastExtent = 0;
    std::int32_t longestExtent = 0;
  };
  // The settings the remembered breaks hold for, and the last few breaks (three candidate lengths
  // and a fixed one), newest last.
  std::shared_ptr<const LineMode> lineMode;
  std::shared_ptr<const TabSet> tabSet;
  std::shared_ptr<const AutoIndent> autoIndent;
  std::vector<Broken> broken;
  // The inputs of the last alignment and placement by Layouter::layout; `placed` is cleared by
  // every step run on the paragraph since.
  bool placed = false;
  std::int32_t breakLength = 0;
  std::int32_t startOffset = 0;
  std::int32_t lineLength = 0;
  std::int32_t crossStart = 0;
  std::int32_t lineCounter = 0;
  std::int32_t height = 0;  // the line height and base placed with
  std::int32_t base = 0;
  std::int32_t lineCounterEnd = 0;
};

// One paragraph in laid-out form: gaps[i] lies before items[i]; gaps has one entry more.
class LayoutedLogicalLine {
 public:
  explicit LayoutedLogicalLine(std::shared_ptr<LogicalLine> line);

  const std::shared_ptr<LogicalLine>& logicalLine() const { return line_; }
  std::size_t builtCount() const { return items_.size(); }
  std::int32_t lineLength() const { return lineLength_; }
  void setLineLength(std::int32_t length) {
    if (length != lineLength_) memo_.placed = false;
    lineLength_ = length;
  }

  void resetBreaks();
  void breakLines(std::int32_t length);
  std::int32_t lineExtent(std::size_t lineIndex) const;
  void alignLine(std::size_t lineIndex, std::size_t startGap, std::size_t endGap);
  void alignLines();
  void placeLines(std::int32_t& cross, std::int32_t& lineCounter);

  std::int32_t nextTabStop(std::int32_t pos, bool firstLine) const;
  std::int32_t indentPosition(std::int32_t pos, bool firstLine) const;
  std::int32_t indentStart(std::int32_t pos, bool firstLine) const;

  std::size_t lineCount() const { return breaks_.size(); }
  const std::vector<std::size_t>& breaks() const { return breaks_; }
  std::size_t lineStartGap(std::size_t lineIndex) const { return lineIndex == 0 ? 0 : breaks_[lineIndex - 1]; }
  std::int32_t startIndent(std::size_t lineIndex) const;
  // Inline position given to the item (what placeLines passes to setPosition).
  std::int32_t itemInlinePosition(std::size_t itemIndex, std::size_t lineIndex) const;
  const std::vector<std::pair<std::int32_t, std::int32_t>>& lineExtents() const { return lineExtents_; }
  std::int32_t crossStart() const { return crossStart_; }
  std::int32_t crossEnd() const { return crossEnd_; }

  // Changes through these are changes of the layout's state: they count as a step run.
  std::vector<LayoutItem>& items() {
    touched();
    return items_;
  }
  const std::vector<LayoutItem>& items() const { return items_; }
  std::vector<LayoutGap>& gaps() {
    touched();
    return gaps_;
  }
  const std::vector<LayoutGap>& gaps() const { return gaps_; }
  ParagraphMemo& memo() { return memo_; }
  const ParagraphMemo& memo() const { return memo_; }
  // True while the positions are those breakLines left, at `length` from `startOffset`.
  bool brokenAt(std::int32_t length, std::int32_t startOffset) const {
    return broken_ && brokenLength_ == length && brokenStart_ == startOffset;
  }
  // Badness of the last line chosen by breakLines (tests).
  float lastBadness() const { return lastBadness_; }

  // Positions from gap `start` forward, up to the next break mark or gap `limit`.
  void recompute(std::size_t start, bool firstLine, std::size_t limit);

 private:
  struct RubyRun {
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
  };

  void buildGaps();
  void touched() {
    broken_ = false;
    memo_.placed = false;
  }
  void computeGap(std::size_t g);
  void computeItem(std::size_t i, bool firstLine);
  bool sameRubyRun(std::size_t a, std::size_t b) const;
  RubyRun rubyRunOf(std::size_t i) const;
  void computeRubySpacing(const RubyRun& run);
  std::int32_t available(bool firstLine) const;
  // The gap after the last tab or indent mark before `end` (or `start`), and the gap after the
  // last item before `end` that is not a space (or `start`).
  std::size_t tabGap(std::size_t start, std::size_t end) const;
  std::size_t contentGap(std::size_t start, std::size_t end) const;
  float badness(std::size_t h, std::size_t r, std::size_t k, std::int32_t width) const;
  std::int32_t shrinkCapacity(std::size_t g, int priority) const;
  std::int32_t stretchCapacity(std::size_t g, int priority) const;
  bool adjustable(std::size_t g) const;
  void distribute(std::size_t from, std::size_t to, std::int32_t amount, bool shrink);
  void placeRuby(const RubyRun& run, std::int32_t x, std::int32_t cross, std::int32_t lineCounter);
  const LineMode& mode() const;

  std::shared_ptr<LogicalLine> line_;
  std::vector<LayoutItem> items_;
  std::vector<LayoutGap> gaps_;
  std::int32_t lineLength_ = 0;
  std::vector<std::size_t> breaks_;
  std::vector<std::pair<std::int32_t, std::int32_t>> lineExtents_;
  std::int32_t crossStart_ = 0;
  std::int32_t crossEnd_ = 0;
  float lastBadness_ = 0;
  bool broken_ = false;  // see brokenAt
  std::int32_t brokenLength_ = 0;
  std::int32_t brokenStart_ = 0;
  ParagraphMemo memo_;
};

}  // namespace detail

class Layouter {
 public:
  Layouter();

  // Paragraphs.
  void newLogicalLine();
  // Appends to the last paragraph and keeps its measured height and base at the tallest item.
  void addInline(std::shared_ptr<Inline> item);
  LogicalLine& currentLogicalLine() { return *paragraphs_.back(); }
  const std::vector<std::shared_ptr<LogicalLine>>& logicalLines() const { return paragraphs_; }
  const std::vector<std::shared_ptr<detail::LayoutedLogicalLine>>& layoutedLines() const { return layouted_; }

  // Settings of the current (last) paragraph.
  void setLineMode(const LineMode& mode);
  void setTabSet(const TabSet& tabs);
  void setAutoIndent(const AutoIndent& indent);
  // Defaults for paragraphs made afterwards.
  void setDefaultLineMode(const LineMode& mode);
  void setDefaultTabSet(const TabSet& tabs);
  void setDefaultAutoIndent(const AutoIndent& indent);
  void setDefaultExplicitLine(std::int32_t height, std::int32_t base);
  const std::shared_ptr<const LineMode>& defaultLineMode() const { return defaultLineMode_; }
  const std::shared_ptr<const TabSet>& defaultTabSet() const { return defaultTabSet_; }
  const std::shared_ptr<const AutoIndent>& defaultAutoIndent() const { return defaultAutoIndent_; }

  void setFixedLineLength(std::int32_t length) { fixedLineLength_ = length; }
  std::int32_t fixedLineLength() const { return fixedLineLength_; }
  std::int32_t lineLength() const { return lineLength_; }
  void setAutoLengths(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t shortLine);
  std::int32_t candidateLength(int i) const { return candidates_[static_cast<std::size_t>(i)]; }
  std::int32_t shortLineThreshold() const { return shortLine_; }
  std::int32_t totalCrossExtent() const { return totalCross_; }

  // The five layout steps, in this order. Each runs over every paragraph.
  void syncLayoutedLines();
  void chooseLineLength();
  float scoreLineLength(std::int32_t length);
  void breakAll(std::int32_t length);
  void computeExtent();
  void alignAndPlace();
  // All five, as the owner runs them after a change, with the same results; a paragraph whose
  // inputs are those of the last layout (its items, settings, line height, line length, start
  // offset, cross start and first line number) keeps its lines, and its items get no new
  // positions. So revealing one more item costs the work of its own paragraph.
  void layout();
  // After the owner changed items already added (their metrics or ruby): the next layout lays out
  // every paragraph again.
  void invalidate();

  // Lines are numbered through all paragraphs; a paragraph counts at least one line.
  std::int32_t getLineCount() const;
  std::pair<std::int32_t, std::int32_t> locateLine(std::int32_t n) const;
  std::int32_t getLineCrossStart(std::int32_t n) const;
  std::int32_t getLineInlineStart(std::int32_t n) const;
  std::int32_t getLineRemaining(std::int32_t n) const;

 private:
  // The paragraph holding line n with the line's index and item range; null for a line past
  // the end or without items.
  const detail::LayoutedLogicalLine* lineItems(std::int32_t n, std::size_t& line, std::size_t& first,
                                               std::size_t& end) const;
  // The candidate the scores choose (see chooseLineLength).
  template <class Score>
  std::int32_t chooseAmongCandidates(Score score) const;
  // The lines of p at `length` from start offset `offset`: remembered, or broken now.
  static detail::ParagraphMemo::Broken brokenLines(detail::LayoutedLogicalLine& p, std::int32_t length,
                                                   std::int32_t offset);

  std::shared_ptr<const LineMode> defaultLineMode_;
  std::shared_ptr<const TabSet> defaultTabSet_;
  std::shared_ptr<const AutoIndent> defaultAutoIndent_;
  std::int32_t defaultExplicitHeight_ = -1;
  std::int32_t defaultExplicitBase_ = -1;
  std::int32_t fixedLineLength_ = -1;
  std::int32_t lineLength_ = 100;
  std::int32_t candidates_[3] = {400, 350, 450};
  std::int32_t shortLine_ = 120;
  std::int32_t totalCross_ = 0;
  std::vector<std::shared_ptr<LogicalLine>> paragraphs_;
  std::vector<std::shared_ptr<detail::LayoutedLogicalLine>> layouted_;
  std::vector<std::int32_t> startOffsets_;  // layout's, per paragraph (kept for its capacity)
};

}  // namespace vell::textlayout
