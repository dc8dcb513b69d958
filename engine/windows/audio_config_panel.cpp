/*
 * Builds the rows of audio controls from a scenario list and keeps them in step with the audio
 * manager, which holds the live values. init() reads the rows, remembers each class's values and
 * creates the controls, so the other methods have nothing to work on until it has run. Switch and
 * slider changes come back through onChanged(), which writes them to the manager; the step buttons
 * only move the slider and rely on that same path. revert() and resetToDefaults() write to the
 * manager and leave the controls alone until refresh(). The row order made in readClasses() is
 * also what nesting and the tree lines depend on.
 */
#include "engine/windows/audio_config_panel.h"

#include <algorithm>
#include <map>

#include "engine/media/audio_manager.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_reader.h"
#include "framework/image/image.h"
#include "framework/io/i18n.h"
#include "framework/ui/image_label.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/text_label.h"

namespace kiv {

using vell::imagecompo::makeComponent;

namespace {

// paint() stores an anchor for the level below each row, so with levels 0 to 10 the highest index
// is 11 and the array needs 12 places.
constexpr std::int32_t kLevels = AudioConfigPanel::kMaxLevel + 2;

bool validClass(std::int32_t c) { return c >= 0 && c < AudioManager::kClassCount; }

// Gives -1 for a missing manager, a number out of range or a class without a record, which ends
// the walks up the tree in levelOf() and ancestryKey(). The record's own parent number is passed
// on unchecked, so callers test it with validClass().
std::int32_t parentOf(AudioManager* audio, std::int32_t c) {
  if (!audio || !validClass(c)) return -1;
  const AudioManager::AudioClass* record = audio->audioClass(c);
  return record ? record->parent : -1;
}

// Counts the parents above a class: with 5 under 2 and 2 at the root, 5 has level 1 and 2 has
// level 0. Deeper classes all count as kMaxLevel.
std::int32_t levelOf(AudioManager* audio, std::int32_t c) {
  std::int32_t level = 0;
  // Bounded: a cycle in the class tree must not hang the window.
  for (std::int32_t p = parentOf(audio, c); validClass(p) && level < AudioConfigPanel::kMaxLevel;
       p = parentOf(audio, p))
    ++level;
  return level;
}

std::string classId(std::int32_t c, const char* suffix) { return "sound-class" + std::to_string(c) + "-" + suffix; }

std::string cls(const char* suffix) { return std::string("kiv-config-sound-class-") + suffix; }

template <class T>
boost::intrusive_ptr<T> make(vell::imagecompo::Component* parent, std::string id, std::string className) {
  auto c = makeComponent<T>(parent, std::move(id), std::move(className));
  c->setVisible(true);
  return c;
}

// A property that does not come back as a number gives the default; any number but 0 means on.
bool styleFlag(const vell::wul::StyleTarget* target, const char* name, bool def) {
  const vell::wul::LayoutProperty p = vell::wul::getStyleLayoutProperty(target, name, vell::wul::LayoutProperty{});
  return p.kind == vell::wul::LayoutProperty::Number ? p.value != 0 : def;
}

}  // namespace

AudioConfigPanel::AudioConfigPanel(vell::imagecompo::Component* parent, std::string id, std::string className)
    : Panel(parent, std::move(id), std::move(className)) {
  setVisible(true);
  const vell::wul::LayoutProperty color =
      vell::wul::getStyleLayoutProperty(this, "tree-line-color", vell::wul::LayoutProperty{});
  if (color.kind == vell::wul::LayoutProperty::Number) treeLineColor_ = static_cast<std::uint32_t>(color.value);
  // The flags are read once, here, and init() picks the controls by them, so they must be settled
  // before the rows are built.
  nested_ = styleFlag(this, "nested-class-panel", false);
  sliderLabels_ = styleFlag(this, "slider-label-enabled", false);
  minMaxButtons_ = styleFlag(this, "minmax-button-enabled", true);
  upDownButtons_ = styleFlag(this, "updown-button-enabled", true);
}

AudioConfigPanel::~AudioConfigPanel() {
  // The controls hold this panel as a plain listener pointer, so it is withdrawn from each of them
  // before the panel is gone.
  for (Row& row : rows_) {
    if (row.enabled) row.enabled->removeChangeListener(this);
    if (row.volume) row.volume->removeChangeListener(this);
  }
  for (vell::wul::PushButton* b : buttons_) b->removeActionListener(this);
  if (!audio_) return;
  // The test sounds this panel started go, and the classes follow their switches again.
  for (const Row& row : rows_) {
    // onAction() refuses to play a test for such a row, so there is no sound to remove and no
    // class to switch back.
    if (row.testResource == -1) continue;
    // A sound under the test number that is not marked to go when it stops is left in place.
    if (Sound* s = audio_->findSound(row.testSoundId); s && s->deleteOnStop()) audio_->deleteSound(row.testSoundId);
    audio_->setFollowClassEnabled(row.audioClass, true);
  }
}

// Each step up the tree pushes the earlier bytes down, so the root ends in the top byte. With 5
// under 2 the key is first 0x05 in the top byte, then 0x02 followed by 0x05, while class 2 alone
// is 0x02 followed by zeros: the parent sorts first and its children come before class 3. An
// invalid class gives 0.
std::uint64_t AudioConfigPanel::ancestryKey(AudioManager* audio, std::int32_t c) {
  std::uint64_t key = 0;
  // A chain longer than eight classes loses its deepest entries; the bound keeps a cycle from
  // looping.
  for (std::int32_t depth = 0; validClass(c) && depth <= kMaxLevel; ++depth, c = parentOf(audio, c))
    key = (key >> 8) | (static_cast<std::uint64_t>(c) << 56);
  return key;
}

std::vector<AudioConfigPanel::Row> AudioConfigPanel::readClasses(AudioManager* audio, const SecReader* scenario) {
  std::vector<Row> rows;
  const SecOptionTuplePtr classes = scenario ? scenario->getOptionTuple("AudioClasses") : nullptr;
  if (!classes) return rows;
  for (const SecOptionPtr& node : classes->items) {
    const SecOptionMapPtr m = secOptionAs<SecOptionMap>(node);
    if (!m) continue;
    const auto id = m->findAs<SecOptionInteger>("Id");
    const auto name = m->findAs<SecOptionString>("Name");
    // An element without a number or a name is dropped here, so a row has both, though the name
    // may be an empty string and the number may be outside the manager's range.
    if (!id || !name) continue;
    Row row;
    row.audioClass = id->value;
    row.name = name->value;
    if (const auto icon = m->findAs<SecOptionResource>("Icon")) row.icon = icon->index;
    row.testSoundId = getMapOptionInt(m, "TestAudioId", 0);
    if (const auto test = m->findAs<SecOptionResource>("TestResource")) row.testResource = test->index;
    row.testVolume = getMapOptionInt(m, "TestVolume", AudioManager::kFullVolume);
    // Without a manager or a record the row keeps the defaults of Row: no parent, switched on,
    // full volume.
    if (const AudioManager::AudioClass* record = validClass(row.audioClass) && audio ? audio->audioClass(row.audioClass)
                                                                                     : nullptr) {
      row.parent = validClass(record->parent) ? record->parent : -1;
      // These two values are what revert() restores, so they have to be read before any control
      // can change the class.
      row.enabledAtBuild = record->enabled;
      row.volumeAtBuild = record->volume;
    }
    row.level = levelOf(audio, row.audioClass);
    rows.push_back(std::move(row));
  }
  // Sorting by the ancestry key puts a whole branch together, parent first. The sort is stable, so
  // rows with equal keys, such as several with class numbers out of range, stay in scenario order.
  std::stable_sort(rows.begin(), rows.end(), [audio](const Row& a, const Row& b) {
    return ancestryKey(audio, a.audioClass) < ancestryKey(audio, b.audioClass);
  });
  return rows;
}

bool AudioConfigPanel::ownEnabled(std::int32_t audioClass) const {
  const AudioManager::AudioClass* record = audio_ && validClass(audioClass) ? audio_->audioClass(audioClass) : nullptr;
  return !record || record->enabled;
}

std::int32_t AudioConfigPanel::ownVolume(std::int32_t audioClass) const {
  const AudioManager::AudioClass* record = audio_ && validClass(audioClass) ? audio_->audioClass(audioClass) : nullptr;
  return record ? record->volume : AudioManager::kFullVolume;
}

void AudioConfigPanel::init(std::shared_ptr<AudioManager> audio, const SecReader* scenario) {
  audio_ = std::move(audio);
  rows_ = readClasses(audio_.get(), scenario);
  if (!nested_) {
    for (Row& row : rows_) buildRow(row, this, scenario);
    return;
  }
  // Maps a class to the panel that takes its child rows. Since a parent is sorted before its
  // children, its entry is already there when they look it up.
  std::map<std::int32_t, vell::wul::Panel*> childrenPanels;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    // A row whose parent has no entry, for instance because the scenario does not list that
    // parent, goes directly into this panel.
    const auto holder = childrenPanels.find(row.parent);
    vell::wul::UIComponent* parentPanel = holder != childrenPanels.end() ? holder->second : this;
    auto rowPanel = make<vell::wul::Panel>(parentPanel, classId(row.audioClass, "panel"), cls("panel"));
    auto control = make<vell::wul::Panel>(rowPanel.get(), classId(row.audioClass, "control"), cls("control-panel"));
    // Looking one row ahead is enough because the first child follows its parent directly. With
    // rows 2, 5 (under 2) and 3, class 2 gets a children panel, while 5 gets none because the next
    // row's parent is not 5.
    if (i + 1 < rows_.size() && rows_[i + 1].parent == row.audioClass) {
      auto children = make<vell::wul::Panel>(rowPanel.get(), classId(row.audioClass, "children"), cls("children-panel"));
      childrenPanels[row.audioClass] = children.get();
    }
    buildRow(row, control.get(), scenario);
  }
}

