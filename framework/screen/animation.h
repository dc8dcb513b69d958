#pragma once
// Property animation: numeric properties of targets changed over time by key-frame curves,
// evaluated at 60 Hz on the main thread, chained by followers, with finish events posted to
// listeners.
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "framework/core/message.h"
#include "framework/core/timer_task.h"

namespace vell::animation {

class AnimationTargetElement {
 public:
  virtual ~AnimationTargetElement() = default;
  virtual double getValue(std::int32_t index) = 0;
  // Records a new value; applyValues commits every value recorded since the last call.
  virtual void setValue(std::int32_t index, double value) = 0;
  virtual void applyValues() = 0;
};

struct SplinePoint {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

struct AnimationParams {
  std::int64_t delay = 0;     // ns from the start time to the beginning
  std::int64_t duration = 0;  // ns from the beginning to the end
  std::int32_t endMode = 0;   // 1: the property returns to its base value after the end
  std::int32_t absolute = 1;  // 0: curve values are offsets added to the base value
  std::int32_t kind = 1;      // 1 linear, 2 spline, anything else discrete
  AnimationTargetElement* target = nullptr;  // not owned
  std::int32_t property = 0;
  std::vector<double> keyValues;
  std::vector<std::int64_t> keyTimes;     // ns from the beginning
  std::vector<SplinePoint> splinePoints;  // one per interval (spline only)

  void setFromTo(double from, double to);
  void setBy(double delta);
  void spreadKeyTimes();
};

class AnimationFunc {
 public:
  virtual ~AnimationFunc() = default;
  virtual double valueAt(std::int64_t t) = 0;
};

class AnimationFuncMultiInterval : public AnimationFunc {
 public:
  virtual void onIntervalChanged() = 0;
  void locate(std::int64_t t);

  void appendKey(double value) { values_.push_back(value); }
  void appendTime(std::int64_t time) { times_.push_back(time); }
  std::vector<double>& keyValues() { return values_; }
  const std::vector<std::int64_t>& keyTimes() const { return times_; }
  std::int32_t intervalIndex() const { return index_; }
  void setIntervalIndex(std::int32_t i) { index_ = i; }

 protected:
  // An interval with a next key (and, for the spline, its control points).
  virtual bool isInner(std::int32_t i) const;
  double edgeValue() const;  // first or last key value outside the inner intervals

  std::int32_t index_ = -1;
  std::vector<double> values_;
  std::vector<std::int64_t> times_;
};

class AnimationFuncLinear final : public AnimationFuncMultiInterval {
 public:
  double valueAt(std::int64_t t) override;
  void onIntervalChanged() override;

 private:
  double valueDiff_ = 0;
  std::int64_t timeDiff_ = 0;
};

class AnimationFuncDiscrete final : public AnimationFuncMultiInterval {
 public:
  double valueAt(std::int64_t t) override;
  void onIntervalChanged() override {}
};

class AnimationFuncSpline final : public AnimationFuncMultiInterval {
 public:
  double valueAt(std::int64_t t) override;
  void onIntervalChanged() override;
  void appendPoint(const SplinePoint& p) { points_.push_back(p); }

 private:
  bool isInner(std::int32_t i) const override;
  double solve(double k);
  double solveDegenerate(double t) const;

  std::vector<SplinePoint> points_;
  double x0_ = 0, y0_ = 0;
  double c1_ = 0, c2_ = 0, c3_ = 0;
  double a3_ = 0, b_ = 0, c_ = 0;
  // The time polynomial's own coefficients, for intervals whose cubic term vanishes.
  double tb_ = 0, tc_ = 0;
  bool degenerate_ = false;
  double lastK_ = 0;
  double guess_ = 0.5;
  double lastSolution_ = 0;
};

class AnimationTask {
 public:
  enum State : std::int32_t { kStopped = 0, kWaiting = 1, kRunning = 2 };

  explicit AnimationTask(const AnimationParams& params);

  bool tick(std::int64_t t);
  void begin();
  void applyAt(std::int64_t t);
  void stop(std::int64_t time, bool applyFinal, bool startFollowers);

  std::int32_t addFollower(const std::weak_ptr<AnimationTask>& task);
  std::int32_t findFollower(const std::shared_ptr<AnimationTask>& task) const;
  std::weak_ptr<AnimationTask> followerAt(std::int32_t index) const;
  void removeFollowerAt(std::int32_t index);
  std::size_t followerCount() const { return followers_.size(); }

