#pragma once
// The cursor over the scenario's byte code: one stream that mixes text units with commands.
// It tells the Decoder what comes next, reads runs of text, evaluates command options (each a
// small script expression) and keeps the call stack of scenario subroutines. Its position and
// stack are saved as code pointers, so a saved game resumes in a rebuilt scenario.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_object.h"

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

class EvaluatorVariables;
class NativeFunctionManager;

class CodeReader : public SecReaderEventListener {
 public:
  static constexpr std::uint32_t kMaxReturnStack = 64;
  // Units of the stream with a meaning of their own.
  static constexpr std::uint32_t kUnitFiller = 0;
  static constexpr std::uint32_t kUnitEnd = 26;
  static constexpr std::uint32_t kUnitCommand = 27;
  static constexpr std::uint8_t kEndOfOptions = 0xFF;

  // Every pointer may be null (no variables: null presets; no reader: an empty code).
  CodeReader(SecReader* reader, EvaluatorVariables* variables, NativeFunctionManager* natives);
  ~CodeReader() override = default;

  void onSecReload(SecReader& reader) override;
  // Position 0, no return addresses.
  virtual bool clear();
  // "CoRd", the position and the return addresses as code pointers.
  virtual void write(vell::io::OutputStream& out);
  // False (nothing changed) for another magic; false with the new position and an empty stack
  // for more than 64 return addresses; IOFormatException for short data or a pointer that
  // cannot be relocated.
  virtual bool read(vell::io::InputStream& in);

  // ---- the stream
  std::uint32_t position() const { return position_; }
  void setPosition(std::uint32_t p) { position_ = p; }
  std::uint32_t& positionRef() { return position_; }
  std::uint32_t codeLength() const { return length_; }
  const std::uint8_t* codeData() const { return code_; }
  // Bytes of one text unit: 2 (code page 1200), 4 (12000) or 1.
  std::uint32_t unitSize() const { return unitSize_; }
  // The unit at the position; 26 when less than a unit remains.
  std::uint32_t peekChar() const;
  void nextChar() { position_ += unitSize_; }
  // Text up to (not including) the first unit 0, 26 or 27 or the end, converted with the text
  // code page; the position stays on the stopping unit.
  void readText(std::u16string& out);
  // From a tag byte: whole options up to and including the 0xFF tag (or the end of the code).
  void skipArgs();
  // The 16-bit value at the position, advancing past it; 0 for what the code does not hold.
  std::uint16_t readCode16();
  // The tag byte at the position, advancing past it; 0xFF at the end of the code.
  std::uint8_t readTag();

  // ---- call stack
  void call(std::uint32_t target);
  void pushReturn(std::uint32_t offset);
  // The newest entry, removed; false when the stack is empty.
  bool popReturn(std::uint32_t& offset);
  bool dropReturn();
  const std::deque<std::uint32_t>& returnStack() const { return returns_; }

  // ---- option values: each evaluates the expression at `at` and, when given, stores the
  // position behind it into `after`. The plain forms read at the position and advance it.
  std::int32_t readIntAt(std::uint32_t at, std::uint32_t* after);
  double readDoubleAt(std::uint32_t at, std::uint32_t* after);
  bool readBoolAt(std::uint32_t at, std::uint32_t* after);
  // The address, or nothing when the evaluation failed or gave no address.
  bool readCodeAddressAt(std::uint32_t at, std::uint32_t* after, std::uint32_t& address);
  std::string readStringAt(std::uint32_t at, std::uint32_t* after);
  std::u16string readWStringAt(std::uint32_t at, std::uint32_t* after);
  tolvex::VariableRef readVariableRefAt(std::uint32_t at, std::uint32_t* after);
  tolvex::ObjectRef readObjectAt(std::uint32_t at, std::uint32_t* after);
  void evalVoidAt(std::uint32_t at, std::uint32_t* after);

  std::int32_t readInt() { return readIntAt(position_, &position_); }
  double readDouble() { return readDoubleAt(position_, &position_); }
  bool readBool() { return readBoolAt(position_, &position_); }
  // 0 when the evaluation failed; readCodeAddressChecked tells that case apart.
  std::uint32_t readCodeAddress();
  bool readCodeAddressChecked(std::uint32_t& address) { return readCodeAddressAt(position_, &position_, address); }
  std::string readString() { return readStringAt(position_, &position_); }
  std::u16string readWString() { return readWStringAt(position_, &position_); }
  tolvex::VariableRef readVariableRef() { return readVariableRefAt(position_, &position_); }
  tolvex::VariableRef readVariable() { return readVariableRef(); }
  tolvex::ObjectRef readObject() { return readObjectAt(position_, &position_); }
  void evalVoid() { evalVoidAt(position_, &position_); }
  // Steps over the option body at the position (its u16 length and bytes) without running it.
  void skipExpression();

  SecReader* secReader() const { return reader_; }
  EvaluatorVariables* variables() const { return variables_; }
  NativeFunctionManager* natives() const { return natives_; }
  std::uint32_t stringCodePage() const;

 private:
  void takeCode(SecReader* reader);

  SecReader* reader_;
  EvaluatorVariables* variables_;
  NativeFunctionManager* natives_;
  const std::uint8_t* code_ = nullptr;
  std::uint32_t length_ = 0;
  std::uint32_t unitSize_ = 1;
  std::uint32_t textCodePage_ = 0;
  std::uint32_t position_ = 0;
  std::deque<std::uint32_t> returns_;
};

}  // namespace kiv
