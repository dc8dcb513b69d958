/*
 * Breaks paragraphs of inline items into lines, aligns the lines and gives the items and their
 * ruby their positions. A paragraph is a row of items with gaps around them, gap g lying before
 * item g, and natural, minimum and justified positions run through both from the start of a line
 * to its end. Breaking marks gaps, aligning puts extra space into them, and placing turns
 * justified positions into coordinates, so the steps must run in that order. Paragraphs are
 * chained by a start offset, a cross position and a line counter; layout() repeats only the work
 * whose inputs changed.
 */
#include "framework/screen/text_layout.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace vell::textlayout {

namespace {

constexpr float kInfiniteBadness = FLT_MAX;  // 3.4028235e38

// Only the low five bits are compared, so a class with higher bits set (48 = 32 + 16, say) still
// counts as a space.
bool isSpaceClass(std::int32_t cls) {
  const std::int32_t m = cls & 31;
  return m == 16 || m == 15;
}

bool isTabOrIndent(const detail::LayoutItem& it) { return it.item->code == 9 || it.item->code == 31; }

// The upper bound is raised to 0 when negative, because std::clamp needs its bounds in order.
std::int32_t clampTo(std::int32_t v, std::int32_t hi) { return std::clamp(v, 0, std::max(hi, 0)); }

// Spacing entries are in 1/120 em; the product is taken before the truncating division.
std::int32_t emPart(std::int32_t units, std::int32_t em) {
  // With an em of 16, 30 units give 480 / 120 = 4 and 60 units give 8.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(units) * em / 120);
}

const LineMode kZeroLineMode{};

// A paragraph's share of a line length's score: 23616 / e² for an extent e of its last line
// under the threshold.
float shortLineScore(std::int32_t extent, std::int32_t threshold) {
  // Extents of 0 or less are left out before the division. An extent of 48 under a threshold of
  // 100 scores 23616 / 2304 = 10.25, and a shorter last line scores higher, which is worse. The
  // square is taken in 64 bits, as it can exceed an int32.
  if (extent <= 0 || extent >= threshold) return 0.0f;
  return 23616.0f / static_cast<float>(static_cast<std::int64_t>(extent) * extent);
}

}  // namespace

