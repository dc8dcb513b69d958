// The play time: counted across runs in the system context, shown in each save's summary.
#include "engine/context/use_time.h"

#include <gtest/gtest.h>

#include "tests/support/context_blocks.h"

namespace tessaro09sys {
namespace {

using vell::testsupport::ByteVector;

TEST(PlayTime, TextOfTheSeconds) {
  struct Case {
    std::uint32_t seconds;
    const char16_t* text;
  } const cases[] = {
      {0, u"0000:00:00"},         {3725, u"0001:02:05"},       {36000000, u"0000:00:00"},
      {36003600, u"0001:00:00"},  {35999999, u"9999:59:59"},   {0xFFFFFFFF, u"3046:28:15"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatUseTime(c.seconds), c.text) << c.seconds;
}

TEST(PlayTime, CountsOnFromWhatWasStored) {
  std::int64_t now = 1000;
  auto counter = std::make_shared<UseTimeCounter>([&] { return now; });
  now = 1010;
  EXPECT_EQ(counter->getUseTime(), 10u);

  // A stored time of 500 is the base from then on; the run so far still counts.
  ByteVector stored = {0xF4, 0x01, 0, 0};
  ASSERT_TRUE(vell::testsupport::restoreHolders({counter.get()}, stored));
  EXPECT_EQ(counter->getUseTime(), 500u) << "cleared first: the run starts again at the load";
  now = 1070;
  EXPECT_EQ(counter->getUseTime(), 560u);
  ByteVector saved;
  ASSERT_TRUE(vell::testsupport::saveHolders({counter.get()}, saved));
  EXPECT_EQ(saved, (ByteVector{0x30, 0x02, 0, 0}));

  ContextSummarizerUseTime summary(counter);
  EXPECT_EQ(summary.typeName(), "use_time");
  const auto item = std::dynamic_pointer_cast<kiv::ContextSummaryInt>(summary.summarize());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->value(), 560);
  EXPECT_TRUE(kiv::findSummaryItemType(kiv::ContextSummaryInt::kTypeId)) << "its reader is registered";
  const ByteVector cut = {1, 2};
  EXPECT_FALSE(vell::testsupport::restoreHolders({counter.get()}, cut));
}

}  // namespace
}  // namespace tessaro09sys
