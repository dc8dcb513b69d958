/*
 * Decides which value a style property has for a widget. Rules are kept sorted from weakest to
 * strongest as they are added, and lookups walk them backwards, so the first hit is the winning
 * one. A caller either asks the sheet for one property of a target, or collects the matching rules
 * once and then looks up several names in that list; both routes give the same answer for the same
 * rules. The typed getters at the end work on one shared sheet, created on first use, or on a
 * collected list.
 */
#include "framework/ui/style_sheet.h"

#include <algorithm>

namespace vell::wul {

// An empty field accepts anything. A null target is refused, so callers can pass the missing
// parent of a root widget.
bool SelectorPart::matches(const StyleTarget* target) const {
  if (!target) return false;
  if (!typeName.empty() && typeName != target->getTypeName()) return false;
  if (!className.empty() && className != target->getClassName()) return false;
  if (!id.empty() && id != target->getId()) return false;
  return true;
}

// Matches from right to left: the last part must fit the target itself, and the earlier parts are
// then sought among its ancestors. A selector without parts fits every non-null target.
bool Selector::matches(const StyleTarget* target) const {
  if (!target) return false;
  if (parts.empty()) return true;
  if (!parts.back().matches(target)) return false;
  // Combinator i joins parts i and i + 1, so three parts need exactly two; this keeps the indexing
  // below in range.
  if (parts.size() != combinators.size() + 1) return false;
  const StyleTarget* current = target;
  // Greedy: the nearest matching ancestor is taken and never reconsidered.
  for (std::size_t i = combinators.size(); i-- > 0;) {
    const SelectorPart& part = parts[i];
    if (combinators[i] == kChild) {
      const StyleTarget* parent = current->getStyleParent();
      if (!part.matches(parent)) return false;
      current = parent;
    } else {
      // The climb starts above the current widget, so one widget never satisfies two neighbouring
      // parts.
      const StyleTarget* parent = current->getStyleParent();
      while (parent && !part.matches(parent)) parent = parent->getStyleParent();
      if (!parent) return false;
      current = parent;
    }
  }
  return true;
}

namespace {

struct Counts {
  std::int64_t ids = 0, classes = 0, types = 0;
};

// One part can raise all three counts, when it names an id, a class and a type together.
Counts countParts(const StyleRule& rule) {
  Counts c;
  for (const auto& p : rule.selector.parts) {
    if (!p.id.empty()) ++c.ids;
    if (!p.className.empty()) ++c.classes;
    if (!p.typeName.empty()) ++c.types;
  }
  return c;
}

}  // namespace

bool StyleSheet::ruleOrderLess(const StyleRule& a, const StyleRule& b) {
  const Counts ca = countParts(a);
  const Counts cb = countParts(b);
  // The base exceeds any count in either rule, so the score reads as a three-digit number and
  // lower digits never carry. One class against three nested types gives base 4 and scores 4 to 3:
  // the class wins.
  const auto base = static_cast<std::int64_t>(std::max(a.selector.parts.size(), b.selector.parts.size())) + 1;
  auto score = [base](const Counts& c) { return c.types + base * (c.classes + base * c.ids); };
  return score(ca) < score(cb);
}

void StyleSheet::addRule(Selector selector, PropertyMap properties) {
  auto rule = std::make_unique<StyleRule>(StyleRule{std::move(selector), std::move(properties)});
  // After every rule that does not sort after the new one: the later of equal rules wins.
  auto at = std::upper_bound(rules_.begin(), rules_.end(), rule,
                             [](const std::unique_ptr<StyleRule>& a, const std::unique_ptr<StyleRule>& b) {
                               return ruleOrderLess(*a, *b);
                             });
  // Inserting moves only the owning pointers, so rule addresses held in collected lists stay
  // valid.
  rules_.insert(at, std::move(rule));
}

const StyleValue& StyleSheet::findProperty(const StyleTarget* target, const std::string& name) const {
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    const StyleRule& rule = **it;
    auto found = rule.properties.find(name);
    // An unset value does not hide one from a weaker rule. The name is checked before the costlier
    // selector match.
    if (found == rule.properties.end() || !found->second.has_value()) continue;
    if (rule.selector.matches(target)) return found->second;
  }
  return emptyStyleValue();
}

StyleRuleList StyleSheet::collectMatchingRules(const StyleTarget* target) const {
  StyleRuleList list;
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if ((*it)->selector.matches(target)) list.push_back(it->get());
  }
  return list;
}

namespace {
std::unique_ptr<StyleSheet>& sheetSlot() {
  static std::unique_ptr<StyleSheet> sheet;
  return sheet;
}
}  // namespace

void initStyleSheet() {
  if (!sheetSlot()) sheetSlot() = std::make_unique<StyleSheet>();
}

StyleSheet& getStyleSheet() {
  initStyleSheet();
  return *sheetSlot();
}

// One object that lives on after first use, so lookups can return a reference even on a miss.
const StyleValue& emptyStyleValue() {
  static const StyleValue empty;
  return empty;
}

const StyleValue& findStyleProperty(const StyleRuleList& rules, const std::string& name) {
  for (const StyleRule* rule : rules) {
    auto found = rule->properties.find(name);
    if (found != rule->properties.end() && found->second.has_value()) return found->second;
  }
  return emptyStyleValue();
}

// The strongest set value decides alone: if it has another type the default is returned, without
// trying weaker rules.
std::int32_t getStyleInt(const StyleTarget* target, const std::string& name, std::int32_t def) {
  return getStyleValueOr<std::int32_t>(target, name, def);
}
LayoutProperty getStyleLayoutProperty(const StyleTarget* target, const std::string& name, LayoutProperty def) {
  return getStyleValueOr<LayoutProperty>(target, name, def);
}
// The caller gets its own shared pointer, so the shape survives a later clearing of the sheet.
std::shared_ptr<Shape> getStyleShape(const StyleTarget* target, const std::string& name, std::shared_ptr<Shape> def) {
  return getStyleValueOr<std::shared_ptr<Shape>>(target, name, std::move(def));
}
std::shared_ptr<TextRenderer> getStyleTextRenderer(const StyleTarget* target, const std::string& name,
                                                   std::shared_ptr<TextRenderer> def) {
  return getStyleValueOr<std::shared_ptr<TextRenderer>>(target, name, std::move(def));
}
std::shared_ptr<ButtonView> getStyleButtonView(const StyleTarget* target, const std::string& name,
                                               std::shared_ptr<ButtonView> def) {
  return getStyleValueOr<std::shared_ptr<ButtonView>>(target, name, std::move(def));
}
std::shared_ptr<Layout> findStyleLayout(const StyleRuleList& rules, const std::string& name,
                                        std::shared_ptr<Layout> def) {
  return findStyleValueOr<std::shared_ptr<Layout>>(rules, name, std::move(def));
}
LayoutProperty findStyleLayoutProperty(const StyleRuleList& rules, const std::string& name, LayoutProperty def) {
  return findStyleValueOr<LayoutProperty>(rules, name, def);
}
std::string findStyleString(const StyleRuleList& rules, const std::string& name, const std::string& def) {
  return findStyleValueOr<std::string>(rules, name, def);
}

}  // namespace vell::wul