vell::wul::PushButton* AudioConfigPanel::makeButton(vell::wul::UIComponent* parent, const Row& row, const char* suffix,
                                                    const char16_t* text, std::int32_t command) {
  auto b = make<vell::wul::PushButton>(parent, classId(row.audioClass, suffix), cls(suffix));
  b->setText(text);
  // onAction() reads the command from the first value and the class number from the second, which
  // lets one listener serve the buttons of all rows.
  b->setActionEvent(command, row.audioClass, 0);
  b->addActionListener(this);
  buttons_.push_back(b.get());
  return b.get();
}

void AudioConfigPanel::buildRow(Row& row, vell::wul::UIComponent* controlParent, const SecReader* scenario) {
  const std::int32_t c = row.audioClass;
  // The level becomes part of the style class, for example "kiv-config-sound-class-name-l1", so a
  // style sheet can set each depth apart.
  auto nameCell = make<vell::wul::Panel>(controlParent, classId(c, "name"), cls("name-l") + std::to_string(row.level));
  row.nameCell = nameCell.get();
  if (row.icon != -1) {
    auto icon = make<vell::wul::ImageLabel>(nameCell.get(), classId(c, "icon"), cls("icon"));
    if (scenario) icon->setImage(loadImageResource(row.icon, *scenario));
  }
  if (!row.name.empty()) {
    auto text = make<vell::wul::TextLabel>(nameCell.get(), classId(c, "text"), cls("text"));
    text->setText(row.name);
  }
  auto enabled = make<vell::wul::ToggleButton>(controlParent, classId(c, "enabled"), cls("enabled"));
  // A row shows its class's own switch and volume (not as its parents scale them).
  enabled->setSelected(ownEnabled(c));
  // The listener is added after the first value is set, so filling in the switch is not taken for
  // a change by the player. The slider below follows the same order.
  enabled->addChangeListener(this);
  row.enabled = enabled.get();
  if (upDownButtons_) makeButton(controlParent, row, "down", u"-", kDown);
  if (minMaxButtons_) makeButton(controlParent, row, "min", u"Min", kMin);
  if (sliderLabels_) make<vell::wul::TextLabel>(controlParent, classId(c, "dec-text"), cls("dec-text"))->setText(u"0%");
  auto volume = make<vell::wul::Slider>(controlParent, classId(c, "volume"), cls("volume"));
  volume->setMinimum(0);
  volume->setMaximum(100);
  // The manager counts volume to 10000 and the slider in whole percent, rounding down: 7550 shows
  // as 75. onChanged() multiplies by 100 on the way back.
  volume->setValue(ownVolume(c) / 100, true);
  volume->setUnitIncrement(2);
  volume->setBlockIncrement(4);
  volume->addChangeListener(this);
  row.volume = volume.get();
  if (sliderLabels_) make<vell::wul::TextLabel>(controlParent, classId(c, "inc-text"), cls("inc-text"))->setText(u"100%");
  if (minMaxButtons_) makeButton(controlParent, row, "max", u"Max", kMax);
  if (upDownButtons_) makeButton(controlParent, row, "up", u"+", kUp);
  const char16_t* sound = vell::i18n::translate("Sound");
  vell::wul::PushButton* test = makeButton(controlParent, row, "test", sound ? sound : u"Sound", kTest);
  // The button is still created for a row without a test sound, so every row has the same set of
  // parts here; it is only hidden and disabled.
  if (row.testResource == -1) {
    test->setVisible(false);
    test->setEnabled(false);
  }
}

