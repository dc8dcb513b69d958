/*
 * Walks one position through the byte code of the attached SecReader. takeCode caches the code's
 * address, length and unit size, and the stream methods check the shared position against that
 * length before they touch a byte, so running out yields end values instead of an overrun. Option
 * values are computed by a short-lived Evaluation, which runs an ExpressionEvaluator on the same
 * code and hands back the position behind the expression. Saving and loading turn the position and
 * the return addresses into code pointers through the reader, so the reader must already hold the
 * current scenario when read is called.
 */
#include "engine/script/code_reader.h"

#include <algorithm>

#include "engine/script/code_pointer.h"
#include "engine/script/expression_evaluator.h"
#include "engine/script/vm_exception.h"
#include "framework/io/stream.h"
#include "framework/io/text_encoding.h"

namespace kiv {

namespace {
constexpr char kMagic[4] = {'C', 'o', 'R', 'd'};

// Gives the step of the cursor in bytes. In every other code page the stream is walked byte by
// byte, so a multi-byte character passes as several units.
std::uint32_t unitSizeOf(std::uint32_t codePage) {
  if (codePage == 1200) return 2;
  if (codePage == 12000) return 4;
  return 1;
}
}  // namespace

CodeReader::CodeReader(SecReader* reader, EvaluatorVariables* variables, NativeFunctionManager* natives)
    : reader_(reader), variables_(variables), natives_(natives) {
  takeCode(reader);
}

// The cached pointer is borrowed from the reader, so this must run again whenever the reader's
// code changes. Position and return stack are left as they are, which means the position may lie
// beyond a shorter new code.
void CodeReader::takeCode(SecReader* reader) {
  reader_ = reader;
  if (!reader) {
    code_ = nullptr;
    length_ = 0;
    unitSize_ = 1;
    textCodePage_ = 0;
    return;
  }
  code_ = reader->code().data();
  // Without code bytes the length is forced to 0, so the bounds checks keep the null pointer from
  // being read.
  length_ = code_ ? reader->code().length() : 0;
  textCodePage_ = reader->textCodePage();
  unitSize_ = unitSizeOf(textCodePage_);
}

void CodeReader::onSecReload(SecReader& reader) { takeCode(&reader); }

std::uint32_t CodeReader::stringCodePage() const { return reader_ ? reader_->stringCodePage() : 0; }

bool CodeReader::clear() {
  position_ = 0;
  returns_.clear();
  return true;
}

// ---- the stream

std::uint32_t CodeReader::peekChar() const {
  // The position is compared first because the unsigned subtraction would wrap for a position
  // beyond the code. With length 10, position 9 and 2-byte units, one byte remains and the end
  // unit is returned.
  if (position_ >= length_ || length_ - position_ < unitSize_) return kUnitEnd;
  const std::uint8_t* p = code_ + position_;
  switch (unitSize_) {
    case 2:
      return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
    case 4:
      return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    default:
      return p[0];
  }
}

void CodeReader::readText(std::u16string& out) {
  const std::uint32_t start = position_;
  if (start >= length_) {
    // A jump may have left the position beyond the code: no text there.
    out.clear();
    return;
  }
  for (;;) {
    if (position_ >= length_ || length_ - position_ < unitSize_) break;
    const std::uint32_t c = peekChar();
    if (c == kUnitFiller || c == kUnitEnd || c == kUnitCommand) break;
    nextChar();
  }
  // A trailing partial unit is not text: stop before it (peekChar reads it as the end).
  const std::uint32_t end = std::min(position_, length_);
  const char* b = reinterpret_cast<const char*>(code_ + start);
  out = vell::text::bytesToWide(b, b + (end - start), static_cast<int>(textCodePage_));
}

std::uint16_t CodeReader::readCode16() {
  if (position_ >= length_ || length_ - position_ < 2) {
    // A lone last byte is given up by moving to the end; max keeps a position already beyond the
    // code from moving back.
    position_ = std::max(position_, length_);
    return 0;
  }
  const std::uint16_t v = static_cast<std::uint16_t>(code_[position_] | code_[position_ + 1] << 8);
  position_ += 2;
  return v;
}

std::uint8_t CodeReader::readTag() {
  // The position stays put here, so a loop over options ends however often it asks.
  if (position_ >= length_) return kEndOfOptions;
  return code_[position_++];
}

void CodeReader::skipExpression() {
  if (position_ >= length_ || length_ - position_ < 2) {
    position_ = std::max(position_, length_);
    return;
  }
  const std::uint32_t n = std::uint32_t{code_[position_]} | std::uint32_t{code_[position_ + 1]} << 8;
  position_ += 2;
  // Comparing the remaining bytes with n avoids overflow in the sum. With length 100, position 10
  // and length bytes 05 00, the body starts at 12 and the position becomes 17; with only 3 bytes
  // left it becomes the length.
  position_ = (length_ - position_ < n) ? length_ : position_ + n;
}

void CodeReader::skipArgs() {
  for (;;) {
    if (position_ >= length_) return;
    // The tag is consumed even when it ends the list; any other tag is followed by one expression
    // body.
    if (code_[position_++] == kEndOfOptions) return;
    skipExpression();
  }
}

// ---- call stack

void CodeReader::pushReturn(std::uint32_t offset) {
  // A full stack loses its oldest entry, so the 65th push drops the first. This also keeps the
  // saved count within what read accepts.
  if (returns_.size() >= kMaxReturnStack) returns_.pop_front();
  returns_.push_back(offset);
}

void CodeReader::call(std::uint32_t target) {
  // The return address is the current position, so the call's own operands must have been read
  // before.
  pushReturn(position_);
  position_ = target;
}

bool CodeReader::popReturn(std::uint32_t& offset) {
  if (returns_.empty()) return false;
  offset = returns_.back();
  returns_.pop_back();
  return true;
}

bool CodeReader::dropReturn() {
  if (returns_.empty()) return false;
  returns_.pop_back();
  return true;
}

// ---- option values

namespace {
// One evaluation at `at`; `after` receives the position behind the expression.
struct Evaluation {
  // The start is taken by value and the end stored only after evaluating, so callers can pass
  // position_ for both.
  Evaluation(CodeReader& r, std::uint32_t at, std::uint32_t* after)
      : evaluator(r.variables(), r.codeData(), r.codeLength(), at,
                  r.secReader() ? r.secReader()->types() : std::shared_ptr<tolvex::TypeManager>(), r.natives()) {
    evaluator.evaluate();
    if (after) *after = evaluator.position();
  }
  ExpressionEvaluator evaluator;
};
}  // namespace

std::int32_t CodeReader::readIntAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultInt32();
}

