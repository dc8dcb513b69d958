/*
 * Animates a target component from one captured picture to another. The owner attaches the target,
 * captures the before picture, copies it to the work picture and calls begin, which hides the
 * target's children; after changing them it captures the after picture and calls start. From then
 * on timer firings move through run and stepTo to drawEffect, which either updates the work
 * picture or marks the frame as self-drawn, and paintFrame puts the result on the destination. The
 * last step goes to end, and finish frees the target and tells the owner.
 */
#include "engine/layers/image_effector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/core/saturate.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"

namespace kiv {

using vell::Rect;
using vell::saturateToInt32;
using vell::image::Image;
using vell::image::ImageBRGB;
using vell::image::ImageBS;
using i64 = std::int64_t;

namespace {

// a * b / c in 64 bits, saturated to int32 (0 for c = 0).
std::int32_t mulDiv(i64 a, i64 b, i64 c) {
  if (c == 0) return 0;
  return saturateToInt32(a * b / c);
}

// The 8 x 4 dissolve patterns of the 15 steps: two new bits each.
constexpr std::uint32_t kDissolvePatterns[15] = {
    0x88000000, 0x00002200, 0x22000000, 0x00008800, 0x00440000, 0x00000011, 0x00110000, 0x00000044,
    0x44000000, 0x00001100, 0x11000000, 0x00004400, 0x00880000, 0x00000022, 0x00220000,
};

// The grey levels of any image, as an 8-bit picture of its size.
std::shared_ptr<ImageBS> greyCopy(const Image& source) {
  const int w = source.width(), h = source.height();
  auto grey = ImageBS::create(w, h);
  if (source.pixelFormat() == vell::image::kFormatBS) {
    // The source is read from its negated origin, so a picture with its origin at (5, 0) is copied
    // from column -5 of its own coordinates.
    grey->copyImage(&source, 0, 0, -source.originX(), -source.originY(), w, h);
    return grey;
  }
  // Packed and indexed pictures are drawn into direct colour first.
  auto colour = ImageBRGB::create(w, h);
  colour->drawImage(&source, 0, 0, -source.originX(), -source.originY(), w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) grey->setPixel(x, y, colour->getPixelGray(x, y));
  }
  return grey;
}

}  // namespace

// The three pictures share one size, which the whole-picture copies between them rely on.
ImageEffector::ImageEffector(std::int32_t width, std::int32_t height)
    : fromImage_(ImageBRGB::create(width, height)),
      toImage_(ImageBRGB::create(width, height)),
      workImage_(ImageBRGB::create(width, height)) {}

ImageEffector::~ImageEffector() = default;

// The number of steps for types that advance one step per firing; start takes a negative result as
// time-based. Steps 0 to n - 1 are drawn and step n shows the after picture. An unknown type has 0
// steps and so switches at once.
std::int32_t ImageEffector::fixedSteps(std::int32_t t, std::int32_t w, std::int32_t h) {
  switch (t) {
    case 1: case 2: case 3: case 101: case 102: case 103:
      return 15;
    case 5: case 105:
      // Two columns are copied per step: width 800 gives 399 steps, and the last pair is left to
      // the final picture. Without the check a width of 1 would give -1 and be taken as
      // time-based.
      return w >= 3 ? w / 2 - 1 : 0;
    case 6: case 106:
      return h >= 3 ? h / 2 - 1 : 0;
    case 9: case 109:
      return 64;
    case 33: case 34: case 133: case 134:
      // The last of the 16 lines trails the first by 225 pixels, hence the extra 15 steps: at
      // width 800 there are 65, and at step 64 that line reaches 1024 - 225 = 799.
      return w / 16 + 15;
    case 35: case 36: case 135: case 136:
      return h / 16 + 15;
    case 200: case 201:
      return 2;
    case 202:
      return 6;
    case 4: case 8: case 104: case 108: case 203: case 300:
      return kNoFixedSteps;
    default:
      if ((t >= 10 && t <= 32) || (t >= 110 && t <= 132)) return kNoFixedSteps;
      return 0;
  }
}

// ---- set-up by the owner

