#pragma once
// An ordered list of listeners (not owned). The most recently added listener fires first; a
// dispatch runs on a snapshot, stops as soon as a listener marks the event handled, and skips
// listeners removed while it runs. Dispatches may nest. Main thread only.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vell::core {

template <class Listener>
class ListenerList {
 public:
  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  // A listener already present moves to the front. Null changes nothing.
  void add(Listener* listener) {
    if (!listener) return;
    remove(listener);
    // New entries go ahead of every entry whose priority is not negative.
    auto it = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.priority >= 0; });
    entries_.insert(it, Entry{listener, 0});
  }

  void remove(Listener* listener) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.listener == listener; });
    if (it != entries_.end()) entries_.erase(it);
    for (std::vector<Listener*>* snapshot : running_) {
      auto s = std::find(snapshot->begin(), snapshot->end(), listener);
      if (s != snapshot->end()) snapshot->erase(s);
    }
  }

  // Calls `handler` on each listener in firing order until the event's `handled` is set.
  template <class Base, class Event>
  void fire(void (Base::*handler)(Event&), Event& event) {
    std::vector<Listener*> snapshot;  // reversed: the next listener to call is at the back
    snapshot.reserve(entries_.size());
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) snapshot.push_back(it->listener);
    running_.push_back(&snapshot);
    struct Pop {
      std::vector<std::vector<Listener*>*>& running;
      ~Pop() { running.pop_back(); }
    } pop{running_};
    while (!snapshot.empty() && !event.handled) {
      Listener* next = snapshot.back();
      snapshot.pop_back();
      if (next) (next->*handler)(event);
    }
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  bool contains(const Listener* listener) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.listener == listener; });
  }

 private:
  struct Entry {
    Listener* listener;
    std::int32_t priority;
  };
  std::vector<Entry> entries_;
  std::vector<std::vector<Listener*>*> running_;  // snapshots of the dispatches in progress
};

}  // namespace vell::core
