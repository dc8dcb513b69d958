#pragma once
// A resource-name pattern of the stage: a regular expression in the ECMAScript syntax (Boost
// xpressive, over byte strings, default flags) that is always matched against the whole name
// as the scenario's resource table stores it, never searched for inside it.
//
// A pattern is compiled when it is made; one that does not compile raises
// StageNamePatternError there, so no unusable pattern is ever kept.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace kiv5stage {

class StageNamePatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StageNamePattern {
 public:
  // A counted repetition ("{m}", "{m,n}") counts at most this many.
  static constexpr std::uint32_t kMaxRepetition = 10000;

  // Raises StageNamePatternError (with the compiler's reason) for a pattern that does not
  // compile. Groups may nest 256 deep: a deeper pattern is refused the same way, before the
  // compiler, which descends once per group, could exhaust the stack; so is what the compiler
  // mishandles instead of reporting: a repetition counting more than kMaxRepetition or at most
  // zero, an empty quote, a comment holding a quantifier character, a
  // back-reference to a group the pattern lacks.
  explicit StageNamePattern(std::string pattern);

  const std::string& text() const { return text_; }
  // A full match of the whole name.
  bool matches(const std::string& name) const;

 private:
  struct Compiled;
  std::string text_;
  // Shared: a compiled expression is never changed, so copies of a rule may keep one.
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace kiv5stage