void ImageEffector::finish() {
  // A prepared but not started change is idle too and stays attached; release is the way out of
  // that state.
  if (runState_ == kIdle) return;
  cancel();
  end();
  // end has restored the target already if a transition was active. This call covers a start
  // without both pictures, and must come before target_ is cleared, since restoreTarget needs it.
  restoreTarget();
  target_ = nullptr;
  runState_ = kIdle;
  if (onFinished_) {
    // The callback is moved out and the state is idle before it runs, so it may start a new
    // transition or set a new callback without this call wiping it.
    auto callback = std::move(onFinished_);
    onFinished_ = nullptr;
    callback();
  }
}

// Attaching the present target again succeeds and changes nothing; another target is refused until
// the holder is released or finished.
bool ImageEffector::attach(vell::imagecompo::Component* target) {
  if (target_ && target_ != target) return false;
  target_ = target;
  return true;
}

bool ImageEffector::capture(Which which) {
  if (!target_) return false;
  const std::shared_ptr<ImageBRGB>& picture = which == kBefore ? fromImage_ : toImage_;
  capturing_ = true;
  // After begin the children are hidden, and a capture would miss them. Their own visibility is
  // put back for the render and taken away again afterwards.
  if (begun_) target_->setChildrenVisible(savedChildrenVisible_);
  picture->setOrigin(0, 0);
  picture->setClipRect(Rect(0, 0, picture->width(), picture->height()));
  // The picture still holds an earlier capture, so it is filled with opaque black; whatever the
  // target does not paint stays black.
  picture->setRect(0, 0, picture->width(), picture->height(), 0xFF000000);
  vell::screen2d::Canvas canvas(picture);
  target_->render(canvas);
  picture->setClipRect(Rect(0, 0, picture->width(), picture->height()));
  if (begun_) target_->setChildrenVisible(false);
  (which == kBefore ? fromCaptured_ : toCaptured_) = true;
  capturing_ = false;
  return true;
}

void ImageEffector::copyFromToWork() {
  if (!fromCaptured_) return;
  workImage_->setClipRect(Rect(0, 0, workImage_->width(), workImage_->height()));
  workImage_->copyImage(fromImage_.get(), 0, 0, 0, 0, fromImage_->width(), fromImage_->height());
}

void ImageEffector::begin() {
  // A second begin must not save the state again: it would record the hidden children as the
  // original state, and restoreTarget would leave them hidden.
  if (!target_ || begun_) return;
  savedOpaque_ = target_->isOpaque();
  target_->setOpaque(true);
  savedChildrenVisible_ = target_->isChildrenVisible();
  target_->setChildrenVisible(false);
  begun_ = true;
  target_->invalidate();
}

void ImageEffector::restoreTarget() {
  if (!begun_ || !target_) return;
  target_->setOpaque(savedOpaque_);
  target_->setChildrenVisible(savedChildrenVisible_);
  begun_ = false;
}

// A component that does not hold the effector can call this without disturbing the holder. The run
// state, timer and callback are left alone, so a running transition is ended with finish instead.
void ImageEffector::release(vell::imagecompo::Component* target) {
  if (!target_ || target_ != target) return;
  restoreTarget();
  target_ = nullptr;
}

void ImageEffector::setRuleImage(const std::shared_ptr<Image>& rule, std::int32_t vague) {
  // An unusable rule removes the previous one as well, so an old mask is not applied to a new
  // transition.
  if (!rule || rule->width() <= 0 || rule->height() <= 0) {
    ruleImage_.reset();
    ruleMask_.reset();
    return;
  }
  ruleImage_ = greyCopy(*rule);
  ruleMask_ = ImageBS::create(rule->width(), rule->height());
  // No step has the number -1, so the mask is computed at the first paint, even at step 0.
  maskStep_ = -1;
  vague_ = std::clamp(vague, 0, 255);
}

