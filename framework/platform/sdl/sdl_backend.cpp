/*
 * Implements the platform backend over SDL's event queue, with the time taken from the system's
 * monotonic clock. Blocking waits on SDL's queue, and other threads end that wait by pushing a
 * registered wake event. Pumping drains the queue, swallows wake events and hands the rest to one
 * installed translator, followed by a call that marks the end of the batch. If SDL fails to start,
 * pumping, blocking and waking return at once.
 */
#include <SDL.h>
#include <time.h>

#include <atomic>
#include <climits>
#include <cstdio>

#include "framework/platform/sdl/sdl_backend.h"

namespace vell::platform {
namespace {

std::uint32_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the value wraps about every 49.7 days: 4294967 s and 296 ms make
  // 4294967296 ms, which becomes 0.
  return static_cast<std::uint32_t>(ms);
}

}  // namespace

namespace sdl {

void SdlBackend::start() {
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    return;
  }
  wakeType_ = SDL_RegisterEvents(1);
  started_ = true;
}

void SdlBackend::stop() {
  if (started_) SDL_Quit();
  started_ = false;
}

std::uint32_t SdlBackend::nowMs() { return monotonicMs(); }

void SdlBackend::pumpInput() {
  if (!started_) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == wakeType_) {
      // Cleared as soon as the event is taken, so a wake that comes later in the pump pushes a new
      // one.
      wakePending_.store(false, std::memory_order_release);
      continue;
    }
    translateEvent(ev);
  }
  translatorPumped();
}

void SdlBackend::block(std::uint32_t timeoutMs) {
  if (!started_) return;
  const int t = (timeoutMs == INFINITE || timeoutMs > static_cast<std::uint32_t>(INT_MAX)) ? -1 : static_cast<int>(timeoutMs);
  // With a null event SDL leaves what arrived in the queue, where `pumpInput` picks it up.
  SDL_WaitEventTimeout(nullptr, t);
}

void SdlBackend::wake() {
  if (!started_ || wakeType_ == static_cast<std::uint32_t>(-1)) return;
  // One wake event in flight is enough; SDL_PushEvent is thread-safe.
  if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event ev{};
  ev.type = wakeType_;
  // If the push fails the flag is taken back; otherwise each later wake would believe an event was
  // on its way.
  if (SDL_PushEvent(&ev) != 1) wakePending_.store(false, std::memory_order_release);
}

namespace {
EventTranslator*& translatorSlot() {
  static EventTranslator* t = nullptr;
  return t;
}
}  // namespace

void setEventTranslator(EventTranslator* translator) { translatorSlot() = translator; }

void translateEvent(const SDL_Event& ev) {
  // Without a translator the event is dropped.
  if (EventTranslator* t = translatorSlot()) t->translate(ev);
}

void translatorPumped() {
  if (EventTranslator* t = translatorSlot()) t->pumped();
}
}  // namespace sdl

namespace detail {
Backend* makeSdlBackend() { return new sdl::SdlBackend; }
}  // namespace detail

}  // namespace vell::platform
