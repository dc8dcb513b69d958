#pragma once
// Style rules, their selectors and the cascade: which value a property has for a widget.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/style_value.h"

namespace vell::wul {

// What the cascade reads of a widget. `UIComponent` implements it: its type name (the widget
// class name such as "PushButton"), id and class, and its parent when that parent is itself a
// `UIComponent` (null otherwise, so matching never climbs out of the widget tree).
class StyleTarget {
 public:
  virtual ~StyleTarget() = default;
  virtual const std::string& getTypeName() const = 0;
  virtual const std::string& getId() const = 0;
  virtual const std::string& getClassName() const = 0;
  virtual const StyleTarget* getStyleParent() const = 0;
};

struct SelectorPart {
  std::string typeName;  // empty: any
  std::string id;
  std::string className;

  bool operator==(const SelectorPart&) const = default;
  bool matches(const StyleTarget* target) const;
};

struct Selector {
  static constexpr std::int32_t kChild = 0;
  static constexpr std::int32_t kDescendant = 1;

  std::vector<SelectorPart> parts;
  std::vector<std::int32_t> combinators;  // between neighbouring parts

  bool matches(const StyleTarget* target) const;
};

struct StyleRule {
  Selector selector;
  PropertyMap properties;
};

// Highest-ordered (most specific, then latest) rule first.
using StyleRuleList = std::vector<const StyleRule*>;

class StyleSheet {
 public:
  void clear() { rules_.clear(); }
  void addRule(Selector selector, PropertyMap properties);
  // The empty value when no matching rule defines the name.
  const StyleValue& findProperty(const StyleTarget* target, const std::string& name) const;
  // Valid until the sheet is cleared.
  StyleRuleList collectMatchingRules(const StyleTarget* target) const;

  std::size_t size() const { return rules_.size(); }
  const StyleRule& rule(std::size_t i) const { return *rules_[i]; }

  // By the counts of parts with an id, then with a class, then with a type name.
  static bool ruleOrderLess(const StyleRule& a, const StyleRule& b);

 private:
  std::vector<std::unique_ptr<StyleRule>> rules_;
};

StyleSheet& getStyleSheet();
void initStyleSheet();

// The shared value that stands for "not set".
const StyleValue& emptyStyleValue();

const StyleValue& findStyleProperty(const StyleRuleList& rules, const std::string& name);

// Typed getters: the value when it holds exactly the requested type, else the default.
std::int32_t getStyleInt(const StyleTarget* target, const std::string& name, std::int32_t def);
LayoutProperty getStyleLayoutProperty(const StyleTarget* target, const std::string& name, LayoutProperty def);
std::shared_ptr<Shape> getStyleShape(const StyleTarget* target, const std::string& name,
                                     std::shared_ptr<Shape> def = nullptr);
std::shared_ptr<TextRenderer> getStyleTextRenderer(const StyleTarget* target, const std::string& name,
                                                   std::shared_ptr<TextRenderer> def = nullptr);
std::shared_ptr<ButtonView> getStyleButtonView(const StyleTarget* target, const std::string& name,
                                               std::shared_ptr<ButtonView> def = nullptr);
std::shared_ptr<Layout> findStyleLayout(const StyleRuleList& rules, const std::string& name,
                                        std::shared_ptr<Layout> def = nullptr);
LayoutProperty findStyleLayoutProperty(const StyleRuleList& rules, const std::string& name, LayoutProperty def);
std::string findStyleString(const StyleRuleList& rules, const std::string& name, const std::string& def = {});

// The same for any held type, from a target or a collected list.
template <class T>
T getStyleValueOr(const StyleTarget* target, const std::string& name, T def) {
  const T* v = styleValueAs<T>(getStyleSheet().findProperty(target, name));
  return v ? *v : def;
}
template <class T>
T findStyleValueOr(const StyleRuleList& rules, const std::string& name, T def) {
  const T* v = styleValueAs<T>(findStyleProperty(rules, name));
  return v ? *v : def;
}

}  // namespace vell::wul
