/*
 * Checks how the id text and title in a scenario's identity options become the game id, title and
 * wanted flag that chooseRichFileHeader returns. Each row builds its own scenario, opens a reader
 * on it and compares all three results, so rows do not affect one another. Expected ids are in the
 * byte order of a stored GUID, not in text order. A closing check calls parseGuidText directly,
 * without a scenario.
 */
#include "engine/context/save_header_choice.h"

#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

using Bytes = GuidBytes;

class RichHeader : public AppTest {};

// The scenario's game id text against the bytes it stands for and the header choice.
TEST_F(RichHeader, GameIdTextAndTitleDecideTheRichHeader) {
  // A GUID stores its first three fields low byte first and its last eight bytes in text order:
  // 00112233 becomes 33 22 11 00 and 4455 becomes 55 44, while 8899 stays 88 99.
  const Bytes layout = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const Bytes zero{};
  struct Case {
    const char* what;
    const char16_t* guid;  // null: no option
    const char16_t* title;
    Bytes id;
    bool wanted;
  } const cases[] = {
      {"braces and hyphens", u"{00112233-4455-6677-8899-AABBCCDDEEFF}", u"Game", layout, true},
      {"lower case, no punctuation", u"00112233445566778899aabbccddeeff", u"Game", layout, true},
      {"other characters between the digits", u"0011 2233:4455/6677.8899_AABB xCCDDEEFF", u"Game", layout, true},
      {"digits after the 32nd are not read", u"{00112233-4455-6677-8899-AABBCCDDEEFF}-123", u"Game", layout, true},
      {"31 digits", u"{00112233-4455-6677-8899-AABBCCDDEEF}", u"Game", zero, false},
      {"no title", u"{00112233-4455-6677-8899-AABBCCDDEEFF}", nullptr, layout, false},
      {"empty title", u"{00112233-4455-6677-8899-AABBCCDDEEFF}", u"", layout, false},
      {"all-zero id", u"{00000000-0000-0000-0000-000000000000}", u"Game", zero, false},
      {"no id", nullptr, u"Game", zero, false},
  };
  for (const Case& c : cases) {
    std::vector<Opt::Entry> options;
    // A null leaves the option out altogether, so "no title" and "empty title" are different
    // inputs.
    if (c.guid) options.push_back({"ContextFileGameGuid", Opt::str(c.guid)});
    if (c.title) options.push_back({"Title", Opt::str(c.title)});
    const auto reader = openScenario(scenarioWith(identity(std::move(options))));
    const RichFileHeaderChoice choice = chooseRichFileHeader(reader.get());
    EXPECT_EQ(choice.gameId, c.id) << c.what;
    EXPECT_EQ(choice.wanted, c.wanted) << c.what;
    EXPECT_EQ(choice.title, c.title ? c.title : u"") << c.what;
  }
  // The digits are read byte by byte: each half of a byte comes from its own digit.
  EXPECT_EQ(parseGuidText("123456789abcdef0fedcba9876543210"),
            (Bytes{0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
}

}  // namespace
}  // namespace kiv::testing