  const AnimationParams& params() const { return params_; }
  bool fromCurrent() const { return fromCurrent_; }
  std::int32_t state() const { return state_; }
  std::int32_t runCount() const { return runCount_; }
  std::int64_t lastTickTime() const { return lastTick_; }
  bool changed() const { return changed_; }
  void clearChanged() { changed_ = false; }
  std::int64_t startTime() const { return startTime_; }
  double baseValue() const { return baseValue_; }
  AnimationFuncMultiInterval& curve() { return *curve_; }

  // Used by the manager's start operations.
  void setStart(std::int64_t time) {
    startTime_ = time;
    state_ = kWaiting;
  }
  void restoreRunning(std::int64_t time, double base);
  // A restored task takes up the run count it was saved with.
  void setRunCount(std::int32_t count) { runCount_ = count; }

 private:
  // With one key value, the curve starts at the base value.
  void startFromBase();

  AnimationParams params_;
  bool fromCurrent_ = false;
  std::int32_t state_ = kStopped;
  std::int32_t runCount_ = 0;
  std::int64_t lastTick_ = 0;
  bool changed_ = false;
  std::unique_ptr<AnimationFuncMultiInterval> curve_;
  std::vector<std::weak_ptr<AnimationTask>> followers_;
  std::int64_t startTime_ = 0;
  double baseValue_ = 0;
  double lastValue_ = 0;
  bool lastValueValid_ = false;
};

struct AnimationTaskState {
  std::int32_t id = 0;
  std::shared_ptr<AnimationTask> task;
  std::int32_t runCount = 0;
  bool waiting = false;
  bool running = false;
  std::int64_t startTime = 0;
  double baseValue = 0;
  std::vector<std::int32_t> followerIds;
};

class AnimationTaskManager {
 public:
  using TaskMap = std::map<std::int32_t, std::shared_ptr<AnimationTask>>;
  using Position = TaskMap::const_iterator;

  AnimationTaskManager() = default;
  AnimationTaskManager(const AnimationTaskManager&) = delete;
  AnimationTaskManager& operator=(const AnimationTaskManager&) = delete;

  virtual void add(std::int32_t id, const AnimationParams& params);
  virtual void remove(std::int32_t id);
  virtual void clear();
  virtual void onTaskFinished(std::int32_t id, std::int32_t runCount);

  void startTaskNow(std::int32_t id);
  void startTask(std::int32_t id, bool start, bool withBase, std::int64_t startTime, double baseValue);
  void stopTask(std::int64_t time, std::int32_t id, bool applyFinal, bool startFollowers);
  void unlinkFollower(std::int32_t idA, std::int32_t idB);
  Position firstTask() const { return tasks_.begin(); }
  Position endTask() const { return tasks_.end(); }
  Position getTaskState(Position position, AnimationTaskState& out) const;
  std::shared_ptr<AnimationTask> getTask(std::int32_t id) const;
  const TaskMap& tasks() const { return tasks_; }

  void advance(std::int64_t due);
  void commitChanged();

 protected:
  ~AnimationTaskManager() = default;

 private:
  TaskMap tasks_;
  std::vector<AnimationTargetElement*> commitList_;
  std::unordered_set<AnimationTargetElement*> committed_;
};

class AnimationManager;

struct AnimationEvent {
  AnimationManager* source = nullptr;
  std::int32_t kind = 0;  // 0 finished, the only kind posted
  std::int32_t id = 0;
  std::int32_t runCount = 0;
};

class AnimationListener : public core::MessageListener {
 public:
  virtual void onAnimationEvent(const AnimationEvent& event) = 0;
};

class AnimationEventMessage final : public core::Message {
 public:
  AnimationEventMessage(AnimationListener* listener, const AnimationEvent& event) : listener_(listener), event_(event) {}
  void invoke() override {
    if (event_.kind == 0) listener_->onAnimationEvent(event_);
  }
  core::MessageListener* getTarget() override { return listener_; }

 private:
  AnimationListener* listener_;
  AnimationEvent event_;
};

class AnimationManager : public AnimationTaskManager, public core::TimerTask {
 public:
  AnimationManager() = default;
  ~AnimationManager() override;

  void add(std::int32_t id, const AnimationParams& params) override;
  void remove(std::int32_t id) override;
  void clear() override;
  void onTaskFinished(std::int32_t id, std::int32_t runCount) override;

  // The owner adds a listener once and removes it by reference; not owned.
  void addListener(AnimationListener* listener);
  void removeListener(AnimationListener* listener);

  // One firing: values are committed only when the firing is less than a frame late.
  void tick(std::int64_t due, std::int64_t round);
  void run() override;
  bool isTimerRunning() const { return timerRunning_; }

 private:
  void updateTimer();

  bool timerRunning_ = false;
  std::vector<AnimationListener*> listeners_;
};

}  // namespace vell::animation