void ImageEffector::start(std::int32_t t, std::int32_t timeMs) {
  if (runState_ != kIdle) return;
  // Type 0 has no steps, so stepTo(0) below goes straight to the end and the after picture appears
  // without a delay.
  if (timeMs <= 0) {
    t = 0;
    timeMs = 0;
  }
  const std::int32_t w = target_ ? target_->getRect().width : 0;
  const std::int32_t h = target_ ? target_->getRect().height : 0;
  const std::int32_t n = fixedSteps(t, w, h);
  std::int32_t total = 0;
  if (n >= 0) {
    stepBased_ = true;
    total = n;
    // The time is shared among the steps in whole milliseconds: 1000 ms over 15 steps gives 66.
    // With no steps the 10 is not used, because start finishes before scheduling.
    interval_ = n == 0 ? 10 : timeMs / n;
  } else {
    stepBased_ = false;
    total = timeMs;
    interval_ = kTimeBasedInterval;
  }
  // If a picture or the target is missing, active_ stays false. stepTo then refuses and finish
  // runs at once, so the owner still gets its callback.
  if (target_ && fromCaptured_ && toCaptured_) {
    type_ = t;
    active_ = true;
    step_ = previousStep_ = 0;
    width_ = w;
    height_ = h;
    selfDrawn_ = false;
    totalSteps_ = total;
  }
  // finish ignores an idle effector, so the state has to be running before stepTo can lead to it.
  runState_ = kRunning;
  elapsed_ = 0;
  if (!stepTo(0)) {
    finish();
    return;
  }
  scheduleFixedRate(static_cast<std::uint32_t>(interval_), static_cast<std::uint32_t>(interval_));
}

void ImageEffector::pause() {
  if (runState_ != kRunning) return;
  runState_ = kPaused;
  cancel();
}

// Step and elapsed time survive the pause; the next step comes one full interval after resuming.
void ImageEffector::resume() {
  if (runState_ != kPaused) return;
  runState_ = kRunning;
  scheduleFixedRate(static_cast<std::uint32_t>(interval_), static_cast<std::uint32_t>(interval_));
}

void ImageEffector::run() {
  if (runState_ != kRunning) return;
  // Time is counted in nominal intervals, not read from a clock, and it advances even if this
  // firing draws nothing. The next drawn frame then jumps ahead accordingly.
  elapsed_ = saturateToInt32(static_cast<i64>(elapsed_) + interval_);
  std::int32_t s = 0;
  if (stepBased_) {
    s = saturateToInt32(static_cast<i64>(step_) + 1);
  } else {
    // A late firing draws nothing: the timeline keeps its pace. The last one always ends.
    const std::uint64_t late = firedPass() - firedDue();
    if (late >= static_cast<std::uint64_t>(interval_) * 1'000'000u && elapsed_ < totalSteps_) return;
    s = elapsed_;
  }
  if (!stepTo(s)) finish();
}

bool ImageEffector::stepTo(std::int32_t s) {
  if (!active_) return false;
  // Drawing is limited to the target's size as it was at start, or to the work picture if that is
  // smaller.
  workImage_->setClipRect(Rect(0, 0, std::min(workImage_->width(), width_), std::min(workImage_->height(), height_)));
  // Effects that copy strips need the step drawn last, not s - 1, since time-based steps advance
  // by several units and firings may be skipped.
  previousStep_ = step_;
  if (s < totalSteps_) {
    step_ = s;
    drawEffect();
    return true;
  }
  end();
  return false;
}

// Runs once per transition: finish calls it again after stepTo has, and the cleared active_ makes
// that call return. target_ stays set, so showTo can still invalidate it.
void ImageEffector::end() {
  if (!active_) return;
  ruleImage_.reset();
  ruleMask_.reset();
  // stepTo has narrowed the clip to the target, so it is widened again before the whole after
  // picture is copied.
  workImage_->setClipRect(Rect(0, 0, workImage_->width(), workImage_->height()));
  restoreTarget();
  fromCaptured_ = toCaptured_ = false;
  selfDrawn_ = false;
  active_ = false;
  type_ = -1;
  step_ = 0;
  totalSteps_ = 0;
  showTo();
}

// ---- drawing operations

void ImageEffector::invalidateTarget(const Rect& rect) {
  if (!target_) return;
  // The rectangle is cut to the target's bounds, because sliding pictures reach beyond them; an
  // empty remainder causes no repaint.
  const Rect r = Rect::intersection(rect, Rect(0, 0, target_->getRect().width, target_->getRect().height));
  if (!r.isEmpty()) target_->invalidate(r);
}