namespace detail {

// The items keep raw pointers into the paragraph, which line_ keeps alive. Classes and gaps are
// worked out here once, so items added to the paragraph later need a newly built object (see
// syncLayoutedLines).
LayoutedLogicalLine::LayoutedLogicalLine(std::shared_ptr<LogicalLine> line) : line_(std::move(line)) {
  const auto classes = classifyItems(line_->items);
  items_.resize(line_->items.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    items_[i].item = line_->items[i].get();
    items_[i].cls = classes[i];
  }
  buildGaps();
}

const LineMode& LayoutedLogicalLine::mode() const { return line_->lineMode ? *line_->lineMode : kZeroLineMode; }

// There is one gap more than there are items, so front() and back() exist even for an empty
// paragraph, where they are the same gap. The first and last gaps keep their defaults, having no
// pair of items around them.
void LayoutedLogicalLine::buildGaps() {
  gaps_.assign(items_.size() + 1, LayoutGap{});
  for (std::size_t g = 1; g < items_.size(); ++g) {
    const LayoutItem& p = items_[g - 1];
    const LayoutItem& n = items_[g];
    const std::int32_t a = p.cls, b = n.cls;
    const SpacingEntry e = spacingBetween(a, b);
    const std::int32_t d = emPart(e.after, p.item->emAdvance);
    const std::int32_t f = emPart(e.before, n.item->emAdvance);
    LayoutGap& gap = gaps_[g];
    gap.naturalSpace = d + f;
    // This part and the next two record how much of the natural space came from a given kind of
    // spacing, recognised by class and table entry together. shrinkCapacity and stretchCapacity
    // later draw on them separately.
    gap.middleDotPart = (a == 6 && e.after == 30 ? d : 0) + (b == 6 && e.before == 30 ? f : 0);
    gap.bracketPart = ((a == 2 || a == 7 || a == 8) && e.after == 60 ? d : 0) + (b == 1 && e.before == 60 ? f : 0);
    gap.mixedScriptPart = (a > 31 && b < 32 && e.before == 30 ? f : 0) + (a < 32 && b > 31 && e.after == 30 ? d : 0);
    // Middle dot and bracket space may vanish entirely, mixed-script space only by half. With an
    // em of 16, a bracket's 8 can go down to 0, while a mixed-script 4 can go down to 2.
    gap.minimumSpace = gap.naturalSpace - gap.middleDotPart - gap.bracketPart - gap.mixedScriptPart / 2;
    const auto& ra = p.item->rubyText;
    const auto& rb = n.item->rubyText;
    // Ruby is compared by pointer: two items share a ruby text only when they hold the same
    // object, not when the characters are equal.
    const bool sameText = ra && ra == rb;
    const bool sameGroup = ra && rb && ra->group && ra->group == rb->group;
    gap.breakAllowed = canBreakBetween(a, b, sameText);
    gap.stretchAllowed = canStretchBetween(a, b, sameText, sameGroup);
  }
}

std::int32_t LayoutedLogicalLine::startIndent(std::size_t lineIndex) const {
  return lineIndex == 0 ? mode().firstIndent : mode().otherIndent;
}

// Floored at 0, so indents larger than the line give a width of 0 rather than a negative one.
std::int32_t LayoutedLogicalLine::available(bool firstLine) const {
  const LineMode& m = mode();
  return std::max(lineLength_ - m.endIndent - (firstLine ? m.firstIndent : m.otherIndent), 0);
}

std::int32_t LayoutedLogicalLine::nextTabStop(std::int32_t pos, bool firstLine) const {
  const LineMode& m = mode();
  const std::int32_t avail = lineLength_ - m.endIndent - (firstLine ? m.firstIndent : m.otherIndent);
  if (line_->tabSet) {
    for (std::int32_t stop : line_->tabSet->stops) {
      // The first stop in list order that lies beyond pos wins; at pos 0 a stop at 0 counts too. A
      // stop outside the line is pulled in to its end: with stops 40 and 80, pos 50 goes to 80, or
      // to 70 when only 70 is available.
      if (pos == 0 ? stop >= 0 : stop > pos) return stop < 0 ? 0 : std::min(stop, std::max(avail, 0));
    }
  }
  // With no stop left, the tab reaches to the end of the available width.
  return std::max(avail, 0);
}

std::int32_t LayoutedLogicalLine::indentPosition(std::int32_t pos, bool firstLine) const {
  const auto& ai = line_->autoIndent;
  if (!ai) return pos;
  const LineMode& m = mode();
  const std::int32_t avail = lineLength_ - m.endIndent - (firstLine ? m.firstIndent : m.otherIndent);
  // Kind 1 is a position measured from the line's start, kind 2 a distance from the current
  // position, and other kinds stay where they are.
  const std::int32_t target = ai->kind == 1 ? ai->value : ai->kind == 2 ? ai->value + pos : pos;
  return clampTo(target, avail);
}

std::int32_t LayoutedLogicalLine::indentStart(std::int32_t pos, bool firstLine) const {
  const auto& ai = line_->autoIndent;
  if (!ai) return 0;
  const LineMode& m = mode();
  const std::int32_t avail = lineLength_ - m.endIndent - (firstLine ? m.firstIndent : m.otherIndent);
  // The start offset for following lines is the indent position plus extra. It is clamped a second
  // time because the addition can leave the line again.
  return clampTo(indentPosition(pos, firstLine) + ai->extra, avail);
}

// ---- Positions.

void LayoutedLogicalLine::computeGap(std::size_t g) {
  LayoutGap& gap = gaps_[g];
  // A gap starts a line when it is the first, carries a break mark, or follows an item that ended
  // at 0. The last case lets items without width at the start of a line be skipped: what follows
  // them begins at the start offset, without inter-item spacing.
  if (g > 0 && !gap.breakMark && items_[g - 1].naturalEnd != 0) {
    const LayoutItem& p = items_[g - 1];
    gap.lineStart = false;
    gap.prevNaturalEnd = p.naturalEnd;
    gap.prevMinimumEnd = p.minimumEnd;
    gap.prevJustifiedEnd = p.justifiedEnd;
    gap.naturalPos = p.naturalEnd + gap.naturalSpace;
    gap.minimumPos = p.minimumEnd + gap.minimumSpace;
    // Extra is added to the justified track alone, so aligning a line does not disturb the natural
    // and minimum ends that breaking and measuring rely on.
    gap.justifiedPos = p.justifiedEnd + gap.naturalSpace + gap.extra;
  } else {
    gap.lineStart = true;
    gap.prevNaturalEnd = gap.prevMinimumEnd = gap.prevJustifiedEnd = 0;
    gap.naturalPos = gap.minimumPos = gap.startOffset;
    gap.justifiedPos = gap.startOffset + gap.extra;
  }
}

// Expects neighbours with a before b. A break at b separates them even inside one ruby text, so a
// run does not cross a line end; grouped texts join when their group is the same object.
bool LayoutedLogicalLine::sameRubyRun(std::size_t a, std::size_t b) const {
  const auto& ra = items_[a].item->rubyText;
  const auto& rb = items_[b].item->rubyText;
  if (!ra || !rb || gaps_[b].breakMark) return false;
  return ra->group ? ra->group == rb->group : ra == rb;
}

LayoutedLogicalLine::RubyRun LayoutedLogicalLine::rubyRunOf(std::size_t i) const {
  RubyRun run{i, i};
  while (run.first > 0 && sameRubyRun(run.first - 1, run.first)) --run.first;
  while (run.last + 1 < items_.size() && sameRubyRun(run.last, run.last + 1)) ++run.last;
  const RubyText* own = items_[i].item->rubyText.get();
  // Both ends carrying this item's own text means there is nothing to narrow. An item without ruby
  // also leaves here, as a run of just itself.
  if (items_[run.first].item->rubyText.get() == own && items_[run.last].item->rubyText.get() == own) return run;
  // Several segments: when each fits over its own base items, each is a run of its own.
  for (std::size_t j = run.first; j <= run.last;) {
    const RubyText* rt = items_[j].item->rubyText.get();
    std::int64_t base = 0;
    std::size_t k = j;
    for (; k <= run.last && items_[k].item->rubyText.get() == rt; ++k) base += items_[k].item->advance;
    // One segment wider than its base is enough to keep the whole group together, so that its
    // excess is shared over all the base items.
    if (rt->width > base) return run;
    j = k;
  }
  RubyRun narrowed{i, i};
  while (narrowed.first > run.first && items_[narrowed.first - 1].item->rubyText.get() == own) --narrowed.first;
  while (narrowed.last < run.last && items_[narrowed.last + 1].item->rubyText.get() == own) ++narrowed.last;
  return narrowed;
}

// Widens the base items when their ruby is longer than they are. It reads the natural position of
// the run's first gap and the end of the item before it, so those must be computed first.
void LayoutedLogicalLine::computeRubySpacing(const RubyRun& run) {
  std::int64_t e = 0, a = 0;
  const RubyText* prev = nullptr;
  for (std::size_t j = run.first; j <= run.last; ++j) {
    const RubyText* rt = items_[j].item->rubyText.get();
    // A text spanning several items is counted once, at the first of them.
    if (rt != prev) e += rt->width;
    prev = rt;
    a += items_[j].item->advance;
  }
  const std::int64_t n = static_cast<std::int64_t>(run.last - run.first + 1);
  if (a >= e) {
    for (std::size_t j = run.first; j <= run.last; ++j) items_[j].rubyBefore = items_[j].rubyAfter = 0;
    return;
  }
  const RubyText& firstText = *items_[run.first].item->rubyText;
  const RubyText& lastText = *items_[run.last].item->rubyText;

  std::int32_t overhangBefore = 0;
  {
    const LayoutGap& gap = gaps_[run.first];
    // Ruby may hang over a neighbour only on the same line, so the start of a line gives no
    // overhang.
    const bool atLineStart = run.first == 0 || gap.breakMark || items_[run.first - 1].naturalEnd == 0;
    if (!atLineStart && !firstText.items.empty()) {
      const std::int32_t s = gap.naturalSpace;
      const std::int32_t ruby = firstText.items.front()->advance;
      const LayoutItem& before = items_[run.first - 1];
      // Where space precedes the run, the ruby may reach into it by at most one ruby character.
      // Where there is none, only neighbours of certain classes may be covered, and then by no
      // more than their own advance.
      if (s > 0)
        overhangBefore = std::min(s, ruby);
      else if (s == 0 && (before.cls == 12 || before.cls == 15 || before.cls == 17))
        overhangBefore = std::min(ruby, before.item->advance);
    }
  }
  std::int32_t overhangAfter = 0;
  {
    const std::size_t next = run.last + 1;
    const bool endsAtZero = gaps_[run.first].naturalPos + a == 0;
    if (next < items_.size() && !gaps_[next].breakMark && !lastText.items.empty() && !endsAtZero) {
      const std::int32_t s = gaps_[next].naturalSpace;
      const std::int32_t ruby = lastText.items.back()->advance;
      const LayoutItem& after = items_[next];
      const std::int32_t c = after.cls;
      if (s > 0)
        overhangAfter = std::min(ruby, s);
      else if (s == 0 && (c == 2 || c == 7 || c == 8 || c == 9 || c == 10 || c == 12 || c == 15 || c == 17))
        overhangAfter = std::min(ruby, after.item->advance);
    }
  }
  const std::int64_t excess = e - a;
  for (std::size_t j = run.first; j <= run.last; ++j) {
    const std::int64_t k = static_cast<std::int64_t>(j - run.first);
    // The division's remainder goes one unit at a time to the first items: an excess of 7 over 3
    // items gives 3, 2 and 2.
    const std::int32_t share = static_cast<std::int32_t>(excess / n + (k < excess % n ? 1 : 0));
    std::int32_t before = share / 2;
    std::int32_t after = share - share / 2;
    // Overhang reduces only the outer edges of the run. A share of 6 puts 3 before the first item;
    // with an overhang of 2 just 1 remains, and the ruby covers the other 2 of its neighbour.
    if (j == run.first) before = std::max(before - overhangBefore, 0);
    if (j == run.last) after = std::max(after - overhangAfter, 0);
    items_[j].rubyBefore = before;
    items_[j].rubyAfter = after;
  }
}

// Needs gap i computed already, and leaves the start offset for gap i + 1, so items must be
// handled in order with computeGap between them.
void LayoutedLogicalLine::computeItem(std::size_t i, bool firstLine) {
  LayoutItem& it = items_[i];
  const LayoutGap& gap = gaps_[i];
  const std::int32_t raw = it.item->advance;
  std::int32_t nat = raw, min = raw;
  // Passed on unchanged unless an item of code 31 replaces it. This is how an indent set in the
  // middle of a line reaches later lines and, through the last gap, the next paragraph.
  std::int32_t nextStart = gap.startOffset;
  if (it.item->code == 31) {
    const std::int32_t target = indentPosition(gap.naturalPos, firstLine);
    nat = std::max(target - gap.naturalPos, 0);
    min = std::max(target - gap.minimumPos, 0);
    nextStart = indentStart(gap.naturalPos, firstLine);
  } else if (it.item->code == 9) {
    const std::int32_t stop = nextTabStop(gap.naturalPos, firstLine);
    nat = stop - gap.naturalPos;
    // Measured from the minimum position, so both tracks land on the same stop. Space squeezed out
    // before a tab therefore gains nothing after it, which is why fitting and alignment start
    // behind the last tab.
    min = stop - gap.minimumPos;
  } else if ((it.cls & 31) == 16) {
    // A space of this class takes no width at position 0; elsewhere it may shrink to three
    // quarters, 8 to 6 for example.
    if (gap.naturalPos == 0) {
      nat = min = 0;
    } else {
      min = raw * 3 / 4;
    }
  } else if ((it.cls & 31) == 15) {
    // Unlike the class above, this one keeps its width as the very first item of the paragraph and
    // loses it only at position 0 further on.
    if (gap.naturalPos == 0 && i > 0) nat = min = 0;
  }
  gaps_[i + 1].startOffset = nextStart;
  it.naturalAdvance = nat;
  it.minimumAdvance = min;

  std::int32_t ruby = 0;
  if (it.item->rubyText) {
    // The spacing of a whole run is computed at its first item and stored on all its items, so
    // later items only read it. A break mark starts a new run.
    const bool continues = i > 0 && !gap.breakMark && items_[i - 1].item->rubyText == it.item->rubyText;
    if (!continues) {
      const RubyRun run = rubyRunOf(i);
      if (run.first == i) computeRubySpacing(run);
    }
    ruby = it.rubyBefore + it.rubyAfter;
  } else {
    it.rubyBefore = it.rubyAfter = 0;
  }
  it.naturalEnd = gap.naturalPos + nat + ruby;
  it.minimumEnd = gap.minimumPos + min + ruby;
  it.justifiedEnd = gap.justifiedPos + nat + ruby;
}

// Computes items from start up to limit, stopping after a gap with a break mark. That gap is
// computed as well, which makes it ready as the start of the next line.
void LayoutedLogicalLine::recompute(std::size_t start, bool firstLine, std::size_t limit) {
  touched();
  const std::size_t n = items_.size();
  computeGap(start);
  for (std::size_t g = start; g < n && g < limit;) {
    computeItem(g, firstLine);
    ++g;
    computeGap(g);
    if (gaps_[g].breakMark) break;
  }
}

// ---- Breaking.

void LayoutedLogicalLine::resetBreaks() {
  touched();
  for (auto& g : gaps_) g.breakMark = false;
  breaks_.clear();
  recompute(0, true, items_.size());
}

// Priority 0 is what the item after the gap can give up itself; 1 to 3 are the parts of the gap
// that buildGaps left out of minimumSpace. Reads item g, so callers check adjustable(g) first.
std::int32_t LayoutedLogicalLine::shrinkCapacity(std::size_t g, int priority) const {
  const LayoutGap& gap = gaps_[g];
  switch (priority) {
    case 0: return std::max(items_[g].naturalAdvance - items_[g].minimumAdvance, 0);
    case 1: return std::max(gap.middleDotPart, 0);
    case 2: return std::max(gap.bracketPart, 0);
    default: return std::max(gap.mixedScriptPart / 2, 0);
  }
}

// Spaces grow first, by half their advance; then mixed-script gaps by twice their part; then gaps
// that may stretch, up to a quarter em in total. Last, breakable gaps take 1000 apiece, enough to
// act as a reserve for what remains. A gap behind a tab or indent stays fixed so that the text
// keeps to its stop.
std::int32_t LayoutedLogicalLine::stretchCapacity(std::size_t g, int priority) const {
  const LayoutGap& gap = gaps_[g];
  if (isTabOrIndent(items_[g - 1])) return 0;
  switch (priority) {
    case 0: {
      const LayoutItem& next = items_[g];
      if ((next.cls & 31) != 16 || gap.lineStart) return 0;
      const std::int32_t adv = next.item->advance;
      return std::max(adv * 3 / 2 - adv, 0);
    }
    case 1: return std::max(2 * gap.mixedScriptPart, 0);
    case 2: return gap.stretchAllowed ? std::max(items_[g - 1].item->emAdvance / 4 - gap.naturalSpace, 0) : 0;
    default: return gap.breakAllowed ? 1000 : 0;
  }
}

// True for gaps inside a line. The first and last gap, a break and a gap behind items ending at 0
// are where a line begins or ends, and space there would shift the edge.
bool LayoutedLogicalLine::adjustable(std::size_t g) const {
  return g > 0 && g < items_.size() && !gaps_[g].breakMark && items_[g - 1].naturalEnd != 0;
}

// Returns the gap behind the last tab or indent of the line, or start when it has none.
std::size_t LayoutedLogicalLine::tabGap(std::size_t start, std::size_t end) const {
  for (std::size_t j = end; j > start; --j)
    if (isTabOrIndent(items_[j - 1])) return j;
  return start;
}

// Trailing spaces are left out, so they may hang past the width and do not count in fitting or
// alignment. A line of nothing but spaces gives start.
std::size_t LayoutedLogicalLine::contentGap(std::size_t start, std::size_t end) const {
  std::size_t r = end;
  while (r > start && isSpaceClass(items_[r - 1].cls)) --r;
  return r;
}

// Rates a break at gap k for the content between h and r: 0 is perfect and infinite means it
// cannot fit. Expects positions computed with k marked as a break.
float LayoutedLogicalLine::badness(std::size_t h, std::size_t r, std::size_t k, std::int32_t width) const {
  if (h >= r) return kInfiniteBadness;
  const std::int32_t q = items_[r - 1].naturalEnd;
  const std::int32_t m = items_[r - 1].minimumEnd;
  if (m > width) return kInfiniteBadness;
  if (q > width) {
    // The share of the available shrinking that is needed, squared. For natural 110, minimum 90
    // and width 100 it is 10 / 20, giving 0.25. The divisor is positive here because m is at most
    // the width and q is above it.
    const float ratio = static_cast<float>(q - width) / static_cast<float>(q - m);
    return ratio * ratio;
  }
  // The paragraph's last line is not penalised for being short.
  if (q == width || k == items_.size()) return 0.0f;
  std::int64_t t = 0;
  for (std::size_t g = h; g < r; ++g) {
    if (!adjustable(g)) continue;
    // Priority 3 is left out: opening up ordinary breakable gaps is the last resort and should not
    // make a loose line look good.
    for (int p = 0; p < 3; ++p) t += stretchCapacity(g, p);
  }
  const std::int64_t room = static_cast<std::int64_t>(width) - q;
  // Integer division, so room smaller than the stretch costs nothing: 10 over 15 gives 0, while 20
  // over 15 gives 1 and a badness of 10. Without any stretch the cost is huge but finite, so such
  // a line still beats one that cannot fit.
  const std::int64_t u = t < 1 ? room * 10000 : room / t;
  const float uf = static_cast<float>(u);
  return 10.0f * uf * uf;
}

// The caller sets the first gap's startOffset beforehand. For a paragraph with items, breaks_ ends
// up ascending with the item count as its last entry, and the last gap's startOffset is what the
// next paragraph continues from.
void LayoutedLogicalLine::breakLines(std::int32_t length) {
  touched();
  brokenLength_ = length;
  // Length and start offset are kept together because the breaks depend on both.
  brokenStart_ = gaps_.front().startOffset;
  lineLength_ = length;
  for (auto& g : gaps_) g.breakMark = false;
  breaks_.clear();
  const std::size_t n = items_.size();
  if (n == 0) {
    recompute(0, true, 0);
    broken_ = true;
    return;
  }
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::int32_t width = available(first);
    // Overflow: the first breakable gap at which the text before it reaches the width.
    computeGap(start);
    std::size_t computed = start;  // gaps up to here hold current positions
    std::size_t k = n;
    for (std::size_t g = start; g < n;) {
      computeItem(g, first);
      ++g;
      computeGap(g);
      computed = g;
      // Trailing spaces do not trigger the overflow. The gap found is itself a candidate, since
      // its text may fill the width exactly or shrink into it.
      if (g < n && gaps_[g].breakAllowed && items_[g - 1].naturalEnd >= width && !isSpaceClass(items_[g - 1].cls)) {
        k = g;
        break;
      }
    }
    // Candidates, backwards from the overflow gap, while the badness improves.
    float best = kInfiniteBadness;
    std::size_t bestGap = 0;
    bool haveBest = false;
    for (std::size_t cand = k;;) {
      const bool ruby = items_[cand - 1].item->rubyText != nullptr;
      // Ruby at a line's end cannot hang over the item behind the break or share its excess with
      // it, so the candidate is marked and measured as a real break, then undone. Without ruby,
      // what lies before the gap does not depend on the mark.
      gaps_[cand].breakMark = true;
      if (ruby) recompute(start, first, cand);
      const std::size_t h = tabGap(start, cand);
      const std::size_t r = contentGap(start, cand);
      const float bad = badness(h, r, cand, width);
      gaps_[cand].breakMark = false;
      if (ruby) recompute(start, first, cand);
      // Only a strictly better value replaces the best, so on a tie the later gap, and with it the
      // fuller line, is kept.
      if (bad < best) {
        best = bad;
        bestGap = cand;
        haveBest = true;
        if (bad == 0.0f) break;
      } else if (haveBest) {
        break;
      }
      if (h == r) break;
      std::size_t prev = cand - 1;
      while (prev > start && !gaps_[prev].breakAllowed) --prev;
      // A break at the line's own start would give an empty line and no progress.
      if (prev <= start) break;
      cand = prev;
    }
    std::size_t chosen = bestGap;
    if (!haveBest) {
      // Nothing fits: break where the minimum width is exceeded, keeping at least one item.
      chosen = n;
      // Starting at start + 1 guarantees progress even when a single item is wider than the line.
      // breakAllowed is not asked here.
      for (std::size_t g = start + 1; g < n; ++g) {
        while (computed <= g) {  // item g needs its positions
          computeItem(computed, first);
          ++computed;
          computeGap(computed);
        }
        if (items_[g].minimumEnd > width) {
          chosen = g;
          break;
        }
      }
    }
    lastBadness_ = haveBest ? best : kInfiniteBadness;
    // The mark makes this gap a line start, so the next round begins again from its startOffset.
    gaps_[chosen].breakMark = true;
    // The positions before the break stand; only a ruby run ending there changes with it.
    if (items_[chosen - 1].item->rubyText)
      recompute(start, first, chosen);
    else
      computeGap(chosen);
    breaks_.push_back(chosen);
    if (chosen == n) break;
    start = chosen;
    first = false;
  }
  broken_ = true;  // the positions left are those of the breaks (see brokenAt)
}

