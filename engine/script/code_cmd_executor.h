#pragma once
// The protocol between the Decoder and the objects that carry out scenario commands. Every
// executor owns one or more 16-bit command codes; the Decoder asks for them once when the
// executor is registered and then hands it each command of those codes (code -1: text).
//
// Most executors are made from CodeCmdExecutorImpl<T>: T supplies a static table of rows
// {code, skipArgsFirst, handler} ended by a row of code 0, and its handlers read their options
// through the current CodeReader. Executors whose commands all complete when the handler
// returns derive from NoBlockCodeCmdExecutorImpl<T>; blocking ones end their command later
// with endBlockingCommand().
#include <cstdint>

#include "framework/io/io_exception.h"

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

class CodeReader;
class Decoder;

class CodeCmdExecutor {
 public:
  virtual ~CodeCmdExecutor() = default;
  // The index-th command code; 0 after the last.
  virtual std::int32_t code(std::int32_t index) = 0;
  virtual void execute(std::int32_t code, CodeReader& reader, Decoder& decoder) = 0;
  // The decoder was paused or resumed while a command of this executor runs.
  virtual void pause() {}
  virtual void resume() {}
  // The player asks to finish the running command at once.
  virtual void skipFeed() {}
  // The state is being cleared (a load or a restart) while a command of this executor runs.
  virtual void abort() {}
  // Saving during a running command: a command that cannot be saved half-way fails the save.
  virtual void writeState(vell::io::OutputStream& out);
  virtual void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                         bool paused);
};

// Told when the scenario stops: reason 1 at its end, 0 when it could not go on.
class DecoderListener {
 public:
  virtual ~DecoderListener() = default;
  virtual void onDecoderStopped(Decoder& decoder, std::int32_t reason) = 0;
};

namespace detail {
// Decoder services the templates need, kept out of line so this header does not pull in the
// Decoder.
void skipArgs(CodeReader& reader);
void endCommand(Decoder& decoder, bool completed);
void stopDecoder(Decoder& decoder, std::int32_t reason);
}  // namespace detail

template <class T>
class CodeCmdExecutorImpl : public CodeCmdExecutor {
 public:
  struct CommandRow {
    std::int32_t code;
    bool skipArgsFirst;
    void (T::*handler)();
  };

  std::int32_t code(std::int32_t index) override {
    if (index < 0) return 0;
    const CommandRow* row = T::commandTable();
    for (std::int32_t i = 0; row[i].code != 0; ++i) {
      if (i == index) return row[i].code;
    }
    return 0;
  }

  void execute(std::int32_t code, CodeReader& reader, Decoder& decoder) override { dispatch(code, reader, decoder); }

  // Ends the running command as completed; nothing once it has ended.
  void endBlockingCommand() {
    if (!decoder_) return;
    Decoder* d = decoder_;
    reader_ = nullptr;
    decoder_ = nullptr;
    detail::endCommand(*d, true);
  }

  CodeReader* currentReader() const { return reader_; }
  Decoder* currentDecoder() const { return decoder_; }

 protected:
  void dispatch(std::int32_t code, CodeReader& reader, Decoder& decoder) {
    const CommandRow* row = T::commandTable();
    for (; row->code != 0; ++row) {
      if (row->code == code) break;
    }
    if (row->code == 0) {
      // A code this executor does not own: the command is passed over.
      detail::skipArgs(reader);
      detail::endCommand(decoder, true);
      return;
    }
    if (row->skipArgsFirst) detail::skipArgs(reader);
    reader_ = &reader;
    decoder_ = &decoder;
    (static_cast<T*>(this)->*(row->handler))();
  }
  // A loaded command takes up its reader and decoder again (as dispatch would).
  void attach(CodeReader& reader, Decoder& decoder) {
    reader_ = &reader;
    decoder_ = &decoder;
  }
  void detach() {
    reader_ = nullptr;
    decoder_ = nullptr;
  }
  // The running command cannot go on: the scenario stops with reason 0.
  void failCommand() {
    Decoder* d = decoder_;
    detach();
    if (d) detail::endCommand(*d, false);
  }
  // Stops the scenario from inside a command, which is then not ended.
  void stopScenario(std::int32_t reason) {
    Decoder* d = decoder_;
    detach();
    if (d) detail::stopDecoder(*d, reason);
  }

  CodeReader* reader_ = nullptr;
  Decoder* decoder_ = nullptr;
};

template <class T>
class NoBlockCodeCmdExecutorImpl : public CodeCmdExecutorImpl<T> {
 public:
  void execute(std::int32_t code, CodeReader& reader, Decoder& decoder) override {
    this->dispatch(code, reader, decoder);
    // A handler that ended the command itself (for example by stopping the scenario through
    // endCommand) has cleared the pointer.
    if (this->decoder_) this->endBlockingCommand();
  }
};

}  // namespace kiv
