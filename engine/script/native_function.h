#pragma once
// The registry of native functions callable from scenario code, and the import table that binds
// the scenario's IMPORT_FUNS list to them.
//
// Functions are registered under 128-bit identifiers. The import table is a script object (an
// array of records {"fun", "data"}, both 64-bit integers) that the evaluator loads as preset 3;
// byte code can read and overwrite it, so its members hold no addresses: "fun" is this
// manager's own handle and "data" an index into its function table, both checked on every call.
// A forged value gives "Invalid native function call.".
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "engine/script/instructions.h"
#include "engine/script/sec_option.h"
#include "engine/script/tolvex_object.h"

namespace kiv {

// Data1 as 4 little-endian bytes, Data2 and Data3 as 2 each, then Data4: the 16-byte key.
struct NativeFunctionId {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;

  std::string key() const;
  // From the grouped text "{E4244749-689E-46EC-8EF6-B87B096EA3D0}" (hexadecimal digits of
  // either case; the text is not checked).
  static NativeFunctionId parse(const char* guidText);
};

using NativeFunction = std::function<void(tolvex::ExecutionContext&)>;

class NativeFunctionManager final : public tolvex::NativeInvoker {
 public:
  NativeFunctionManager();
  NativeFunctionManager(const NativeFunctionManager&) = delete;
  NativeFunctionManager& operator=(const NativeFunctionManager&) = delete;
  ~NativeFunctionManager();

  // The first registration of an identifier stays; a later one is dropped.
  void addFunction(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                   const std::array<std::uint8_t, 8>& data4, NativeFunction function);
  void addFunction(const NativeFunctionId& id, NativeFunction function);
  bool hasFunction(const std::string& key) const { return registry_.count(key) != 0; }

  // Binds IMPORT_FUNS: true at once (the table unchanged) when the list is absent or empty;
  // otherwise builds the table and answers whether that succeeded. A missing function is
  // reported at level 2 with its key in hexadecimal.
  bool bindImports(const SecOptionTuplePtr& imports);
  // The table for the list, or null when an element is not a binary option or names a function
  // that is not registered (the latter reported; later elements are not examined).
  tolvex::ObjectRef buildImportTable(const SecOptionTuple& imports) const;
  const tolvex::ObjectRef& importTable() const { return importTable_; }

  // The trampoline of import table entries: "fun" must be this manager's handle and "data" the
  // index of a registered function plus one.
  void invokeNative(tolvex::ExecutionContext& context, std::int64_t entry, std::int64_t datum) override;

 private:
  std::int64_t handle_;
  std::map<std::string, std::size_t> registry_;  // key bytes to index in functions_
  std::deque<NativeFunction> functions_;         // stable while natives run
  tolvex::ObjectRef importTable_;
};

// Lower-case hexadecimal, two digits per byte in order.
std::string hexKey(const std::string& key);

}  // namespace kiv
