/*
 * Keeps native functions under 16-byte keys and lets scenario code call them through a table of
 * plain integers. addFunction gives each new key the next index, bindImports turns the scenario's
 * list of keys into records of handle and index, and invokeNative checks both numbers before it
 * makes the call. Functions must be registered before the imports that name them are bound, and
 * indexes stay valid because functions are only ever appended.
 */
#include "engine/script/native_function.h"

#include <atomic>

#include "engine/script/vm_exception.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"

namespace kiv {

namespace {
// Every manager gets a handle of its own, so a table bound by one is refused by another.
std::int64_t nextHandle() {
  // Atomic, so managers created on different threads still get different handles.
  static std::atomic<std::int64_t> serial{0x4E41544956450000};  // "NATIVE" and a count
  return ++serial;
}

std::uint32_t hexValue(const char* s, int digits) {
  std::uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = s[i];
    // Digits sort below the letters in ASCII, and setting bit 0x20 folds a capital to lower case:
    // 'B' becomes 'b', which gives 11.
    v = v * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

}  // namespace

NativeFunctionId NativeFunctionId::parse(const char* text) {
  NativeFunctionId id{};
  // The offsets step over the brace and the hyphens, so the groups start at 1, 10, 15, 20 and 25.
  // The text must hold at least 37 characters, as the last pair is read at 35 and 36.
  id.data1 = hexValue(text + 1, 8);
  id.data2 = static_cast<std::uint16_t>(hexValue(text + 10, 4));
  id.data3 = static_cast<std::uint16_t>(hexValue(text + 15, 4));
  id.data4[0] = static_cast<std::uint8_t>(hexValue(text + 20, 2));
  id.data4[1] = static_cast<std::uint8_t>(hexValue(text + 22, 2));
  for (int i = 0; i < 6; ++i) id.data4[2 + i] = static_cast<std::uint8_t>(hexValue(text + 25 + 2 * i, 2));
  return id;
}

std::string NativeFunctionId::key() const {
  std::string k(16, '\0');
  // Shifting fixes the byte order whatever the host uses: 0xE4244749 gives the bytes 49 47 24 E4.
  for (int i = 0; i < 4; ++i) k[i] = static_cast<char>(data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) k[4 + i] = static_cast<char>(data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) k[6 + i] = static_cast<char>(data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) k[8 + i] = static_cast<char>(data4[i]);
  return k;
}

std::string hexKey(const std::string& key) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(key.size() * 2);
  for (char c : key) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

NativeFunctionManager::NativeFunctionManager() : handle_(nextHandle()) {}
NativeFunctionManager::~NativeFunctionManager() = default;

void NativeFunctionManager::addFunction(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                                        const std::array<std::uint8_t, 8>& data4, NativeFunction function) {
  addFunction(NativeFunctionId{data1, data2, data3, data4}, std::move(function));
}

void NativeFunctionManager::addFunction(const NativeFunctionId& id, NativeFunction function) {
  // An empty function is ignored, so whatever invokeNative finds in the list can be called.
  if (!function) return;
  // The size before the append is the index the function will get. For a duplicate key neither
  // container changes, which keeps the two in step.
  const auto [it, inserted] = registry_.emplace(id.key(), functions_.size());
  if (inserted) functions_.push_back(std::move(function));
}

bool NativeFunctionManager::bindImports(const SecOptionTuplePtr& imports) {
  if (!imports || imports->items.empty()) return true;
  // Built aside and stored only when complete, so a failing list leaves the earlier table in
  // place.
  tolvex::ObjectRef table = buildImportTable(*imports);
  if (!table) return false;
  importTable_ = std::move(table);
  return true;
}

tolvex::ObjectRef NativeFunctionManager::buildImportTable(const SecOptionTuple& imports) const {
  using namespace tolvex;
  const auto count = static_cast<std::uint32_t>(imports.items.size());
  const TypePtr int64Type = std::make_shared<PrimitiveType>(kKindInt64);
  const auto entryType = std::make_shared<RecordType>(
      std::vector<RecordType::Member>{{"fun", int64Type}, {"data", int64Type}});
  ObjectRef table = Object::create(std::make_shared<ArrayType>(entryType, count));
  const std::uint32_t step = entryType->byteSize();
  const std::uint32_t dataAt = entryType->memberOffset(1);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto binary = secOptionAs<SecOptionBinary>(imports.items[i]);
    if (!binary) return nullptr;
    // An empty identifier binds nothing and does not fail the list; its record stays as created.
    if (binary->bytes.empty()) continue;
    const auto found = registry_.find(binary->bytes);
    if (found == registry_.end()) {
      const std::string hex = hexKey(binary->bytes);
      const std::u16string format =
          vell::i18n::translate("Native function '%s' specified by scenario program is not found.");
      vell::core::logPrintf(2, format.c_str(), hex);
      return nullptr;
    }
    std::uint8_t* at = table->data() + i * step;
    storeRaw<std::int64_t>(at, handle_);
    // One is added so that 0 never names a function: the first registered one is stored as 1, and
    // invokeNative takes the one off again.
    storeRaw<std::int64_t>(at + dataAt, static_cast<std::int64_t>(found->second) + 1);
  }
  return table;
}

void NativeFunctionManager::invokeNative(tolvex::ExecutionContext& context, std::int64_t entry, std::int64_t datum) {
  // The test for values below 1 comes first, so the cast to unsigned sees only positive numbers.
  if (entry != handle_ || datum < 1 || static_cast<std::uint64_t>(datum) > functions_.size()) {
    throw tolvex::VMException(tolvex::msg::kInvalidNativeFunctionCall);
  }
  functions_[static_cast<std::size_t>(datum - 1)](context);
}

}  // namespace kiv