// The length a line needs, with both indents and natural rather than justified widths. A length of
// 200, indents of 10 and 5 and text of 120 give 135; text longer than the available width is
// capped.
std::int32_t LayoutedLogicalLine::lineExtent(std::size_t lineIndex) const {
  const LineMode& m = mode();
  const std::int32_t indent = startIndent(lineIndex);
  const std::int32_t avail = std::max(lineLength_ - m.endIndent - indent, 0);
  const std::size_t endGap = breaks_[lineIndex];
  const std::size_t startGap = lineStartGap(lineIndex);
  const std::int32_t used = endGap > startGap ? items_[endGap - 1].naturalEnd : 0;
  return std::min(lineLength_, indent + m.endIndent + std::min(avail, used));
}

// ---- Alignment.

void LayoutedLogicalLine::distribute(std::size_t from, std::size_t to, std::int32_t amount, bool shrink) {
  struct Share {
    std::size_t gap;
    std::int32_t capacity[4];
  };
  // Kept between calls so that its storage is reused from line to line.
  thread_local std::vector<Share> shares;
  shares.clear();
  std::int64_t totals[4] = {0, 0, 0, 0};
  for (std::size_t g = from; g < to; ++g) {
    if (!adjustable(g)) continue;
    Share s{g, {}};
    for (int p = 0; p < 4; ++p) {
      s.capacity[p] = shrink ? shrinkCapacity(g, p) : stretchCapacity(g, p);
      totals[p] += s.capacity[p];
    }
    shares.push_back(s);
  }
  std::int64_t amounts[4];
  std::int64_t left = std::max<std::int64_t>(amount, 0);
  for (int p = 0; p < 4; ++p) {
    amounts[p] = std::min(totals[p], left);
    left -= amounts[p];
  }
  std::int64_t carry[4] = {0, 0, 0, 0};
  for (const Share& s : shares) {
    std::int64_t sum = 0;
    for (int p = 0; p < 4; ++p) {
      if (totals[p] == 0) continue;  // nothing of this priority on the line
      // The carried remainder makes the parts add up exactly. For 10 over capacities 4, 4 and 4:
      // 40 / 12 gives 3 and carries 4, 44 / 12 gives 3 and carries 8, 48 / 12 gives 4.
      const std::int64_t num = static_cast<std::int64_t>(s.capacity[p]) * amounts[p] + carry[p];
      sum += num / totals[p];
      carry[p] = num % totals[p];
    }
    gaps_[s.gap].extra = static_cast<std::int32_t>(shrink ? -sum : sum);
  }
}

