#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/io/stream_memory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace vell::wul {
namespace {

// A widget as the cascade sees it; `widgetParent` false stands for a parent outside the widget
// tree (the screen root or an engine layer).
struct Node : StyleTarget {
  Node(std::string type, std::string id = {}, std::string cls = {}, const Node* parent = nullptr)
      : type(std::move(type)), id(std::move(id)), cls(std::move(cls)), parent(parent) {}
  const std::string& getTypeName() const override { return type; }
  const std::string& getId() const override { return id; }
  const std::string& getClassName() const override { return cls; }
  const StyleTarget* getStyleParent() const override { return widgetParent ? parent : nullptr; }
  std::string type, id, cls;
  const Node* parent;
  bool widgetParent = true;
};

class NoObjects : public wsty::ParserObjectFactory {
 public:
  bool create(const std::string&, const PropertyMap&, StyleValue&) override { return false; }
};

void load(StyleSheet& sheet, const std::string& text) {
  io::MemoryInputStream in(text.data(), text.data() + text.size());
  NoObjects factory;
  wsty::ParseError error;
  ASSERT_TRUE(wsty::parseStyleSheet(in, &error, sheet, factory))
      << error.message << " " << error.line << ":" << error.column;
}

std::int32_t width(const StyleSheet& sheet, const Node& node) {
  const auto* p = styleValueAs<LayoutProperty>(sheet.findProperty(&node, "width"));
  return p ? p->value : -1;
}

TEST(StyleSheet, SpecificityIdOverClassOverType) {
  StyleSheet sheet;
  load(sheet, ".box { width: 20px; }\nFrame { width: 10px; }");
  EXPECT_EQ(width(sheet, Node("Frame", "", "box")), 20);
  EXPECT_EQ(width(sheet, Node("Frame")), 10);
  load(sheet, "#main { width: 30px; }");
  EXPECT_EQ(width(sheet, Node("Frame", "main", "box")), 30);
  EXPECT_EQ(width(sheet, Node("Frame", "main")), 30);
  // Two types beat one: "Frame Panel" over "Panel", whatever the order of adding.
  load(sheet, "Frame Panel { width: 40px; } Panel { width: 50px; }");
  Node frame("Frame");
  EXPECT_EQ(width(sheet, Node("Panel", "", "", &frame)), 40);
  EXPECT_EQ(width(sheet, Node("Panel")), 50);
}

TEST(StyleSheet, LaterEqualRuleWinsPropertyByProperty) {
  StyleSheet sheet;
  load(sheet, "Frame { width: 1px; height: 2px; } Frame { width: 3px; }");
  Node f("Frame");
  EXPECT_EQ(width(sheet, f), 3);
  EXPECT_EQ(styleValueAs<LayoutProperty>(sheet.findProperty(&f, "height"))->value, 2);
  const auto rules = sheet.collectMatchingRules(&f);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(findStyleLayoutProperty(rules, "width", {}).value, 3);
  EXPECT_EQ(findStyleLayoutProperty(rules, "height", {}).value, 2);
  EXPECT_FALSE(findStyleProperty(rules, "depth").has_value());
}

TEST(StyleSheet, CombinatorsAndWholeClassComparison) {
  StyleSheet sheet;
  load(sheet, "Frame > Panel#body { width: 1px; }\n"
              "Frame Panel#deep { width: 2px; }\n"
              ".a { width: 3px; }");
  Node frame("Frame");
  Node direct("Panel", "body", "", &frame);
  Node between("Panel", "", "", &frame);
  Node indirect("Panel", "body", "", &between);
  Node deep("Panel", "deep", "", &between);
  EXPECT_EQ(width(sheet, direct), 1);
  EXPECT_EQ(width(sheet, indirect), -1);
  EXPECT_EQ(width(sheet, deep), 2);
  EXPECT_EQ(width(sheet, Node("Panel", "deep", "", &frame)), 2);
  EXPECT_EQ(width(sheet, Node("X", "", "a")), 3);
  EXPECT_EQ(width(sheet, Node("X", "", "a b")), -1);
  EXPECT_EQ(width(sheet, Node("X", "", "A")), -1);
  // A parent outside the widget tree takes no part.
  Node outside("Panel", "body", "", &frame);
  outside.widgetParent = false;
  EXPECT_EQ(width(sheet, outside), -1);
}

TEST(StyleSheet, GreedyMatchWithMixedCombinators) {
  Selector s;  // A B > C: C's parent must be B and B must have an ancestor A.
  s.parts = {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}};
  s.combinators = {Selector::kDescendant, Selector::kChild};
  Node a("A"), b1("B", "", "", &a), c1("C", "", "", &b1);
  EXPECT_TRUE(s.matches(&c1));
  Node b2("B"), c2("C", "", "", &b2);
  EXPECT_FALSE(s.matches(&c2));

  // A > B C: the nearest B is taken and never reconsidered, so an outer B under A that would
  // match is not found once a nearer B (not under A directly) was taken.
  Selector g;
  g.parts = {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}};
  g.combinators = {Selector::kChild, Selector::kDescendant};
  Node ga("A"), outerB("B", "", "", &ga), x("X", "", "", &outerB), innerB("B", "", "", &x), gc("C", "", "", &innerB);
  EXPECT_FALSE(g.matches(&gc));
  Node gc2("C", "", "", &outerB);
  EXPECT_TRUE(g.matches(&gc2));

  // A parts/combinators mismatch never matches; no parts matches anything.
  Selector broken;
  broken.parts = {{"C", "", ""}};
  broken.combinators = {Selector::kChild};
  EXPECT_FALSE(broken.matches(&gc2));
  EXPECT_TRUE(Selector{}.matches(&gc2));
  EXPECT_FALSE(Selector{}.matches(nullptr));
}

TEST(StyleSheet, TypedGettersFallBackOnMissingOrWrongType) {
  StyleSheet& sheet = getStyleSheet();
  sheet.clear();
  load(sheet, "Frame { s: \"text\"; n: 5; w: 7px; }");
  Node f("Frame");
  const LayoutProperty def{LayoutProperty::Pixels, 99};
  EXPECT_EQ(getStyleLayoutProperty(&f, "w", def), (LayoutProperty{LayoutProperty::Pixels, 7}));
  EXPECT_EQ(getStyleLayoutProperty(&f, "s", def), def);  // a string is no length
  EXPECT_EQ(getStyleLayoutProperty(&f, "missing", def), def);
  EXPECT_EQ(getStyleInt(&f, "n", -1), -1);  // a Number length is no image id
  EXPECT_EQ(getStyleShape(&f, "s"), nullptr);
  EXPECT_EQ(getStyleTextRenderer(&f, "w"), nullptr);
  EXPECT_EQ(getStyleButtonView(&f, "n"), nullptr);
  const auto rules = sheet.collectMatchingRules(&f);
  EXPECT_EQ(findStyleString(rules, "s", "d"), "text");
  EXPECT_EQ(findStyleString(rules, "w", "d"), "d");
  EXPECT_EQ(findStyleLayout(rules, "s"), nullptr);
  EXPECT_EQ(&sheet.findProperty(&f, "missing"), &emptyStyleValue());
  sheet.clear();
  EXPECT_EQ(sheet.size(), 0u);
  EXPECT_EQ(getStyleLayoutProperty(&f, "w", def), def);
}

}  // namespace
}  // namespace vell::wul
