// Why the stage's name patterns refuse some forms before their compiler, Boost.Xpressive, sees
// them: the compiler itself, given each form in a child process, does not report it as an
// error. It stops on one of its own checks (or the sanitizers stop it), never ends, or takes it.
// Each form is tried as this build has the compiler: with Boost's assertions and the sanitizers
// in the sanitizer build, without both in the optimised one. And why the sanitizer build turns
// the enumeration check off for the patterns' file: the compiler's option arithmetic leaves its
// enumeration. When an upgrade changes either, this fails, and the refusal or the exemption is
// to be looked at again.
//
// This file holds the compiler's code too, so in the sanitizer build it goes without the
// enumeration check as the patterns' file does: the two share the compiler's inline functions,
// and a checked copy of them would be the one both run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <boost/xpressive/xpressive_dynamic.hpp>

#include "engine/scene/stage_name_pattern.h"

namespace kiv5stage {
namespace {

#if defined(VELL_TEST_SANITIZED) && !defined(NDEBUG)
constexpr bool kChecked = true;
#elif !defined(VELL_TEST_SANITIZED) && defined(NDEBUG)
constexpr bool kChecked = false;
#else
#error "the compiler's outcomes are known for the optimised and the sanitizer build only"
#endif

// What the compiler does with a pattern and then with a match of one name.
enum Outcome : unsigned { kReported = 1, kTaken = 2, kStopped = 4, kHung = 8 };
// Undefined behaviour without the checks: taken, or stopped where it lands badly.
constexpr unsigned kNotReported = kTaken | kStopped;

const char* describe(Outcome o) {
  switch (o) {
    case kReported: return "reports it as an error";
    case kTaken: return "takes it";
    case kStopped: return "is stopped on it";
    default: return "does not end on it";
  }
}

Outcome tryTheCompiler(const std::string& pattern, const std::string& name) {
  constexpr int kTakenExit = 100, kReportedExit = 101;
  const pid_t child = fork();
  if (child == 0) {
    // The checks' own reports are expected: kept out of the test's output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    alarm(2);
    try {
      const auto regex = boost::xpressive::sregex::compile(pattern, boost::xpressive::regex_constants::ECMAScript);
      boost::xpressive::regex_match(name, regex);
      _exit(kTakenExit);
    } catch (const boost::xpressive::regex_error&) {
      _exit(kReportedExit);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return kStopped;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return kHung;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kTakenExit) return kTaken;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kReportedExit) return kReported;
  return kStopped;
}

TEST(StageNamePatternCompiler, MishandlesWhatThePatternsRefuseBeforeIt) {
  struct Form {
    const char* what;
    std::string pattern, name;
    unsigned checked, optimised;
  };
  const Form forms[] = {
      {"a count past the int range (read with signed overflow)", "b{1,99999999999}", "b", kStopped, kNotReported},
      {"a repetition of at most zero", "b{0}", "", kStopped, kNotReported},
      {"a repetition of zero to zero", "b{0,0}", "", kStopped, kNotReported},
      {"an empty quote", "a\\Q\\Eb", "ab", kStopped, kNotReported},
      {"a quote opened at the end", "x\\Q", "x", kStopped, kNotReported},
      {"a back-reference to a group the pattern lacks", "(a)\\2", "a", kStopped, kNotReported},
      {"a comment holding a quantifier", "(?#b*)", "", kHung, kHung},
      {"a class ending in a negated class name", "[[:^", "", kStopped, kReported},
      {"an empty negated class name", "[[:^:]]", "", kStopped, kReported},
      {"groups nested too deeply", std::string(20000, '(') + "a" + std::string(20000, ')'), "a", kStopped, kStopped},
  };
  for (const Form& f : forms) {
    const Outcome outcome = tryTheCompiler(f.pattern, f.name);
    EXPECT_TRUE(outcome & (kChecked ? f.checked : f.optimised))
        << "the compiler now " << describe(outcome) << ": " << f.what << " (" << f.pattern.substr(0, 20)
        << "); look again at what engine/scene/stage_name_pattern.cpp does about it";
  }
  // The patterns refuse every one.
  for (const Form& f : forms) EXPECT_THROW(StageNamePattern{f.pattern}, StageNamePatternError) << f.what;
}

// An enumeration without a fixed underlying type holds the values its enumerators' bits make,
// and no others; the compiler sets and clears an inline modifier as flags & ~flag in it, which
// leaves it. With a fixed underlying type every such value would be one of its own.
template <class E>
constexpr bool kHasFixedUnderlyingType = requires { E{1}; };
enum Unfixed { kUnfixed };
enum Fixed : int { kFixed };
static_assert(!kHasFixedUnderlyingType<Unfixed> && kHasFixedUnderlyingType<Fixed>);

TEST(StageNamePatternCompiler, ItsOptionArithmeticLeavesTheEnumeration) {
  EXPECT_FALSE(kHasFixedUnderlyingType<boost::xpressive::regex_constants::syntax_option_type>)
      << "the enumeration check may be on again for engine/scene/stage_name_pattern.cpp";
  // The modifiers are taken.
  EXPECT_TRUE(StageNamePattern("(?m)a(?s:.)(?-m)b").matches("a\nb"));
}

}  // namespace
}  // namespace kiv5stage