void LayoutedLogicalLine::alignLine(std::size_t lineIndex, std::size_t startGap, std::size_t endGap) {
  touched();
  const bool first = lineIndex == 0;
  // Extra from an earlier alignment is cleared first, since a line that needs no adjustment would
  // otherwise keep it.
  for (std::size_t g = startGap; g < endGap; ++g) gaps_[g].extra = 0;
  const std::size_t r = tabGap(startGap, endGap);
  const std::size_t s = contentGap(startGap, endGap);
  // Fails for a line with nothing between its last tab and its trailing spaces, which is left as
  // it is.
  if (r < s) {
    const std::int32_t width = available(first);
    const std::int32_t d = items_[s - 1].naturalEnd;
    // Breaking accepts lines that only fit when shrunk, so they are squeezed whatever the
    // alignment mode.
    if (d > width) {
      distribute(r, s, d - width, true);
    } else if (d < width) {
      const bool lastLine = lineIndex + 1 == breaks_.size();
      // Modes 0 and 4 both justify, but 0 leaves the paragraph's last line alone. Modes 2 and 3
      // put all or half of the free space in front of the text behind the last tab, which shifts
      // it as a block.
      switch (mode().alignment) {
        case 0:
          if (!lastLine) distribute(r, s, width - d, false);
          break;
        case 4: distribute(r, s, width - d, false); break;
        case 2: gaps_[r].extra = width - d; break;
        case 3: gaps_[r].extra = (width - d) / 2; break;
        default: break;  // 1 (start) and unknown values: no offset
      }
    }
  }
  // The extra space reaches the justified positions only through this pass.
  recompute(startGap, first, endGap);
}

