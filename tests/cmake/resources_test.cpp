// Resources that vell_add_resources compiled into this test program.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/i18n.h"
#include "framework/platform/resources.h"

namespace vell::platform {
namespace {

std::string text(const std::optional<std::span<const std::uint8_t>>& r) {
  return r ? std::string(reinterpret_cast<const char*>(r->data()), r->size()) : std::string("<none>");
}

TEST(Resources, EmbeddedFilesByTypeAndName) {
  const auto greeting = findResource(u"TEXT", u"Greeting");
  EXPECT_EQ(text(greeting), "Hello, resources.\n");
  // The bytes are followed by a terminator that the size does not count.
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->data()[greeting->size()], 0);
  // Types and names match case-insensitively; "#115" is the integer id 115.
  EXPECT_EQ(findResource(u"text", u"GREETING")->data(), greeting->data());
  EXPECT_EQ(text(findResource(u"STRING", u"#115")), "one hundred fifteen");
  EXPECT_EQ(text(findResource(u"string", u"115")), "one hundred fifteen");
  // The whole name has to match: neither a longer name nor a prefix of "Greeting" finds it.
  EXPECT_FALSE(findResource(u"TEXT", u"Greeting.txt"));
  EXPECT_FALSE(findResource(u"TEXT", u"Greet"));
  EXPECT_FALSE(findResource(u"OTHER", u"Greeting"));
  // A "#" without digits names no id.
  EXPECT_FALSE(findResource(u"STRING", u"#"));
}

TEST(Resources, CatalogSourcesAreCompiled) {
  const auto mo = findResource(u"GMO", u"ID_GMO_SAMPLE");
  ASSERT_TRUE(mo);
  // A gettext MO header is seven 32-bit words, 28 bytes; its magic 0x950412DE starts with 0xDE
  // when stored little-endian.
  ASSERT_GE(mo->size(), 28u);
  EXPECT_EQ(mo->data()[0], 0xDE);
  // The selected domain outlives the call that sets it, so it is cleared before the test and again
  // after it.
  i18n::testing::reset();
  ASSERT_TRUE(i18n::loadCatalog("sample"));
  i18n::selectDomain("sample");
  EXPECT_EQ(std::u16string(i18n::translate("Yes")), u"はい");
  i18n::testing::reset();
}

TEST(Resources, RegisteredResourcesHideEarlierOnesWhileTheyLive) {
  const auto builtIn = findResource(u"TEXT", u"Greeting");
  {
    // Registered in lower case, it still hides "Greeting".
    ScopedResource mine(u"TEXT", u"greeting", std::string_view("mine"));
    EXPECT_EQ(text(findResource(u"TEXT", u"Greeting")), "mine");
    ScopedResource empty(u"EMPTY", u"E", std::string_view(""));
    // An empty resource is found with size 0, unlike a missing one, which gives no value.
    ASSERT_TRUE(findResource(u"EMPTY", u"E"));
    EXPECT_EQ(findResource(u"EMPTY", u"E")->size(), 0u);
  }
  // Both registrations ended with the block. Equal addresses show that the embedded bytes
  // themselves are back, not a copy with the same text.
  EXPECT_EQ(findResource(u"TEXT", u"Greeting")->data(), builtIn->data());
  EXPECT_FALSE(findResource(u"EMPTY", u"E"));
}

}  // namespace
}  // namespace vell::platform
