#include "framework/io/i18n.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/io/text_encoding.h"
#include "framework/platform/codepage.h"
#include "framework/platform/resources.h"
#include "tests/support/mo_writer.h"

namespace vell::i18n {
namespace {

using testsupport::MoEntry;
using testsupport::MoLayout;
using testsupport::MoOptions;
using testsupport::moHeaderEntry;
using testsupport::putU32;
using testsupport::writeMo;

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset(); }
  void TearDown() override {
    testing::reset();
    platform::setSystemCodePage(932);
  }
  // Registers the bytes as the catalog of `domain`, loads and selects it.
  bool install(const std::string& domain, const std::string& bytes) {
    std::u16string name = u"ID_GMO_";
    for (char c : domain) name.push_back(static_cast<char16_t>(c));
    resources_.push_back(std::make_unique<platform::ScopedResource>(u"GMO", name, bytes));
    if (!loadCatalog(domain)) return false;
    selectDomain(domain);
    return true;
  }
  static std::string sample(const MoOptions& options = {}) {
    return writeMo({moHeaderEntry("UTF-8"), {"Yes", "はい"}, {"No", "いいえ"}, {"Cancel", "キャンセル"}}, options);
  }
  static std::u16string tr(const char* id) { return translate(id); }
  std::vector<std::unique_ptr<platform::ScopedResource>> resources_;
};

TEST_F(CatalogTest, WithoutACatalogTheIdComesBack) {
  EXPECT_EQ(tr("Yes"), u"Yes");
  EXPECT_EQ(findTranslation("Yes"), nullptr);
  EXPECT_EQ(translate(nullptr), nullptr);
  EXPECT_EQ(translateWide(nullptr), nullptr);
  // Ids are system-code-page text.
  EXPECT_EQ(tr("\x82\xa0"), u"\u3042");
  EXPECT_EQ(std::u16string(translateWide(u"\u3042")), u"\u3042");
  // A loaded but unselected catalog is not used.
  resources_.push_back(std::make_unique<platform::ScopedResource>(u"GMO", u"ID_GMO_T", sample()));
  ASSERT_TRUE(loadCatalog("T"));
  EXPECT_EQ(tr("Yes"), u"Yes");
  selectDomain("unknown");
  EXPECT_EQ(tr("Yes"), u"Yes");
  selectDomain("T");
  EXPECT_EQ(tr("Yes"), u"はい");
}

TEST_F(CatalogTest, TranslatesThroughTheHashTable) {
  ASSERT_TRUE(install("t", sample()));
  EXPECT_EQ(tr("Yes"), u"はい");
  EXPECT_EQ(tr("No"), u"いいえ");
  EXPECT_EQ(std::u16string(translateWide(u"Cancel")), u"キャンセル");
  EXPECT_EQ(tr("Maybe"), u"Maybe");
  EXPECT_EQ(tr(""), tr(""));  // the header entry is a translation like any other
  const MessageCatalog& c = *getCatalogs().at("t");
  EXPECT_EQ(c.codePage(), 65001);
  EXPECT_EQ(c.getHeaderField("Content-Type"), " text/plain; charset=UTF-8");
  EXPECT_EQ(c.getHeaderField("MIME-Version"), " 1.0");
  EXPECT_EQ(c.getHeaderField("Missing"), "");
  EXPECT_GE(c.findByHash("No"), 0);

  // The hash table alone finds ids even in a table that bisection cannot search (unsorted).
  MoOptions unsorted;
  unsorted.sort = false;
  const std::string bytes =
      writeMo({{"b", "B"}, {"c", "C"}, {"a", "A"}, moHeaderEntry("UTF-8"), {"d", "D"}}, unsorted);
  ASSERT_TRUE(install("u", bytes));
  for (const char* id : {"a", "b", "c", "d"}) EXPECT_NE(findTranslation(id), nullptr) << id;
}

TEST_F(CatalogTest, SmallHashTablesAreSearchedByBisection) {
  for (std::uint32_t s : {0u, 3u}) {
    MoOptions o;
    o.hashSize = s;
    // Slots that point at the wrong strings: must not be used.
    if (s == 3) o.hashSlots = std::vector<std::uint32_t>{2, 2, 2};
    const std::string domain = "s" + std::to_string(s);
    ASSERT_TRUE(install(domain, sample(o)));
    EXPECT_EQ(getCatalogs().at(domain)->hashSize(), s);
    EXPECT_EQ(tr("Yes"), u"はい") << s;
    EXPECT_EQ(tr("Cancel"), u"キャンセル") << s;
    EXPECT_EQ(getCatalogs().at(domain)->codePage(), 65001) << s;
  }
}