void LayoutedLogicalLine::alignLines() {
  for (std::size_t i = 0; i < breaks_.size(); ++i) alignLine(i, lineStartGap(i), breaks_[i]);
}

// ---- Placing.

std::int32_t LayoutedLogicalLine::itemInlinePosition(std::size_t itemIndex, std::size_t lineIndex) const {
  // justifiedPos lies before the item's ruby spacing, so rubyBefore is added to reach the item
  // itself.
  return startIndent(lineIndex) + items_[itemIndex].rubyBefore + gaps_[itemIndex].justifiedPos;
}

// x and cross are the position given to the run's first base item. Ruby wider than its base relies
// on the room computeRubySpacing has made.
void LayoutedLogicalLine::placeRuby(const RubyRun& run, std::int32_t x, std::int32_t cross, std::int32_t lineCounter) {
  std::int64_t e = 0, a = 0, m = 0;
  const RubyText* prev = nullptr;
  for (std::size_t j = run.first; j <= run.last; ++j) {
    const RubyText* rt = items_[j].item->rubyText.get();
    if (rt != prev) {
      e += rt->width;
      m += static_cast<std::int64_t>(rt->items.size());
    }
    prev = rt;
    a += items_[j].item->advance;
  }
  if (m == 0) return;  // an empty ruby text has nothing to place (and nothing to divide by)
  const std::int64_t n = static_cast<std::int64_t>(run.last - run.first + 1);
  const Inline* firstChar = nullptr;
  prev = nullptr;
  for (std::size_t j = run.first; j <= run.last && !firstChar; ++j) {
    const RubyText* rt = items_[j].item->rubyText.get();
    if (rt != prev && !rt->items.empty()) firstChar = rt->items.front().get();
    prev = rt;
  }
  // Puts the far edge of the ruby against the near edge of the base: with a base ascent of 16 and
  // ruby of height 8 and ascent 7, c is cross - 17, so the ruby covers cross - 24 to cross - 16.
  const std::int32_t c = cross + firstChar->ascent - firstChar->height - items_[run.first].item->ascent;
  std::int64_t pos;
  std::int64_t carry = 0;
  const bool spread = e < a;
  if (spread) {
    // Half a step goes before the first character and a full step after each one. A base of 48
    // over three characters of 8 leaves 24: they start at 4, 20 and 36, with 4 left at the end.
    const std::int64_t g = (a - e) / 2;
    pos = x + g / m;
    carry = g % m;
  } else {
    // Steps back by half of one item's share, undoing rubyBefore. Where overhang had reduced
    // rubyBefore, the ruby starts that much over the neighbour.
    pos = x - ((e - a) / n) / 2;
  }
  prev = nullptr;
  for (std::size_t j = run.first; j <= run.last; ++j) {
    const RubyText* rt = items_[j].item->rubyText.get();
    if (rt == prev) continue;
    prev = rt;
    for (const auto& ch : rt->items) {
      ch->setPosition(static_cast<std::int32_t>(pos), c, lineCounter);
      pos += ch->advance;
      if (spread) {
        const std::int64_t t = a - e + carry;
        pos += t / m;
        carry = t % m;
      }
    }
  }
}

