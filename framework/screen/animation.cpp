/*
 * Runs key-frame animations: a task maps the time since its start through a curve and records the
 * result on its target. A firing of the manager's timer goes through two stages: advance moves
 * tasks from waiting to running to stopped and starts their followers, then commitChanged
 * evaluates the running ones and has each changed target apply its values once. Finished tasks
 * record their end value during the first stage, and the changed flag carries it to the second.
 * Curves remember the current interval between calls, so evaluation has side effects. The timer is
 * scheduled only while the manager holds tasks.
 */
#include "framework/screen/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vell::animation {

namespace {

// Times come from scenarios; sums and differences saturate instead of overflowing.
std::int64_t addSat(std::int64_t a, std::int64_t b) {
  // A sum overflows only when both operands have the same sign, so the sign of b alone tells which
  // limit to return.
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t subSat(std::int64_t a, std::int64_t b) {
  // A difference overflows only when the signs differ: with a negative b the true result is too
  // large, otherwise too small.
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

double diffAsDouble(std::int64_t a, std::int64_t b) {
  // Subtracting as integers first keeps nanosecond precision for large times close together, which
  // converting each one to double could lose. Only an overflowing difference is taken in doubles.
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return static_cast<double>(a) - static_cast<double>(b);
  return static_cast<double>(r);
}

// k * duration / n with the product in 128 bits; the quotient fits whenever k <= n.
std::int64_t scaleTime(std::int64_t k, std::int64_t duration, std::int64_t n) {
  return static_cast<std::int64_t>(static_cast<__int128>(k) * duration / n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void AnimationParams::setFromTo(double from, double to) {
  // Clearing the times makes the next spreadKeyTimes lay them out again. `absolute` stays as it
  // was, unlike in setBy.
  keyValues = {from, to};
  keyTimes.clear();
}

void AnimationParams::setBy(double delta) {
  keyValues = {0.0, delta};
  absolute = 0;
  keyTimes.clear();
}

// Times that already match the keys in number are kept, so after a change of duration alone they
// must be cleared first to be spread anew.
void AnimationParams::spreadKeyTimes() {
  if (keyTimes.size() == keyValues.size()) return;
  keyTimes.clear();
  const std::int64_t n = static_cast<std::int64_t>(keyValues.size());
  // Discrete keys each hold for an equal share, the last one included: 4 keys over 1000 give 0,
  // 250, 500, 750.
  if (kind == 0) {
    for (std::int64_t k = 0; k < n; ++k) keyTimes.push_back(scaleTime(k, duration, n));
  } else {
    // Interpolated keys span the whole duration: 3 keys over 1000 give 0, 500, 1000. A single key
    // lands at the duration itself, leaving time 0 for the starting key the task constructor puts
    // before it. The last time is pushed directly, which also avoids dividing by m = 0.
    const std::int64_t m = n - 1;
    for (std::int64_t k = 0; k < m; ++k) keyTimes.push_back(scaleTime(k, duration, m));
    keyTimes.push_back(duration);
  }
}

// ---------------------------------------------------------------------------------------------

void AnimationFuncMultiInterval::locate(std::int64_t t) {
  // Moves index_ to the last key whose time is not after t, or to -1 before the first key. The
  // walk starts from the previous interval, so steadily advancing time costs little, and
  // onIntervalChanged runs only when the index moves. Key times must ascend. Of several keys with
  // equal times the last wins: with 0, 50, 50, 100 and t = 50 the index becomes 2, which gives a
  // jump in value.
  const std::int32_t n = static_cast<std::int32_t>(times_.size());
  std::int32_t i = index_;
  if (i >= 0 && i < n && t < times_[static_cast<std::size_t>(i)]) {
    while (i >= 0 && times_[static_cast<std::size_t>(i)] > t) --i;
    index_ = i;
    onIntervalChanged();
    return;
  }
  if (i < -1 || i >= n - 1 || t < times_[static_cast<std::size_t>(i + 1)]) return;
  while (i + 1 < n && times_[static_cast<std::size_t>(i + 1)] <= t) ++i;
  index_ = i;
  onIntervalChanged();
}

bool AnimationFuncMultiInterval::isInner(std::int32_t i) const {
  return i >= 0 && i < static_cast<std::int32_t>(values_.size()) - 1 && i < static_cast<std::int32_t>(times_.size()) - 1;
}

double AnimationFuncMultiInterval::edgeValue() const {
  // Called when index_ is not an inner interval: a negative index gives the first key, any other
  // the last one.
  if (values_.empty()) return 0.0;
  return index_ < 0 ? values_.front() : values_.back();
}

double AnimationFuncLinear::valueAt(std::int64_t t) {
  locate(t);
  if (!isInner(index_)) return edgeValue();
  const std::size_t i = static_cast<std::size_t>(index_);
  if (timeDiff_ == 0) return values_[i];
  // With keys 10 and 20 at times 0 and 100, t = 25 gives 25 * 10 / 100 + 10 = 12.5.
  return diffAsDouble(t, times_[i]) * valueDiff_ / static_cast<double>(timeDiff_) + values_[i];
}

void AnimationFuncLinear::onIntervalChanged() {
  if (!isInner(index_)) return;
  const std::size_t i = static_cast<std::size_t>(index_);
  valueDiff_ = values_[i + 1] - values_[i];
  timeDiff_ = subSat(times_[i + 1], times_[i]);
}

double AnimationFuncDiscrete::valueAt(std::int64_t t) {
  locate(t);
  if (!isInner(index_)) return edgeValue();
  return values_[static_cast<std::size_t>(index_)];
}

bool AnimationFuncSpline::isInner(std::int32_t i) const {
  // An interval without control points does not count as inner, so valueAt gives the last key
  // value there.
  return AnimationFuncMultiInterval::isInner(i) && i < static_cast<std::int32_t>(points_.size());
}

void AnimationFuncSpline::onIntervalChanged() {
  if (!isInner(index_)) return;
  const std::size_t i = static_cast<std::size_t>(index_);
  // Scales the control points from fractions of the interval to real times and values, then
  // expands both Bezier polynomials into powers of the curve parameter s. Time is a3_ s^3 + tb_
  // s^2 + tc_ s + x0_, value is c3_ s^3 + c2_ s^2 + c1_ s + y0_. For x1 = 0.25, x2 = 0.75 over 0
  // to 1000 the time coefficients are -500, 750 and 750, and s = 0.5 gives time 500.
  const SplinePoint& p = points_[i];
  const double x0 = static_cast<double>(times_[i]);
  const double d = diffAsDouble(times_[i + 1], times_[i]);
  const double v = values_[i + 1] - values_[i];
  const double X1 = x0 + p.x1 * d, X2 = x0 + p.x2 * d, X3 = static_cast<double>(times_[i + 1]);
  const double Y0 = values_[i], Y1 = Y0 + p.y1 * v, Y2 = Y0 + p.y2 * v, Y3 = values_[i + 1];
  x0_ = x0;
  y0_ = Y0;
  c1_ = 3 * (Y1 - Y0);
  c2_ = 3 * (Y2 - 2 * Y1 + Y0);
  c3_ = 3 * (Y1 - Y2) + Y3 - Y0;
  a3_ = 3 * (X1 - X2) + X3 - x0;
  tb_ = 3 * (X2 - 2 * X1 + x0);
  tc_ = 3 * (X1 - x0);
  // x2 - x1 = 1/3 (the usual "linear" control points) makes the cubic term vanish; dividing by
  // it would give infinities, so such intervals are solved as the quadratic they are.
  degenerate_ = !(std::fabs(a3_) > 1e-9 * std::fabs(d));
  if (!degenerate_) {
    // Dividing by a3_ gives the cubic a leading 1, the form solve expects; valueAt divides the
    // constant term the same way.
    b_ = tb_ / a3_;
    c_ = tc_ / a3_;
  }
  guess_ = 0.5;
}

double AnimationFuncSpline::solve(double k) {
  // Newton's method on s^3 + b_ s^2 + c_ s + k = 0, starting from the middle of the interval and
  // ending when a step moves s by no more than 1e-7. If that does not happen within the step
  // limit, the last root that did converge is returned, 0 if there was none.
  lastK_ = k;
  double s = guess_;
  for (int step = 1; step <= 50; ++step) {
    const double f = ((s + b_) * s + c_) * s + k;
    double fp = (3 * s + 2 * b_) * s + c_;
    // A flat slope would divide by zero; with 1 the step is just -f and the search moves on.
    if (fp == 0) fp = 1;
    const double next = s - f / fp;
    if (step == 50) break;
    if (s - 1e-7 <= next && next <= s + 1e-7) {
      lastSolution_ = next;
      return next;
    }
    s = next;
  }
  return lastSolution_;
}

double AnimationFuncSpline::solveDegenerate(double t) const {
  const double d = x0_ - t;  // tb s^2 + tc s + d = 0
  const double scale = std::fabs(static_cast<double>(times_[static_cast<std::size_t>(index_) + 1]) - x0_);
  double s;
  // Without a quadratic term the time runs linearly in s: over 0 to 1000 with tc_ = 1000, t = 250
  // gives s = 0.25. The thresholds scale with the interval length, as the coefficients do.
  if (std::fabs(tb_) <= 1e-9 * scale) {
    s = std::fabs(tc_) > 1e-9 * scale ? -d / tc_ : 0.0;
  } else {
    const double disc = std::max(tc_ * tc_ - 4 * tb_ * d, 0.0);
    // Giving the root the sign of tc_ adds magnitudes instead of cancelling them; the second root
    // then follows from the product of the roots, d / tb_.
    const double q = -0.5 * (tc_ + std::copysign(std::sqrt(disc), tc_));
    const double r1 = q / tb_;
    const double r2 = q != 0 ? d / q : r1;
    const auto outside = [](double r) { return r < 0 ? -r : r > 1 ? r - 1 : 0.0; };
    // Takes the root in 0..1, or the one nearest to it. With tb_ = 1000, tc_ = 0 and d = -250, q
    // is -500 and the roots are -0.5 and 0.5, so 0.5 is used.
    s = outside(r1) <= outside(r2) ? r1 : r2;
  }
  return std::isfinite(s) ? s : lastSolution_;
}

double AnimationFuncSpline::valueAt(std::int64_t t) {
  locate(t);
  if (!isInner(index_)) return edgeValue();
  const double s = degenerate_ ? solveDegenerate(static_cast<double>(t)) : solve((x0_ - static_cast<double>(t)) / a3_);
  return ((c3_ * s + c2_) * s + c1_) * s + y0_;
}

// ---------------------------------------------------------------------------------------------

AnimationTask::AnimationTask(const AnimationParams& params) : params_(params) {
  // Key times are copied as given, so spreadKeyTimes has to run before the task is made: a curve
  // without times stays at its first key.
  std::unique_ptr<AnimationFuncMultiInterval> curve;
  AnimationFuncSpline* spline = nullptr;
  if (params_.kind == 1) {
    curve = std::make_unique<AnimationFuncLinear>();
  } else if (params_.kind == 2) {
    auto s = std::make_unique<AnimationFuncSpline>();
    spline = s.get();
    curve = std::move(s);
  } else {
    curve = std::make_unique<AnimationFuncDiscrete>();
  }
  if (params_.keyValues.size() == 1 && params_.kind != 0) {
    // From the property's value at the beginning (filled in by begin) to the one key.
    curve->appendKey(0.0);
    curve->appendTime(0);
    fromCurrent_ = true;
  }
  for (double v : params_.keyValues) curve->appendKey(v);
  for (std::int64_t t : params_.keyTimes) curve->appendTime(t);
  if (spline)
    for (const auto& p : params_.splinePoints) spline->appendPoint(p);
  curve_ = std::move(curve);
}

void AnimationTask::begin() {
  // A task without a target runs its time (and chains its followers) but reads nothing.
  baseValue_ = params_.target ? params_.target->getValue(params_.property) : 0.0;
  // The base value is read when the delay has passed, not when the start is set, so a follower
  // starts from what its predecessor recorded.
  state_ = kRunning;
  startFromBase();
  // The target already has the base value, so applyAt records nothing until the curve leaves it.
  lastValue_ = baseValue_;
  lastValueValid_ = true;
}

void AnimationTask::startFromBase() {
  if (!fromCurrent_ || curve_->keyValues().empty()) return;
  curve_->keyValues()[0] = baseValue_;
  // The next evaluation recomputes the first interval with the new first key.
  if (curve_->intervalIndex() <= 0) {
    // From -1, locate walks forward again and reports the change. Later intervals do not use the
    // first key, so their index stays.
    curve_->setIntervalIndex(-1);
    curve_->onIntervalChanged();
  }
}

void AnimationTask::restoreRunning(std::int64_t time, double base) {
  // Resumes a run with a given base instead of reading the target, which may hold a mid-animation
  // value. `time` is the original start time, before the delay. No last value is kept, so the next
  // applyAt records its result even if it equals the base.
  startTime_ = time;
  state_ = kRunning;
  baseValue_ = base;
  lastValue_ = std::numeric_limits<double>::quiet_NaN();
  lastValueValid_ = false;
  startFromBase();
}

void AnimationTask::applyAt(std::int64_t t) {
  // With start 1000, delay 200 and duration 500, t = 1450 gives e = 250, halfway through the
  // curve.
  const std::int64_t e = subSat(subSat(t, startTime_), params_.delay);
  double v;
  if (e < params_.duration) {
    v = curve_->valueAt(e);
    if (params_.absolute == 0) v = baseValue_ + v;
  } else if (params_.endMode == 1) {
    v = baseValue_;  // back to the base value, also for relative curves
  } else {
    // Evaluated at the duration, not at e, so the end value does not depend on how late the call
    // comes.
    v = curve_->valueAt(params_.duration);
    if (params_.absolute == 0) v = baseValue_ + v;
  }
  if (lastValueValid_ && v == lastValue_) return;
  if (!std::isfinite(v)) return;  // never hand a target an infinity or a NaN
  lastValue_ = v;
  lastValueValid_ = true;
  if (params_.target) {
    params_.target->setValue(params_.property, v);
    changed_ = true;
  }
}

void AnimationTask::stop(std::int64_t time, bool applyFinal, bool startFollowers) {
  if (state_ == kStopped) return;
  if (applyFinal) {
    // A task stopped during its delay has not read its base value yet, and the final value may
    // need it.
    if (state_ == kWaiting) begin();
    applyAt(addSat(addSat(startTime_, params_.delay), params_.duration));
  }
  ++runCount_;
  // Must come before the followers are started: a task that follows itself is set to waiting
  // below, and stopping it afterwards would end the loop. A follower already running starts over.
  state_ = kStopped;
  if (startFollowers) {
    for (const auto& f : followers_)
      if (auto task = f.lock()) task->setStart(time);
  }
}

bool AnimationTask::tick(std::int64_t t) {
  const std::int64_t e = subSat(t, startTime_);
  bool finished = false;
  if (state_ == kWaiting && e >= params_.delay) begin();
  const std::int64_t end = addSat(params_.delay, params_.duration);
  if (state_ == kRunning && e >= end) {
    // Followers get the exact end, not the tick time, so chains do not drift: a task due to end at
    // 100 and ticked at 116 starts its followers at 100.
    stop(addSat(startTime_, end), true, true);
    finished = true;
  }
  lastTick_ = t;
  return finished;
}

std::int32_t AnimationTask::findFollower(const std::shared_ptr<AnimationTask>& task) const {
  // Entries whose task is gone lock to null, so `task` must not be null or it would match one of
  // them.
  for (std::size_t i = 0; i < followers_.size(); ++i)
    if (followers_[i].lock() == task) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t AnimationTask::addFollower(const std::weak_ptr<AnimationTask>& task) {
  if (auto t = task.lock()) {
    const std::int32_t i = findFollower(t);
    if (i >= 0) return i;
  }
  followers_.push_back(task);
  return static_cast<std::int32_t>(followers_.size() - 1);
}

std::weak_ptr<AnimationTask> AnimationTask::followerAt(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= followers_.size()) return {};
  return followers_[static_cast<std::size_t>(index)];
}

void AnimationTask::removeFollowerAt(std::int32_t index) {
  // Index -1 is ignored, so a findFollower result can be passed straight in. Later followers move
  // down by one.
  if (index < 0 || static_cast<std::size_t>(index) >= followers_.size()) return;
  followers_.erase(followers_.begin() + index);
}

// ---------------------------------------------------------------------------------------------

void AnimationTaskManager::add(std::int32_t id, const AnimationParams& params) {
  // A replacement starts out stopped, and links from other tasks to the old one do not carry over
  // to it.
  remove(id);
  tasks_[id] = std::make_shared<AnimationTask>(params);
}

void AnimationTaskManager::remove(std::int32_t id) { tasks_.erase(id); }

void AnimationTaskManager::clear() { tasks_.clear(); }

void AnimationTaskManager::onTaskFinished(std::int32_t, std::int32_t) {}

std::shared_ptr<AnimationTask> AnimationTaskManager::getTask(std::int32_t id) const {
  const auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

void AnimationTaskManager::startTaskNow(std::int32_t id) {
  const auto task = getTask(id);
  if (!task) return;
  task->setStart(static_cast<std::int64_t>(core::GlobalTimerTaskManager::getInstance().list().passTime));
}

void AnimationTaskManager::startTask(std::int32_t id, bool start, bool withBase, std::int64_t startTime, double baseValue) {
  const auto task = getTask(id);
  // `start` alone leaves the task waiting; `withBase` puts it straight into the running state,
  // whatever `start` says.
  if (!task || (!start && !withBase)) return;
  task->setStart(startTime);
  if (withBase) task->restoreRunning(startTime, baseValue);
}

void AnimationTaskManager::stopTask(std::int64_t time, std::int32_t id, bool applyFinal, bool startFollowers) {
  const auto task = getTask(id);
  if (!task) return;
  task->stop(time, applyFinal, startFollowers);
  // Applied at once instead of at the next commit. This path does not call onTaskFinished, so
  // listeners hear nothing of it.
  if (task->changed()) {
    task->clearChanged();
    if (auto* target = task->params().target) target->applyValues();
  }
}

void AnimationTaskManager::unlinkFollower(std::int32_t idA, std::int32_t idB) {
  const auto a = getTask(idA);
  const auto b = getTask(idB);
  if (!a || !b) return;
  a->removeFollowerAt(a->findFollower(b));
}

AnimationTaskManager::Position AnimationTaskManager::getTaskState(Position position, AnimationTaskState& out) const {
  // Begin with firstTask and pass each returned position back in until endTask; at the end `out`
  // is left untouched. Followers that are no longer in the map are left out of the ids.
  if (position == tasks_.end()) return position;
  const AnimationTask& t = *position->second;
  out.id = position->first;
  out.task = position->second;
  out.runCount = t.runCount();
  out.waiting = t.state() == AnimationTask::kWaiting;
  out.running = t.state() == AnimationTask::kRunning;
  out.startTime = t.startTime();
  out.baseValue = t.baseValue();
  out.followerIds.clear();
  for (std::size_t i = 0; i < t.followerCount(); ++i) {
    const auto f = t.followerAt(static_cast<std::int32_t>(i)).lock();
    if (!f) continue;
    for (const auto& [id, task] : tasks_) {
      if (task == f) {
        out.followerIds.push_back(id);
        break;
      }
    }
  }
  return std::next(position);
}

void AnimationTaskManager::advance(std::int64_t due) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    const std::int32_t id = it->first;
    const std::shared_ptr<AnimationTask> task = it->second;  // kept alive through the report
    // Tasks go in id order. When task 3 ends, its follower 5 is ticked in this same pass, while
    // follower 2 waits for the next one; both still count from the exact end time.
    if (task->tick(due)) {
      onTaskFinished(id, task->runCount());
      it = tasks_.upper_bound(id);  // the report may have changed the map
    } else {
      ++it;
    }
  }
}

void AnimationTaskManager::commitChanged() {
  commitList_.clear();
  committed_.clear();
  for (const auto& [id, task] : tasks_) {
    // Evaluates at the time of the last tick. Where two tasks drive the same property, the higher
    // id records last and wins.
    if (task->state() == AnimationTask::kRunning) task->applyAt(task->lastTickTime());
    if (task->changed()) {
      task->clearChanged();
      AnimationTargetElement* target = task->params().target;
      if (target && committed_.insert(target).second) commitList_.push_back(target);
    }
  }
  // Held back until the walk over the map is done, because a target may add or remove tasks when
  // its values are applied.
  for (std::size_t i = 0; i < commitList_.size(); ++i) commitList_[i]->applyValues();
}

// ---------------------------------------------------------------------------------------------

AnimationManager::~AnimationManager() {
  listeners_.clear();
  cancel();
}

void AnimationManager::updateTimer() {
  // Has to run after every change of the map. Stopped tasks count too: the timer goes on until the
  // last task is removed.
  if (!tasks().empty() && !timerRunning_) {
    scheduleEveryFrame();
    timerRunning_ = true;
  } else if (tasks().empty() && timerRunning_) {
    cancel();
    timerRunning_ = false;
  }
}

void AnimationManager::add(std::int32_t id, const AnimationParams& params) {
  AnimationTaskManager::add(id, params);
  updateTimer();
}

void AnimationManager::remove(std::int32_t id) {
  AnimationTaskManager::remove(id);
  updateTimer();
}

void AnimationManager::clear() {
  AnimationTaskManager::clear();
  updateTimer();
}

void AnimationManager::onTaskFinished(std::int32_t id, std::int32_t runCount) {
  // Posted rather than called, so listeners do not run in the middle of advance.
  for (AnimationListener* l : listeners_)
    if (l) core::Message::post(new AnimationEventMessage(l, AnimationEvent{this, 0, id, runCount}));
}

void AnimationManager::addListener(AnimationListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void AnimationManager::removeListener(AnimationListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void AnimationManager::run() { tick(static_cast<std::int64_t>(firedDue()), static_cast<std::int64_t>(firedPass())); }

void AnimationManager::tick(std::int64_t due, std::int64_t round) {
  // Late firings still advance, so runs end and followers start on schedule; what they recorded
  // stays flagged as changed until the next timely firing commits it.
  advance(due);
  // A firing a whole frame or more late is catching up: no values until a timely one.
  if (round - due < static_cast<std::int64_t>(core::TimerTask::kFrameIntervalNs)) commitChanged();
}

}  // namespace vell::animation