TEST_F(CatalogTest, AnIdPastALongHashChainIsFoundByBisection) {
  // 40 entries; the hash chain of "target" is filled with 20 other entries first.
  std::vector<MoEntry> entries{moHeaderEntry("UTF-8")};
  for (int i = 0; i < 40; ++i) entries.push_back({"id" + std::to_string(100 + i), "t" + std::to_string(i)});
  entries.push_back({"target", "found"});
  std::sort(entries.begin(), entries.end(), [](const MoEntry& a, const MoEntry& b) { return a.id < b.id; });
  const std::uint32_t size = 61;
  std::uint32_t targetIndex = 0;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == "target") targetIndex = i;
  }
  for (int chainLength : {19, 20}) {
    std::vector<std::uint32_t> slots(size, 0);
    const auto seq = testsupport::moProbeSequence("target", size, 21);
    std::uint32_t other = 1;  // index 0 is the header
    for (int k = 0; k < chainLength; ++k) slots[seq[k]] = 1 + other++;
    slots[seq[chainLength]] = 1 + targetIndex;
    MoOptions o;
    o.hashSlots = slots;
    const std::string domain = "chain" + std::to_string(chainLength);
    ASSERT_TRUE(install(domain, writeMo(entries, o)));
    const MessageCatalog& c = *getCatalogs().at(domain);
    // Within 20 probes the hash finds it; the 21st slot is out of its reach.
    EXPECT_EQ(c.findByHash("target"), chainLength < 20 ? static_cast<std::int32_t>(targetIndex) : -1);
    EXPECT_EQ(c.findByBinarySearch("target"), static_cast<std::int32_t>(targetIndex));
    EXPECT_EQ(tr("target"), u"found") << chainLength;
  }
}