double CodeReader::readDoubleAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultAsDouble();
}

bool CodeReader::readBoolAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultInt32() != 0;
}

bool CodeReader::readCodeAddressAt(std::uint32_t at, std::uint32_t* after, std::uint32_t& address) {
  // The position behind the expression is stored before the result is checked, so the cursor moves
  // on even when no address comes out.
  Evaluation e(*this, at, after);
  tolvex::ExecutionContext& c = e.evaluator.context();
  if (c.depth() == 0 || c.top().tag() != tolvex::kTagCodeAddress) {
    // A script error was reported by the evaluator; a value of another kind is reported here.
    if (c.depth() != 0) reportEvaluationFailure(tolvex::msg::kTypeMismatch);
    address = 0;
    return false;
  }
  address = c.top().codeAddress();
  return true;
}

std::uint32_t CodeReader::readCodeAddress() {
  std::uint32_t a = 0;
  readCodeAddressAt(position_, &position_, a);
  return a;
}

std::string CodeReader::readStringAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultAsString(stringCodePage());
}

std::u16string CodeReader::readWStringAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultAsWString(stringCodePage());
}

tolvex::VariableRef CodeReader::readVariableRefAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultVariableRef();
}

tolvex::ObjectRef CodeReader::readObjectAt(std::uint32_t at, std::uint32_t* after) {
  return Evaluation(*this, at, after).evaluator.resultObject();
}

void CodeReader::evalVoidAt(std::uint32_t at, std::uint32_t* after) { Evaluation(*this, at, after); }

// ---- saved state

void CodeReader::write(vell::io::OutputStream& out) {
  out.write(kMagic, 4);
  writeCodePointer(out, *reader_, position_);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(returns_.size()));
  // Written oldest first; read appends in the same order, so the newest entry is again the one
  // popped first.
  for (std::uint32_t r : returns_) writeCodePointer(out, *reader_, r);
}

bool CodeReader::read(vell::io::InputStream& in) {
  char magic[4];
  vell::io::readFully(in, magic, 4);
  if (!std::equal(magic, magic + 4, kMagic)) return false;
  // If a later pointer fails to load, the exception leaves this new position and the entries read
  // so far in place.
  position_ = readCodePointer(in, *reader_);
  returns_.clear();
  const std::uint32_t count = vell::io::readUInt32(in);
  if (count > kMaxReturnStack) return false;
  for (std::uint32_t i = 0; i < count; ++i) returns_.push_back(readCodePointer(in, *reader_));
  return true;
}

}  // namespace kiv