AudioConfigPanel::Row* AudioConfigPanel::rowOfClass(std::int32_t audioClass) {
  for (Row& row : rows_)
    if (row.audioClass == audioClass) return &row;
  return nullptr;
}

void AudioConfigPanel::onChanged(const vell::core::ChangeEvent& event) {
  if (!audio_) return;
  for (Row& row : rows_) {
    // One listener hears all rows, so the event's source decides which row it belongs to, and the
    // search ends at the first match.
    if (row.enabled && event.source == row.enabled->getSource()) {
      // The switch also reports changes other than its selection; those must not write to the
      // manager.
      if (!(event.changed & vell::wul::ButtonModel::kSelected)) return;
      if (AudioManager::AudioClass* record = validClass(row.audioClass) ? audio_->audioClass(row.audioClass) : nullptr) {
        record->enabled = row.enabled->isSelected();
        // The flag is written straight into the record, so the manager has to be told to apply it.
        audio_->updateEnabled();
      }
      return;
    }
    if (row.volume && event.source == vell::wul::eventSourceOf(row.volume) &&
        event.changed == vell::wul::SliderBase::kValueEvent) {
      audio_->setClassVolume(row.audioClass, row.volume->getValue() * 100);
      return;
    }
  }
}

void AudioConfigPanel::onAction(const vell::core::ActionEvent& event) {
  if (!audio_) return;
  Row* row = rowOfClass(event.values[1]);
  if (!row) return;
  vell::wul::Slider* s = row->volume;
  switch (event.values[0]) {
    case kTest:
      if (row->testResource == -1) return;
      // Removing the sound first lets a second press start the sample again under the same number.
      audio_->deleteSound(row->testSoundId);
      // The class's other sounds fall silent, so the sample is heard alone.
      audio_->setFollowClassEnabled(row->audioClass, false);
      audio_->createSound(row->testSoundId, row->audioClass, row->testResource, row->testVolume, 0, 0);
      audio_->playSound(row->testSoundId, true, true);
      return;
    case kDown:
      // Only the slider moves here; its change event carries the new value to the manager. From
      // 50, one press gives 46, as the block increment is 4.
      s->setValue(s->getValue() - s->getBlockIncrement(), true);
      return;
    case kUp:
      s->setValue(s->getValue() + s->getBlockIncrement(), true);
      return;
    case kMin:
      s->setValue(s->getMinimum(), true);
      return;
    case kMax:
      s->setValue(s->getMaximum(), true);
      return;
    default:
      return;
  }
}