void ImageEffector::showTo() {
  workImage_->copyImage(toImage_.get(), 0, 0, 0, 0, toImage_->width(), toImage_->height());
  if (target_) target_->invalidate();
}

void ImageEffector::copyToRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  workImage_->copyImage(toImage_.get(), x, y, x, y, w, h);
  invalidateTarget(Rect(x, y, w, h));
}

void ImageEffector::drawPicture(const Image& source, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h,
                                std::int32_t sx, std::int32_t sy, std::int32_t opacity) {
  // The size comes before the source position in this method's parameters but after it in the
  // image call.
  workImage_->drawImageOpacity(&source, dx, dy, sx, sy, w, h, opacity);
  invalidateTarget(Rect(dx, dy, w, h));
}

void ImageEffector::fillBlack() {
  workImage_->setRect(0, 0, workImage_->width(), workImage_->height(), 0xFF000000);
  if (target_) target_->invalidate();
}

// Used by effects that paintFrame composes from both pictures for each paint; the work picture is
// left as it is.
void ImageEffector::markSelfDrawn() {
  selfDrawn_ = true;
  if (target_) target_->invalidate();
}

void ImageEffector::stretch(const Image& source, Rect to, Rect from) {
  workImage_->drawImageStretchOpacity(&source, to.x, to.y, to.width, to.height, from.x, from.y, from.width,
                                      from.height, 255);
  if (target_) target_->invalidate();
}

// Each row is drawn as a strip one pixel high, moved sideways by its own shift and blended over
// what the work picture already holds.
void ImageEffector::shiftedRows(const Image& source, std::int32_t opacity,
                                const std::function<std::int32_t(int)>& shift) {
  for (int i = 0; i < height_; ++i) {
    const std::int32_t e = shift(i);
    workImage_->drawImageOpacity(&source, e, i, 0, i, width_, 1, opacity);
  }
  if (target_) target_->invalidate();
}

