/*
 * Keeps each voice's state in a vector slot whose index is the handle, and logs loop queries,
 * creation, release, play, stop and fades as text in the order they arrive. Nothing sounds and no
 * time passes, so a position or a playing flag changes only through a call. An interface call on a
 * free or out-of-range handle changes no voice, though the logged kinds still leave their line.
 */
#pragma once
// An AudioPlayer that records what the audio manager asks of it, for the manager's own rules
// (which voice gets which volume, when voices come and go). Clips are decided by the resource
// name: a name starting with "loop" loops without end, one starting with "missing" gives no
// voice. Playing and stopping only set a flag; `finish` lets a clip end by itself.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/audio_player.h"
#include "engine/script/sec_resource.h"

namespace kiv::testing {

class RecordingPlayer final : public AudioPlayer {
 public:
  // Creating and releasing a voice both start again from these defaults, so a reused slot keeps
  // nothing of the voice before it.
  struct Voice {
    bool inUse = false;
    bool endless = false;
    bool playing = false;
    std::int32_t volume = 10000;
    std::int32_t pan = 0;
    std::int32_t pitch = 0;
    std::int32_t position = 0;
    std::string name;
  };

  bool getLoopInfo(const SecReader&, const SecResourceEntry* entry, bool* endlessLoop) override {
    calls.push_back("loopInfo");
    if (!opens(entry)) return false;
    if (endlessLoop) *endlessLoop = endless(entry);
    return true;
  }
  std::int32_t createVoice(const SecReader&, const SecResourceEntry* entry, bool* endlessLoop) override {
    calls.push_back("create");
    if (!opens(entry)) return -1;
    Voice v;
    v.inUse = true;
    v.endless = endless(entry);
    v.name = std::string(entry->name);
    if (endlessLoop) *endlessLoop = v.endless;
    // The lowest free slot is taken first: with 0, 1 and 2 in use, releasing 1 makes the next
    // handle 1 again, so one number in the log can stand for several voices in turn.
    for (std::size_t i = 0; i < voices.size(); ++i) {
      if (!voices[i].inUse) {
        voices[i] = v;
        return static_cast<std::int32_t>(i);
      }
    }
    voices.push_back(v);
    return static_cast<std::int32_t>(voices.size() - 1);
  }
  void releaseVoice(std::int32_t h) override {
    calls.push_back("release " + std::to_string(h));
    // The slot is emptied, not erased, so the higher handles keep their meaning.
    if (valid(h)) voices[h] = Voice();
  }
  void play(std::int32_t h, bool fromStart, bool* endlessLoop) override {
    calls.push_back("play " + std::to_string(h) + (fromStart ? " start" : " resume"));
    if (!valid(h)) return;
    if (endlessLoop) *endlessLoop = voices[h].endless;
    voices[h].playing = true;
    if (fromStart) voices[h].position = 0;
  }
  void stop(std::int32_t h) override {
    calls.push_back("stop " + std::to_string(h));
    if (valid(h)) voices[h].playing = false;
  }
  void setVolume(std::int32_t h, std::int32_t volume) override {
    if (valid(h)) voices[h].volume = volume;
  }
  void setPan(std::int32_t h, std::int32_t pan) override {
    if (valid(h)) voices[h].pan = pan;
  }
  void setPitch(std::int32_t h, std::int32_t pitch) override {
    if (valid(h)) voices[h].pitch = pitch;
  }
  bool isPlaying(std::int32_t h) override { return valid(h) && voices[h].playing; }
  void setPosition(std::int32_t h, std::int32_t frame) override {
    if (valid(h)) voices[h].position = frame;
  }
  std::int32_t getPosition(std::int32_t h) override { return valid(h) ? voices[h].position : -1; }
  std::int32_t getLength(std::int32_t h) override { return valid(h) ? 44100 : -1; }
  std::int32_t getSampleRate(std::int32_t h) override { return valid(h) ? 22050 : -1; }
  // The fade is over at once: "fade 0 5000 300" is logged, getVolume(0) answers 5000 straight
  // away, and ms goes nowhere but the log.
  void fadeVolume(std::int32_t h, std::int32_t volume, std::int32_t ms) override {
    calls.push_back("fade " + std::to_string(h) + " " + std::to_string(volume) + " " + std::to_string(ms));
    if (valid(h)) voices[h].volume = volume;
  }
  std::int32_t getVolume(std::int32_t h) override { return valid(h) ? voices[h].volume : 0; }

  // The slot stays in use until it is released, and nothing is logged. The handle is not checked
  // here, so it must come from createVoice.
  void finish(std::int32_t h) { voices[h].playing = false; }
  bool valid(std::int32_t h) const { return h >= 0 && static_cast<std::size_t>(h) < voices.size() && voices[h].inUse; }
  std::int32_t voicesInUse() const {
    std::int32_t n = 0;
    for (const Voice& v : voices) n += v.inUse ? 1 : 0;
    return n;
  }

  std::vector<Voice> voices;
  std::vector<std::string> calls;

 private:
  static bool opens(const SecResourceEntry* entry) { return entry && !entry->name.starts_with("missing"); }
  // Reads the entry without a null check; callers ask opens first.
  static bool endless(const SecResourceEntry* entry) { return entry->name.starts_with("loop"); }
};

}  // namespace kiv::testing