// Puts back the state kept by init(), whatever was changed since, resets included. The controls
// still show the old values afterwards, so a caller that keeps the panel open has to call
// refresh().
void AudioConfigPanel::revert() {
  if (!audio_) return;
  for (const Row& row : rows_) {
    if (AudioManager::AudioClass* record = validClass(row.audioClass) ? audio_->audioClass(row.audioClass) : nullptr) {
      record->enabled = row.enabledAtBuild;
      audio_->updateEnabled();
    }
    audio_->setClassVolume(row.audioClass, row.volumeAtBuild);
  }
}

void AudioConfigPanel::resetToDefaults() {
  if (!audio_) return;
  for (const Row& row : rows_) {
    // Full volume stands in where the class has no record to supply a default.
    std::int32_t volume = AudioManager::kFullVolume;
    if (AudioManager::AudioClass* record = validClass(row.audioClass) ? audio_->audioClass(row.audioClass) : nullptr) {
      record->enabled = record->defaultEnabled;
      audio_->updateEnabled();
      volume = record->defaultVolume;
    }
    audio_->setClassVolume(row.audioClass, volume);
  }
}

void AudioConfigPanel::refresh() {
  for (const Row& row : rows_) {
    if (row.enabled) {
      const bool on = ownEnabled(row.audioClass);
      // Setting the switch only when it differs avoids needless change events, which would write
      // the same state back.
      if (row.enabled->isSelected() != on) row.enabled->setSelected(on);
    }
    if (row.volume) row.volume->setValue(ownVolume(row.audioClass) / 100, true);
  }
}