void ImageEffector::drawEffect() {
  // 64-bit copies keep products such as s * W from overflowing. stepTo draws only while s < S, so
  // S is at least 1 and can be divided by; s and S are milliseconds in time-based types.
  const i64 W = width_, H = height_, S = totalSteps_, s = step_, p = previousStep_;
  const Image& to = *toImage_;
  const Image& from = *fromImage_;
  const auto drawOf = [&](const Image& picture, i64 dx, i64 dy, i64 w, i64 h, i64 sx, i64 sy) {
    drawPicture(picture, saturateToInt32(dx), saturateToInt32(dy), saturateToInt32(w), saturateToInt32(h),
                saturateToInt32(sx), saturateToInt32(sy), 255);
  };
  const auto drawTo = [&](i64 dx, i64 dy, i64 w, i64 h, i64 sx, i64 sy) { drawOf(to, dx, dy, w, h, sx, sy); };
  const auto drawFrom = [&](i64 dx, i64 dy, i64 w, i64 h, i64 sx, i64 sy) { drawOf(from, dx, dy, w, h, sx, sy); };
  const auto copy = [&](i64 x, i64 y, i64 w, i64 h) {
    copyToRect(saturateToInt32(x), saturateToInt32(y), saturateToInt32(w), saturateToInt32(h));
  };
  const auto rect = [](i64 x, i64 y, i64 w, i64 h) {
    return Rect(saturateToInt32(x), saturateToInt32(y), saturateToInt32(w), saturateToInt32(h));
  };
  const Rect whole(0, 0, width_, height_);
  // The opacity of the row effects: rising fast at first.
  const auto rowAlpha = [&] {
    // The remaining part q enters squared: at s = 500 of 1000, q is 128 and the opacity 255 - 64 =
    // 191, well over half. At s = 0 it is 0.
    const i64 q = 255 - s * 255 / S;
    return saturateToInt32(255 - q * q / 255);
  };
  // The wave moves on by one full turn per 1000 ms, and kAngleStep makes one wave 240 rows long.
  const double angle0 = static_cast<double>(s) * 12.566370614 / 2000;
  constexpr double kAngleStep = 0.02617993877916667;

  switch (type_) {
    case 1: case 101:
      workImage_->copyImagePattern(&to, 1, 0, 1, 0, width_, height_, kDissolvePatterns[std::clamp<i64>(s, 0, 14)]);
      if (target_) target_->invalidate();
      break;
    case 2: case 102:
      // Step 3 copies columns 3, 19, 35 and so on. Steps end at 14, so columns 15, 31 and their
      // like come with the final picture.
      for (i64 x = s; x < W; x += 16) copy(x, 0, 1, H);
      break;
    case 3: case 103:
      for (i64 y = s; y < H; y += 16) copy(0, y, W, 1);
      break;
    case 4: case 104: case 29: case 30: case 31: case 32:
      markSelfDrawn();
      break;
    case 5: case 105: {
      // An odd width has its last column copied at step 0, and the rest is treated as even. At 801
      // that is column 800, then 0 and 799, then 2 and 797.
      const i64 w = W % 2 ? W - 1 : W;
      if (s == 0 && W % 2) copy(W - 1, 0, 1, H);
      copy(2 * s, 0, 1, H);
      copy(w - 2 * s - 1, 0, 1, H);
      break;
    }
    case 6: case 106: {
      const i64 h = H % 2 ? H - 1 : H;
      if (s == 0 && H % 2) copy(0, H - 1, W, 1);
      copy(0, 2 * s, W, 1);
      copy(0, h - 2 * s - 1, W, 1);
      break;
    }
    case 8: {
      // The visible width grows with time. With W = 800 and a quarter of the time gone, a is 200:
      // even rows show source columns 600 to 799 at the left edge, odd rows show 0 to 199 at the
      // right.
      const i64 a = s * W / S;
      for (i64 i = 0; i < H; ++i) {
        if (i % 2) {
          drawTo(W - a, i, a, 1, 0, i);
        } else {
          drawTo(0, i, a, 1, W - a, i);
        }
      }
      break;
    }
    case 108: {
      // The reverse of type 8: the before picture's rows leave over black, even ones to the left
      // and odd ones to the right, until the final copy shows the after picture.
      const i64 a = (S - s) * W / S;
      fillBlack();
      for (i64 i = 0; i < H; ++i) {
        if (i % 2) {
          drawFrom(W - a, i, a, 1, 0, i);
        } else {
          drawFrom(0, i, a, 1, W - a, i);
        }
      }
      break;
    }
    case 9: case 109: {
      // Clockwise from the top-left block, ring by ring inward.
      static constexpr int kRingStart[] = {0, 28, 48, 60, 64};
      // The rings of the 8 x 8 grid have 28, 20, 12 and 4 blocks. Step 30 lies in ring 1 with
      // index 2: side 0, k = 2, so the block is column 3, row 1.
      int ring = 0;
      while (ring < 3 && s >= kRingStart[ring + 1]) ++ring;
      const i64 o = ring, b = 7 - 2 * ring, index = s - kRingStart[ring];
      const i64 k = index % b, side = index / b;
      i64 c = o, r = o;
      switch (side) {
        case 0: c = o + k; r = o; break;
        case 1: c = o + b; r = o + k; break;
        case 2: c = o + b - k; r = o + b; break;
        default: c = o; r = o + b - k; break;
      }
      // Sizes are differences of neighbouring edges, so no gap arises when the picture does not
      // divide by 8: at width 100 the first block spans 0 to 12 and the second 12 to 25.
      copy(c * W / 8, r * H / 8, (c + 1) * W / 8 - c * W / 8, (r + 1) * H / 8 - r * H / 8);
      break;
    }
    // The whole after picture grows from a point in the centre over the before picture.
    case 10: {
      const i64 w = s * W / S, h = s * H / S;
      stretch(to, rect((W - w) / 2, (H - h) / 2, w, h), whole);
      break;
    }
    // Here the source rectangle shrinks while the destination stays full, so the before picture is
    // magnified towards its centre.
    case 110: {
      const i64 e = W * (S - s) / S, b = (S - s) * H / S;
      fillBlack();
      stretch(from, whole, rect((W - e) / 2, (H - b) / 2, e, b));
      break;
    }
    // The after picture starts strongly magnified and zooms out as its source rectangle grows to
    // the whole.
    case 11: {
      const i64 w = s * W / S, h = s * H / S;
      stretch(to, whole, rect((W - w) / 2, (H - h) / 2, w, h));
      break;
    }
    case 111: {
      const i64 e = W * (S - s) / S, b = (S - s) * H / S;
      fillBlack();
      stretch(from, rect((W - e) / 2, (H - b) / 2, e, b), whole);
      break;
    }
    // Types 12, 112, 13 and 113 repeat the four zooms above with the top-left corner as the fixed
    // point.
    case 12:
      stretch(to, rect(0, 0, s * W / S, s * H / S), whole);
      break;
    case 112:
      fillBlack();
      stretch(from, whole, rect(0, 0, W * (S - s) / S, (S - s) * H / S));
      break;
    case 13:
      stretch(to, whole, rect(0, 0, s * W / S, s * H / S));
      break;
    case 113:
      fillBlack();
      stretch(from, rect(0, 0, W * (S - s) / S, (S - s) * H / S), whole);
      break;
    // Types 14 to 17 slide the after picture in from the left, right, top and bottom; the source
    // offset brings its far edge in first for 14 and 16.
    case 14: {
      const i64 a = s * W / S;
      drawTo(0, 0, a, H, W - a, 0);
      break;
    }
    case 15: {
      const i64 a = s * W / S;
      drawTo(W - a, 0, a, H, 0, 0);
      break;
    }
    case 16: {
      const i64 a = s * H / S;
      drawTo(0, 0, W, a, 0, H - a);
      break;
    }
    case 17: {
      const i64 a = s * H / S;
      drawTo(0, H - a, W, a, 0, 0);
      break;
    }
    // The two halves of the after picture enter from opposite sides and meet in the middle.
    case 18: {
      const i64 b = s * W / S / 2;
      drawTo(0, 0, b, H, W / 2 - b, 0);
      drawTo(W - b, 0, b, H, W / 2, 0);
      break;
    }
    case 19: {
      const i64 b = s * H / S / 2;
      drawTo(0, 0, W, b, 0, H / 2 - b);
      drawTo(0, H - b, W, b, 0, H / 2);
      break;
    }
    case 20: case 120: {
      // One calculation serves both directions: in type 20 the after picture's quarters come in
      // from the corners, in 120 the before picture's quarters go out to them over black.
      const i64 n = type_ == 20 ? s : S - s;
      const i64 e = W * n / S / 2, b = n * H / S / 2;
      if (type_ == 120) fillBlack();
      const Image& picture = type_ == 20 ? to : from;
      drawOf(picture, 0, 0, e, b, W / 2 - e, H / 2 - b);
      drawOf(picture, 0, H - b, e, b, W / 2 - e, H / 2);
      drawOf(picture, W - e, 0, e, b, W / 2, H / 2 - b);
      drawOf(picture, W - e, H - b, e, b, W / 2, H / 2);
      break;
    }
    case 21: {
      const i64 r = (S - s) * (W * (S - s) / S) / S;
      // The range shrinks with the square of the remaining time: at W = 800 and half time r is
      // 200, giving shifts of -100 to 99. Below 1 the remainder operation would have no valid
      // divisor.
      if (r < 1) break;
      // The before picture is redrawn first, or the translucent rows of earlier steps would pile
      // up.
      drawFrom(0, 0, W, H, 0, 0);
      shiftedRows(to, rowAlpha(), [r](int) { return saturateToInt32(std::rand() % r - r / 2); });
      break;
    }
    case 22: {
      const i64 b = (S - s) * W / S;
      drawFrom(0, 0, W, H, 0, 0);
      shiftedRows(to, rowAlpha(), [&](int i) {
        return static_cast<std::int32_t>(static_cast<double>(b / 2) * std::sin(angle0 + kAngleStep * i));
      });
      break;
    }
    case 118: {
      const i64 b = (S - s) * W / S / 2;
      fillBlack();
      drawFrom(0, 0, b, H, W / 2 - b, 0);
      drawFrom(W - b, 0, b, H, W / 2, 0);
      break;
    }
    case 119: {
      const i64 b = (S - s) * H / S / 2;
      fillBlack();
      drawFrom(0, 0, W, b, 0, H / 2 - b);
      drawFrom(0, H - b, W, b, 0, H / 2);
      break;
    }
    case 121: {
      const i64 r = s * W / S;
      // At the start the range is 0 and cannot divide, so the untouched before picture stays in
      // view.
      if (r <= 0) break;
      fillBlack();
      shiftedRows(from, saturateToInt32(255 - s * 255 / S),
                  [r](int) { return saturateToInt32(std::rand() % r - r / 2); });
      break;
    }
    case 122: {
      const i64 a = s * W / S;
      fillBlack();
      shiftedRows(from, saturateToInt32(255 - s * 255 / S), [&](int i) {
        return static_cast<std::int32_t>(static_cast<double>(a / 2) * std::sin(angle0 + kAngleStep * i));
      });
      break;
    }
    case 23: case 123: {
      // A frame closes in from all four edges: at 800 x 600 and half time, a is 150 and the side
      // strips are 200 wide, leaving 400 x 300 of the before picture.
      const i64 a = H * s / S / 2, d = s * W / S;
      copy(0, 0, W, a);
      copy(0, H - a, W, a);
      copy(0, a, d / 2, H - 2 * a);
      copy(W - d / 2, a, d / 2, H - 2 * a);
      break;
    }
    case 24: case 124: {
      const i64 c = s * W / S;
      copy((W - c) / 2, (H - s * H / S) / 2, c, s * H / S);
      break;
    }
    case 25: case 125:
      // Only the strip uncovered since the last drawn step is copied: with W = 800, S = 1000, p =
      // 100 and s = 130 it starts at 80 and is 24 wide. Types 26 to 28 do the same from the other
      // edges.
      copy(p * W / S, 0, s * W / S - p * W / S, H);
      break;
    case 26: case 126:
      copy(W - s * W / S, 0, s * W / S - W * p / S, H);
      break;
    case 27: case 127:
      copy(0, p * H / S, W, s * H / S - p * H / S);
      break;
    case 28: case 128:
      copy(0, H - s * H / S, W, s * H / S - H * p / S);
      break;
    // Types 114 to 117, also reached as 129 to 132, push the before picture out to the right,
    // left, bottom and top over black.
    case 114: case 129: {
      const i64 a = (S - s) * W / S;
      fillBlack();
      drawFrom(W - a, 0, a, H, 0, 0);
      break;
    }
    case 115: case 130: {
      const i64 a = (S - s) * W / S;
      fillBlack();
      drawFrom(0, 0, a, H, W - a, 0);
      break;
    }
    case 116: case 131: {
      const i64 a = (S - s) * H / S;
      fillBlack();
      drawFrom(0, H - a, W, a, 0, 0);
      break;
    }
    case 117: case 132: {
      const i64 a = (S - s) * H / S;
      fillBlack();
      drawFrom(0, 0, W, a, 0, H - a);
      break;
    }
    case 33: case 133: case 34: case 134: case 35: case 135: case 36: case 136: {
      const bool columns = type_ % 100 <= 34;
      const bool forward = type_ % 100 == 33 || type_ % 100 == 35;
      const i64 extent = columns ? W : H;
      for (i64 k = 0; k < 16; ++k) {
        const i64 at = forward ? 16 * s - 15 * k : extent - 16 * s - 1 + 15 * k;
        if (at < 0 || at >= extent) continue;
        if (columns) {
          copy(at, 0, 1, H);
        } else {
          copy(0, at, W, 1);
        }
      }
      break;
    }
    case 200: {
      // The after picture jumps 16 pixels up, then 16 down, and the band it uncovers is filled
      // with black. Type 201 does the same sideways.
      const i64 d = s == 0 ? -16 : 16;
      drawTo(0, d, W, H, 0, 0);
      workImage_->setRect(0, saturateToInt32(d < 0 ? H - 16 : 0), width_, 16, 0xFF000000);
      invalidateTarget(whole);
      break;
    }
    case 201: {
      const i64 d = s == 0 ? -16 : 16;
      drawTo(d, 0, W, H, 0, 0);
      workImage_->setRect(saturateToInt32(d < 0 ? W - 16 : 0), 0, 16, height_, 0xFF000000);
      invalidateTarget(whole);
      break;
    }
    case 202: {
      static constexpr int kOffsets[6][2] = {{-16, -16}, {16, 0}, {0, -16}, {-16, -16}, {-16, 0}, {0, -16}};
      const auto& o = kOffsets[std::clamp<i64>(s, 0, 5)];
      fillBlack();
      drawTo(o[0], o[1], W, H, 0, 0);
      break;
    }
    case 203: {
      // The shift rises from 0 to 12 pixels at half time and falls back to 0, with even rows going
      // right and odd rows left. The after picture is therefore in view from the first step.
      const i64 a = static_cast<i64>(std::sin(static_cast<double>(s) * 3.1415926535 / static_cast<double>(S)) * 12);
      for (i64 i = 0; i < H; ++i) {
        if (i % 2 == 0) {
          drawTo(a, i, W - a, 1, 0, i);
        } else {
          drawTo(-a, i, W - a, 1, 0, i);
        }
      }
      break;
    }
    // Without a rule picture nothing is drawn here: the work picture keeps showing the before
    // picture until the end switches to the after one.
    case 300:
      // The mask of the step is made when the frame is painted (paintFrame): steps come faster
      // than frames are shown.
      if (ruleImage_ && ruleMask_) markSelfDrawn();
      break;
    default:
      break;
  }
}