// Needs lines broken and aligned. Both arguments are advanced past the paragraph, ready for the
// next one.
void LayoutedLogicalLine::placeLines(std::int32_t& cross, std::int32_t& lineCounter) {
  memo_.placed = false;  // the positions stand; the memo's inputs are the caller's to record
  const LineMode& lm = mode();
  crossStart_ = cross;
  lineExtents_.clear();
  const bool explicitLine = line_->explicitHeight >= 0;
  // A negative explicit height means that the measured values are used.
  const std::int32_t H = explicitLine ? line_->explicitHeight : line_->measuredHeight;
  const std::int32_t B = explicitLine ? line_->explicitBase : line_->measuredBase;
  if (breaks_.empty()) {
    cross += H;
    crossEnd_ = cross;
    ++lineCounter;  // an empty paragraph still counts as one line
    return;
  }
  std::vector<std::int32_t> offsets;
  for (std::size_t li = 0; li < breaks_.size(); ++li) {
    const std::size_t startGap = lineStartGap(li);
    const std::size_t endGap = breaks_[li];
    offsets.assign(endGap - startGap, 0);
    // Top and bottom are relative to the line's base. They start from the line height and its
    // spacing and only grow outwards, so tall items or ruby enlarge their own line.
    std::int32_t top = -B - lm.spaceAbove;
    std::int32_t bottom = H - B + lm.spaceBelow;
    const RubyText* lastRuby = nullptr;
    std::int32_t rubyHeight = 0;
    for (std::size_t j = startGap; j < endGap; ++j) {
      const Inline& it = *items_[j].item;
      std::int32_t y;
      // Offsets of the item's base from the line's. For H 20, B 16 and an item of height 10 and
      // ascent 8: 0 gives -8 (near edges meet), 1 gives -3 (centred), 2 gives 0 (bases meet) and 3
      // gives 2 (far edges meet).
      switch (it.alignment) {
        case 0: y = it.ascent - B; break;
        case 1: y = it.ascent + (H - 2 * B) / 2 - it.height / 2; break;
        case 2: y = 0; break;
        case 3: y = it.ascent + H - B - it.height; break;
        default: y = it.ascent; break;
      }
      offsets[j - startGap] = y;
      // The ruby's height is worked out once per text and reused while following items share it.
      if (it.rubyText.get() != lastRuby) {
        lastRuby = it.rubyText.get();
        rubyHeight = 0;
        if (lastRuby) {
          std::int32_t below = 0, above = 0;
          for (const auto& ch : lastRuby->items) {
            below = std::max(below, ch->height - ch->ascent);
            above = std::max(above, ch->ascent);
          }
          rubyHeight = below + above;
        }
      }
      top = std::min(top, y - it.ascent - rubyHeight);
      bottom = std::max(bottom, y - it.ascent + it.height);
    }
    // A second pass, because the line's base lies at cross - top and top is final only after all
    // items were measured.
    for (std::size_t j = startGap; j < endGap; ++j) {
      const std::int32_t x = itemInlinePosition(j, li);
      const std::int32_t c = cross - top + offsets[j - startGap];
      items_[j].item->setPosition(x, c, lineCounter);
      if (items_[j].item->rubyText) {
        const RubyRun run = rubyRunOf(j);
        if (run.first == j) placeRuby(run, x, c, lineCounter);
      }
    }
    lineExtents_.emplace_back(cross, cross + bottom - top);
    cross += bottom - top + lm.lineGap;
    ++lineCounter;
  }
  // The gap belongs between lines, so the one added after the last line is taken back.
  cross -= lm.lineGap;
  crossEnd_ = cross;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------

Layouter::Layouter()
    : defaultLineMode_(std::make_shared<LineMode>()),
      defaultTabSet_(std::make_shared<TabSet>()),
      defaultAutoIndent_(std::make_shared<AutoIndent>()) {
  // Gives addInline a paragraph to add to from the start.
  newLogicalLine();
}

// The default settings are shared by pointer. Changing a default installs a new object, so
// paragraphs already made keep the settings they were created with.
void Layouter::newLogicalLine() {
  auto p = std::make_shared<LogicalLine>();
  p->lineMode = defaultLineMode_;
  p->tabSet = defaultTabSet_;
  p->autoIndent = defaultAutoIndent_;
  p->explicitHeight = defaultExplicitHeight_;
  p->explicitBase = defaultExplicitBase_;
  paragraphs_.push_back(std::move(p));
}

void Layouter::addInline(std::shared_ptr<Inline> item) {
  LogicalLine& p = currentLogicalLine();
  // The tallest item gives both height and base, and on equal height the earlier one stays. The
  // first item is taken even at height 0. The item must not be null.
  if (p.items.empty() || item->height > p.measuredHeight) {
    p.measuredHeight = item->height;
    p.measuredBase = item->ascent;
  }
  p.items.push_back(std::move(item));
}

// A new object is made each time, even for equal values; layout() compares these pointers to
// notice changed settings.
void Layouter::setLineMode(const LineMode& mode) { currentLogicalLine().lineMode = std::make_shared<LineMode>(mode); }
void Layouter::setTabSet(const TabSet& tabs) { currentLogicalLine().tabSet = std::make_shared<TabSet>(tabs); }
void Layouter::setAutoIndent(const AutoIndent& indent) {
  currentLogicalLine().autoIndent = std::make_shared<AutoIndent>(indent);
}
void Layouter::setDefaultLineMode(const LineMode& mode) { defaultLineMode_ = std::make_shared<LineMode>(mode); }
void Layouter::setDefaultTabSet(const TabSet& tabs) { defaultTabSet_ = std::make_shared<TabSet>(tabs); }
void Layouter::setDefaultAutoIndent(const AutoIndent& indent) {
  defaultAutoIndent_ = std::make_shared<AutoIndent>(indent);
}
void Layouter::setDefaultExplicitLine(std::int32_t height, std::int32_t base) {
  defaultExplicitHeight_ = height;
  defaultExplicitBase_ = base;
}

void Layouter::setAutoLengths(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t shortLine) {
  candidates_[0] = first;
  candidates_[1] = second;
  candidates_[2] = third;
  shortLine_ = shortLine;
}

void Layouter::syncLayoutedLines() {
  if (layouted_.size() > paragraphs_.size()) layouted_.resize(paragraphs_.size());
  for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
    const auto& p = paragraphs_[i];
    // A laid-out paragraph is reused only for the same paragraph object at the same index and with
    // an unchanged item count; otherwise it is rebuilt and its memo is lost.
    if (i < layouted_.size() && layouted_[i]->logicalLine() == p && layouted_[i]->builtCount() == p->items.size())
      continue;
    auto built = std::make_shared<detail::LayoutedLogicalLine>(p);
    if (i < layouted_.size())
      layouted_[i] = std::move(built);
    else
      layouted_.push_back(std::move(built));
  }
}