TEST_F(CatalogTest, CharsetNames) {
  ASSERT_TRUE(platform::setSystemCodePage(1252));  // so the system code page is told apart
  const std::string utf8Text = "\xe3\x81\x82";   // あ in UTF-8
  const std::string sjisText = "\x82\xa0";        // あ in CP932
  struct Case {
    const char* charset;
    const std::string* bytes;
    int codePage;
  };
  const Case cases[] = {
      {"UTF-8", &utf8Text, 65001},     {"utf-8", &utf8Text, 65001},     {"Shift_JIS", &sjisText, 932},
      {"SHIFT_JIS", &sjisText, 932},   {"shift_jis", &sjisText, 932},   {"CP932", &sjisText, 932},
      {"cp932", &sjisText, 932},       {"utf8", &utf8Text, 0},          {"Shift-JIS", &sjisText, 0},
      {"UTF-8; junk", &utf8Text, 0},   {"UTF-8 ", &utf8Text, 0},        {"", &utf8Text, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string domain = "cs" + std::to_string(n++);
    ASSERT_TRUE(install(domain, writeMo({moHeaderEntry(c.charset), {"a", *c.bytes}})));
    EXPECT_EQ(getCatalogs().at(domain)->codePage(), c.codePage) << c.charset;
    if (c.codePage != 0) {
      EXPECT_EQ(tr("a"), u"\u3042") << c.charset;
    } else {
      EXPECT_EQ(tr("a"), text::stringToWide(*c.bytes, 1252)) << c.charset;  // read as Windows Latin 1
    }
  }
  // No header, or a header without Content-Type: the system code page.
  ASSERT_TRUE(install("nohdr", writeMo({{"a", "\xe9"}})));
  EXPECT_EQ(getCatalogs().at("nohdr")->codePage(), 0);
  EXPECT_EQ(tr("a"), u"\u00e9");
  ASSERT_TRUE(install("noct", writeMo({{"", "Language: ja\n"}, {"a", "x"}})));
  EXPECT_EQ(getCatalogs().at("noct")->codePage(), 0);
}

TEST_F(CatalogTest, PluralEntriesUseTheirFirstForm) {
  ASSERT_TRUE(install("p", writeMo({moHeaderEntry("UTF-8"), {std::string("file\0files", 10), std::string("1 file\0n files", 14)}})));
  // The stored id is longer than "file", so the hash misses it and bisection compares up to the zero.
  EXPECT_EQ(tr("file"), u"1 file");
}

TEST_F(CatalogTest, SeventeenMissesReuseTheFirstSlot) {
  std::vector<const char16_t*> answers;
  for (int i = 1; i <= 17; ++i) answers.push_back(translate(("m" + std::to_string(i)).c_str()));
  for (int i = 1; i < 16; ++i) EXPECT_NE(answers[0], answers[i]);
  EXPECT_EQ(answers[0], answers[16]);
  EXPECT_EQ(std::u16string(answers[0]), u"m17");
  EXPECT_EQ(std::u16string(answers[1]), u"m2");  // the other slots are untouched
}

TEST_F(CatalogTest, LoadRules) {
  EXPECT_FALSE(loadCatalog("missing"));
  // Header only: 28 bytes with the magic load and find nothing.
  std::string tiny;
  putU32(tiny, 0, 0x950412DE);
  for (std::size_t o = 4; o < 28; o += 4) putU32(tiny, o, 0);
  ASSERT_EQ(tiny.size(), 28u);
  ASSERT_TRUE(install("tiny", tiny));
  EXPECT_EQ(tr("a"), u"a");
  EXPECT_TRUE(getCatalogs().at("tiny")->translations().empty());
  // 27 bytes, an empty resource, a wrong or byte-swapped magic: refused.
  EXPECT_FALSE(install("short", tiny.substr(0, 27)));
  EXPECT_FALSE(install("empty", ""));
  MoOptions swapped;
  swapped.swappedMagic = true;
  EXPECT_FALSE(install("swapped", sample(swapped)));
  EXPECT_FALSE(getCatalogs().count("swapped"));
  // Resource names match case-insensitively.
  resources_.push_back(std::make_unique<platform::ScopedResource>(u"gmo", u"id_gmo_lower", sample()));
  EXPECT_TRUE(loadCatalog("LOWER"));
}

TEST_F(CatalogTest, LoadingADomainTwiceKeepsTheFirst) {
  ASSERT_TRUE(install("twice", sample()));
  const MessageCatalog* first = getCatalogs().at("twice").get();
  ASSERT_TRUE(install("twice", writeMo({moHeaderEntry("UTF-8"), {"Yes", "ja"}})));  // shadows the first resource
  EXPECT_EQ(getCatalogs().at("twice").get(), first);
  EXPECT_EQ(tr("Yes"), u"はい");
}

// Damaged catalogs: every variant loads (the header is sound) and every lookup answers the id
// or a translation of its own bytes, never reading outside (the sanitizer build checks that).
TEST_F(CatalogTest, DamagedCatalogsGiveTheIdsBack) {
  const std::string good = sample();
  const std::uint32_t n = 4;
  const std::uint32_t big = 0xFFFFFFF0u;
  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  const Damage damages[] = {
      {"id table offset", MoLayout::kIdTable, big},
      {"translation table offset", MoLayout::kTranslationTable, big},
      {"hash table offset", MoLayout::kHashTable, big},
      {"huge count", MoLayout::kCount, big},
      {"huge hash size", MoLayout::kHashSize, big},
      {"hash size 2", MoLayout::kHashSize, 2},
      {"id length", MoLayout::idEntry(3) + 0, big},
      {"id offset", MoLayout::idEntry(3) + 4, big},
      {"id past the end", MoLayout::idEntry(3) + 4, static_cast<std::uint32_t>(good.size() - 1)},
      {"translation offset", MoLayout::translationEntry(n, 3) + 4, big},
      {"header translation length", MoLayout::translationEntry(n, 0), big},
      {"hash slot index", MoLayout::hashSlot(n, 0), big},
  };
  int k = 0;
  for (const auto& d : damages) {
    std::string bytes = good;
    putU32(bytes, d.offset, d.value);
    const std::string domain = "bad" + std::to_string(k++);
    ASSERT_TRUE(install(domain, bytes)) << d.what;
    for (const char* id : {"", "Yes", "No", "Cancel", "zzz"}) {
      const char16_t* t = translate(id);
      ASSERT_NE(t, nullptr);
    }
    EXPECT_EQ(tr("zzz"), u"zzz") << d.what;
  }

  // A damaged translation entry falls back to the id's own text.
  std::string bytes = good;
  putU32(bytes, MoLayout::translationEntry(n, 3) + 4, big);  // entry 3 is "Yes" (sorted: "", Cancel, No, Yes)
  ASSERT_TRUE(install("fallback", bytes));
  EXPECT_EQ(tr("Yes"), u"Yes");
  EXPECT_EQ(tr("No"), u"いいえ");
  // Both entries damaged: "(no msg)".
  putU32(bytes, MoLayout::idEntry(2) + 4, big);
  putU32(bytes, MoLayout::translationEntry(n, 2) + 4, big);
  ASSERT_TRUE(install("nomsg", bytes));
  EXPECT_EQ(getCatalogs().at("nomsg")->translations()[2], u"(no msg)");
  EXPECT_EQ(tr("No"), u"No");  // its id cannot be read, so it is never found

  // Truncated: the tables run past the end of the bytes.
  for (std::size_t cut : {std::size_t{30}, MoLayout::translationEntry(n, 1), MoLayout::hashSlot(n, 2), good.size() - 3}) {
    const std::string domain = "cut" + std::to_string(cut);
    ASSERT_TRUE(install(domain, good.substr(0, cut)));
    for (const char* id : {"", "Yes", "No", "Cancel"}) ASSERT_NE(translate(id), nullptr);
  }
}

TEST(MessageCatalogHash, MatchesTheGettextHash) {
  EXPECT_EQ(hashMsgid(""), 0u);
  EXPECT_EQ(hashMsgid("a"), 97u);
  for (const char* s : {"Yes", "Do you really want to exit the program?", "\xff\xfe\x80 long text with high bytes"}) {
    EXPECT_EQ(hashMsgid(s), testsupport::moHash(s)) << s;
  }
}

}  // namespace
}  // namespace vell::i18n