// ---- the target's painting

void ImageEffector::paintFrame(Image& destination) const {
  if (selfDrawn_) {
    const i64 W = width_, H = height_, s = step_, S = totalSteps_;
    const Image* from = fromImage_.get();
    const Image* to = toImage_.get();
    switch (type_) {
      case 4: case 104:
        destination.drawCrossFade(from, to, 0, 0, 0, 0, 0, 0, width_, height_, mulDiv(s, 255, S));
        break;
      case 29: case 30: case 31: case 32: {
        const bool horizontal = type_ <= 30;
        const i64 extent = horizontal ? W : H;
        // Odd types move right or down, even ones left or up, with the after picture joined
        // behind. For type 29 at width 800 and a quarter of the time, the before picture is at 200
        // and the after picture at -600.
        const i64 c = type_ % 2 ? mulDiv(extent, s, S) : -mulDiv(extent, s, S);
        const i64 next = type_ % 2 ? c - extent : c + extent;
        if (horizontal) {
          destination.drawImage(from, saturateToInt32(c), 0, 0, 0, width_, height_);
          destination.drawImage(to, saturateToInt32(next), 0, 0, 0, width_, height_);
        } else {
          destination.drawImage(from, 0, saturateToInt32(c), 0, 0, width_, height_);
          destination.drawImage(to, 0, saturateToInt32(next), 0, 0, width_, height_);
        }
        break;
      }
      case 300:
        if (!ruleImage_ || !ruleMask_) break;
        // The mask is kept for repaints of the same step and computed anew when the step has
        // changed.
        if (maskStep_ != step_) {
          // The ramp is vague_ levels wide and runs past both ends of the grey range. With vague_
          // = 55 it covers -55 to 0 at the start, 100 to 155 at half time, and approaches 255 to
          // 310.
          const std::int32_t b = mulDiv(vague_ + 255, s, S);
          ruleMask_->applyRampMask(ruleImage_.get(), 0, 0, 0, 0, ruleImage_->width(), ruleImage_->height(), 0, 255,
                                   b - vague_, b);
          maskStep_ = step_;
        }
        destination.drawMaskedBlend(from, to, 0, 0, 0, 0, 0, 0, width_, height_, ruleMask_.get());
        break;
      default:
        break;
    }
    return;
  }
  // This also paints the frozen before picture of a prepared change. Once restoreTarget has
  // cleared begun_, nothing is drawn here and the target's own children show again.
  if (begun_) destination.drawImage(workImage_.get(), 0, 0, 0, 0, workImage_->width(), workImage_->height());
}

}  // namespace kiv