// Paragraphs must be broken in order, since each takes its start offset from the end of the one
// before.
void Layouter::breakAll(std::int32_t length) {
  lineLength_ = length;
  std::int32_t carry = 0;
  for (auto& p : layouted_) {
    p->gaps().front().startOffset = carry;
    p->breakLines(length);
    carry = p->gaps().back().startOffset;
  }
}

// Breaks all paragraphs at this length as a side effect. The sum is 0 when no last line is too
// short.
float Layouter::scoreLineLength(std::int32_t length) {
  breakAll(length);
  float score = 0.0f;
  for (const auto& p : layouted_) {
    if (p->lineCount() == 0) continue;
    score += shortLineScore(p->lineExtent(p->lineCount() - 1), shortLine_);
  }
  return score;
}

// The lengths are tried in order of preference and the first that scores 0 ends the search.
// Otherwise the lowest score wins, with ties going to the later length: 5, 5 and 7 choose the
// second.
template <class Score>
std::int32_t Layouter::chooseAmongCandidates(Score score) const {
  const float s1 = score(candidates_[0]);
  if (s1 == 0.0f) return candidates_[0];
  const float s2 = score(candidates_[1]);
  if (s2 == 0.0f) return candidates_[1];
  const float s3 = score(candidates_[2]);
  if (s3 == 0.0f) return candidates_[2];
  if (s1 < s2 && s1 < s3) return candidates_[0];
  return s2 < s3 ? candidates_[1] : candidates_[2];
}

void Layouter::chooseLineLength() {
  for (auto& p : layouted_) p->resetBreaks();
  // The breaks left behind are those of the last length tried, which may not be the one chosen.
  lineLength_ = chooseAmongCandidates([this](std::int32_t length) { return scoreLineLength(length); });
}

// Without a fixed length, the line shrinks to the longest extent, so alignment works within the
// text's real width. It reads the breaks and must therefore run before alignment.
void Layouter::computeExtent() {
  if (fixedLineLength_ >= 0) return;
  std::int32_t longest = 0;
  for (const auto& p : layouted_)
    for (std::size_t i = 0; i < p->lineCount(); ++i) longest = std::max(longest, p->lineExtent(i));
  lineLength_ = longest;
  for (auto& p : layouted_) p->setLineLength(longest);
}

void Layouter::alignAndPlace() {
  std::int32_t cross = 0;
  std::int32_t counter = 0;
  std::int32_t lastGap = 0;
  for (auto& p : layouted_) {
    p->alignLines();
    p->placeLines(cross, counter);
    lastGap = p->logicalLine()->lineMode ? p->logicalLine()->lineMode->paragraphGap : 0;
    cross += lastGap;
  }
  // The gap after the last paragraph is not part of the total.
  cross -= lastGap;
  totalCross_ = cross;
}

// Returns the measures of a break without always performing it: when they are remembered, the
// paragraph's actual breaks may belong to another length or offset. Callers that need the lines
// must check brokenAt.
detail::ParagraphMemo::Broken Layouter::brokenLines(detail::LayoutedLogicalLine& p, std::int32_t length,
                                                    std::int32_t offset) {
  std::vector<detail::ParagraphMemo::Broken>& remembered = p.memo().broken;
  for (const auto& b : remembered)
    if (b.length == length && b.startOffset == offset) return b;
  p.gaps().front().startOffset = offset;
  p.breakLines(length);
  const detail::LayoutedLogicalLine& q = p;
  detail::ParagraphMemo::Broken b{length, offset, q.gaps().back().startOffset, 0, 0};
  for (std::size_t i = 0; i < q.lineCount(); ++i) b.longestExtent = std::max(b.longestExtent, q.lineExtent(i));
  if (q.lineCount() > 0) b.lastExtent = q.lineExtent(q.lineCount() - 1);
  // The oldest of four entries makes way. The three candidate lengths thus fit together at one
  // start offset. The result is returned by value because the vector's entries move.
  if (remembered.size() == 4) remembered.erase(remembered.begin());
  remembered.push_back(b);
  return b;
}