// Draws the lines joining each name cell to its parent, in one pass that relies on the rows being
// in tree order. For a cell with left 10 and bottom 40 the anchor for its children is (17, 43). A
// child with left 30, top 50 and bottom 70 has its middle at 60, so it gets a vertical line at x
// 17 from 43 to 60 and a horizontal one from 18 to 28.
void AudioConfigPanel::paint(vell::imagecompo::Canvas& canvas) {
  UIComponentWithBG::paint(canvas);
  vell::image::Image* image = canvas.getImage().get();
  if (!image || (treeLineColor_ >> 24) == 0) return;
  struct Anchor {
    std::int32_t x = 0, y = 0;
  };
  Anchor anchors[kLevels];
  for (const Row& row : rows_) {
    if (!row.nameCell) continue;
    const vell::Rect r = row.nameCell->getRect();
    const vell::wul::Insets in = row.nameCell->getContentInsets(row.nameCell->getContainerSize());
    vell::Point topLeft{r.x + in.left, r.y + in.top};
    vell::Point bottomRight{r.x + r.width - in.right, r.y + r.height - in.bottom};
    // The corners are brought into this panel's coordinates, since a nested cell sits inside other
    // panels. A cell that cannot be converted is left out and sets no anchor.
    if (!convertPointFrom(row.nameCell, topLeft) || !convertPointFrom(row.nameCell, bottomRight)) continue;
    const std::int32_t left = topLeft.x, top = topLeft.y, bottom = bottomRight.y;
    const std::int32_t m = (top + bottom) / 2;
    const std::int32_t level = std::clamp(row.level, 0, kMaxLevel);
    if (level > 0) {
      Anchor& a = anchors[level];
      image->drawLine(a.x, a.y, a.x, m, treeLineColor_);
      image->drawLine(a.x + 1, m, left - 2, m, treeLineColor_);
      // The next sibling continues the vertical line from this row's middle instead of drawing it
      // again from the parent.
      a.y = m;
    }
    // Overwriting the deeper anchor starts a fresh line for this row's children, so they do not
    // join those of an earlier branch.
    anchors[level + 1] = Anchor{left + 7, bottom + 3};
  }
}

}  // namespace kiv
