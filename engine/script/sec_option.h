#pragma once
// The scenario's option tree: maps, tuples, integers, strings, resource indexes, code labels and
// binaries, shared through shared pointers and never changed after reading.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

enum SecOptionKind : std::uint8_t {
  kSecOptionMap = 0,
  kSecOptionTuple = 1,
  kSecOptionInteger = 2,
  kSecOptionString = 3,
  kSecOptionResource = 4,
  kSecOptionLabel = 5,
  kSecOptionBinary = 6,
};

class SecOption {
 public:
  virtual ~SecOption() = default;
  SecOptionKind kind() const { return kind_; }

 protected:
  explicit SecOption(SecOptionKind kind) : kind_(kind) {}

 private:
  SecOptionKind kind_;
};
using SecOptionPtr = std::shared_ptr<SecOption>;

// A node of a given kind, or empty when the node is missing or of another kind.
template <class T>
std::shared_ptr<T> secOptionAs(const SecOptionPtr& node) {
  if (!node || node->kind() != T::kKind) return nullptr;
  return std::static_pointer_cast<T>(node);
}

class SecOptionMap final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionMap;
  SecOptionMap() : SecOption(kKind) {}
  // Names compare bytewise (std::string orders as unsigned bytes, shorter prefix first).
  using Entries = std::map<std::string, SecOptionPtr>;

  SecOptionPtr find(const std::string& name) const;
  template <class T>
  std::shared_ptr<T> findAs(const std::string& name) const {
    return secOptionAs<T>(find(name));
  }
  // Keeps the first entry of a name, as the file's first occurrence wins.
  void insert(std::string name, SecOptionPtr option) { entries_.emplace(std::move(name), std::move(option)); }
  const Entries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  Entries entries_;
};
using SecOptionMapPtr = std::shared_ptr<SecOptionMap>;

class SecOptionTuple final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionTuple;
  SecOptionTuple() : SecOption(kKind) {}
  std::vector<SecOptionPtr> items;
};
using SecOptionTuplePtr = std::shared_ptr<SecOptionTuple>;

class SecOptionInteger final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionInteger;
  explicit SecOptionInteger(std::int32_t v) : SecOption(kKind), value(v) {}
  std::int32_t value;
};

class SecOptionString final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionString;
  explicit SecOptionString(std::u16string v) : SecOption(kKind), value(std::move(v)) {}
  std::u16string value;
};

class SecOptionResource final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionResource;
  explicit SecOptionResource(std::uint32_t v) : SecOption(kKind), index(v) {}
  std::uint32_t index;
};

class SecOptionLabel final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionLabel;
  explicit SecOptionLabel(std::uint32_t v) : SecOption(kKind), offset(v) {}
  std::uint32_t offset;
};

class SecOptionBinary final : public SecOption {
 public:
  static constexpr SecOptionKind kKind = kSecOptionBinary;
  explicit SecOptionBinary(std::string v) : SecOption(kKind), bytes(std::move(v)) {}
  std::string bytes;  // at most 65536
};

class SecReader;

// Getters that never fail and never report: a missing or mistyped option gives the default.
std::int32_t getSecOptionInt(const SecReader* reader, const std::string& name, std::int32_t def);
std::u16string getSecOptionString(const SecReader* reader, const std::string& name, const std::u16string& def);
std::int32_t getMapOptionInt(const SecOptionMapPtr& map, const std::string& name, std::int32_t def);
std::u16string getMapOptionString(const SecOptionMapPtr& map, const std::string& name, const std::u16string& def);

}  // namespace kiv