// The steps as the public ones run them, each paragraph broken, aligned and placed only where its
// inputs differ from those it was laid out with: breaks come from the paragraph's memo, and a
// paragraph whose alignment and placement inputs are those of the last layout keeps its lines.
// Breaking depends on the items, the settings, the line length and the start offset; aligning
// on the breaks and the paragraph's line length; placing on the line height and base and on
// where the paragraph starts (cross position and line number).
void Layouter::layout() {
  syncLayoutedLines();
  for (auto& p : layouted_) {
    detail::ParagraphMemo& m = p->memo();
    const LogicalLine& line = *p->logicalLine();
    // Compares pointers, not contents, so settings altered inside the same object go unnoticed
    // here.
    if (m.lineMode != line.lineMode || m.tabSet != line.tabSet || m.autoIndent != line.autoIndent) {
      m = detail::ParagraphMemo{};
      m.lineMode = line.lineMode;
      m.tabSet = line.tabSet;
      m.autoIndent = line.autoIndent;
    }
  }
  if (fixedLineLength_ < 0) {
    lineLength_ = chooseAmongCandidates([this](std::int32_t length) {
      float score = 0.0f;
      std::int32_t carry = 0;
      for (auto& p : layouted_) {
        const detail::ParagraphMemo::Broken b = brokenLines(*p, length, carry);
        carry = b.endOffset;
        score += shortLineScore(b.lastExtent, shortLine_);  // 0 without lines
      }
      return score;
    });
  }
  const std::int32_t length = fixedLineLength_ >= 0 ? fixedLineLength_ : lineLength_;
  lineLength_ = length;
  startOffsets_.resize(layouted_.size());
  std::int32_t carry = 0;
  std::int32_t longest = 0;
  // All paragraphs are measured before any is placed, because the alignment width is the longest
  // extent among them.
  for (std::size_t i = 0; i < layouted_.size(); ++i) {
    startOffsets_[i] = carry;
    const detail::ParagraphMemo::Broken b = brokenLines(*layouted_[i], length, carry);
    carry = b.endOffset;
    longest = std::max(longest, b.longestExtent);
  }
  if (fixedLineLength_ < 0) lineLength_ = longest;
  std::int32_t cross = 0;
  std::int32_t counter = 0;
  std::int32_t lastGap = 0;
  for (std::size_t i = 0; i < layouted_.size(); ++i) {
    detail::LayoutedLogicalLine& p = *layouted_[i];
    const LogicalLine& line = *p.logicalLine();
    const bool explicitLine = line.explicitHeight >= 0;
    const std::int32_t height = explicitLine ? line.explicitHeight : line.measuredHeight;
    const std::int32_t base = explicitLine ? line.explicitBase : line.measuredBase;
    const detail::ParagraphMemo& m = p.memo();
    // Cross position and line number are among the inputs, so a paragraph that changes height or
    // line count also causes those after it to be placed again when their start moves.
    if (m.placed && m.breakLength == length && m.startOffset == startOffsets_[i] && m.lineLength == lineLength_ &&
        m.crossStart == cross && m.lineCounter == counter && m.height == height && m.base == base) {
      cross = p.crossEnd();
      counter = m.lineCounterEnd;
    } else {
      // The measures may have come from the memo while the paragraph still holds the breaks of
      // another candidate, so it is broken again only in that case.
      if (!p.brokenAt(length, startOffsets_[i])) {
        p.gaps().front().startOffset = startOffsets_[i];
        p.breakLines(length);
      }
      // Set after breaking, which stores the breaking length, and before aligning, which reads
      // this one.
      p.setLineLength(lineLength_);
      // Kept aside because placeLines advances both variables.
      const std::int32_t crossStart = cross;
      const std::int32_t lineCounter = counter;
      p.alignLines();
      p.placeLines(cross, counter);
      // Recorded after placeLines, which clears the placed flag.
      detail::ParagraphMemo& placed = p.memo();
      placed.placed = true;
      placed.breakLength = length;
      placed.startOffset = startOffsets_[i];
      placed.lineLength = lineLength_;
      placed.crossStart = crossStart;
      placed.lineCounter = lineCounter;
      placed.height = height;
      placed.base = base;
      placed.lineCounterEnd = counter;
    }
    lastGap = line.lineMode ? line.lineMode->paragraphGap : 0;
    cross += lastGap;
  }
  cross -= lastGap;
  totalCross_ = cross;
}

// Forgets the remembered measures, so the next layout() breaks and places all paragraphs again.
// The current lines stay readable until then.
void Layouter::invalidate() {
  for (auto& p : layouted_) p->memo() = detail::ParagraphMemo{};
}

// ---- Queries.

std::int32_t Layouter::getLineCount() const {
  std::int32_t count = 0;
  // An empty paragraph counts as one line, as in placeLines, so line numbers agree.
  for (const auto& p : layouted_) count += std::max<std::int32_t>(1, static_cast<std::int32_t>(p->lineCount()));
  return count;
}

std::pair<std::int32_t, std::int32_t> Layouter::locateLine(std::int32_t n) const {
  std::int32_t index = 0;
  for (const auto& p : layouted_) {
    const std::int32_t c = std::max<std::int32_t>(1, static_cast<std::int32_t>(p->lineCount()));
    if (n >= 0 && n < c) return {index, n};
    n -= c;
    ++index;
  }
  return {index, n};
}

std::int32_t Layouter::getLineCrossStart(std::int32_t n) const {
  const auto [pi, li] = locateLine(n);
  if (pi < static_cast<std::int32_t>(layouted_.size()) && li >= 0) {
    const auto& p = *layouted_[static_cast<std::size_t>(pi)];
    // An empty paragraph has no line extents, but its one counted line starts where the paragraph
    // does.
    if (p.lineExtents().empty()) return p.crossStart();
    return p.lineExtents()[static_cast<std::size_t>(li)].first;
  }
  // Line numbers out of range give the end of the last line, or 0 without paragraphs.
  if (layouted_.empty()) return 0;
  const auto& last = *layouted_.back();
  return last.lineExtents().empty() ? last.crossEnd() : last.lineExtents().back().second;
}

// The out values may be used only when the result is not null. Null stands for a number out of
// range and for the line of an empty paragraph.
const detail::LayoutedLogicalLine* Layouter::lineItems(std::int32_t n, std::size_t& line, std::size_t& first,
                                                       std::size_t& end) const {
  const auto [pi, li] = locateLine(n);
  if (pi >= static_cast<std::int32_t>(layouted_.size()) || li < 0) return nullptr;
  const auto& p = *layouted_[static_cast<std::size_t>(pi)];
  line = static_cast<std::size_t>(li);
  if (line >= p.lineCount()) return nullptr;
  first = p.lineStartGap(line);
  end = p.breaks()[line];
  return end > first ? &p : nullptr;
}

std::int32_t Layouter::getLineInlineStart(std::int32_t n) const {
  std::size_t line, first, end;
  const auto* p = lineItems(n, line, first, end);
  // A line without items reports the line length.
  return p ? p->itemInlinePosition(first, line) : lineLength_;
}

std::int32_t Layouter::getLineRemaining(std::int32_t n) const {
  std::size_t line, first, end;
  const auto* p = lineItems(n, line, first, end);
  if (!p) return lineLength_;
  // Distance from the end of the last item's advance to the line length: an item at 150 with an
  // advance of 20 on a line of 200 leaves 30.
  return lineLength_ - (p->itemInlinePosition(end - 1, line) + p->items()[end - 1].item->advance);
}

}  // namespace vell::textlayout
