/*
 * Checks how settings values go to disk and come back, and what happens when a key, a name or a
 * file is wrong. Most tests write through one `Section`, then look at the raw `.values` text or
 * read through another `Section` opened without creating. Other tests put a hand-written file in
 * place first, so that reading is tried on text the store did not just write. The fixture supplies
 * the temporary root, with the user's store below `config` and the machine's below `machine`, and
 * collects the warnings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "framework/io/settings.h"
#include "framework/io/settings_store.h"
#include "tests/support/settings_env.h"

namespace vell::util {
namespace {

using io::testing::SettingsEnvironment;

// Opens the engine's key the way its section classes do.
class Section : public AppSettings {
 public:
  Section(std::u16string_view m, std::u16string_view a, bool create, std::u16string_view sub = u"",
          SettingsRoot root = HKEY_CURRENT_USER)
      : AppSettings(m, a) {
    // A failed open does not throw here: the result is kept in `opened`, and tests must check it
    // before relying on the key. With `create` false a missing key stays missing.
    opened = create ? impl().createKey(root, sub) : impl().openKey(root, sub);
  }
  bool reopen() { return impl().openKey(HKEY_CURRENT_USER, u""); }
  bool opened;
};

class SettingsTest : public SettingsEnvironment {};

TEST_F(SettingsTest, ValuesPersistInTheDocumentedFormat) {
  {
    // The inner block ends the writer's life before the file is examined and a reader opens the
    // same key.
    Section w(u"Maker", u"Game", true);
    ASSERT_TRUE(w.opened);
    w.writeInt("MainWindowPosX", -5);
    w.writeBool("MainWindowMaximized", true);
    w.writeString("Name", u"a\\b=c\nd \u3042\U0001F600");
    w.writeInt("MainWindowPosX", 640);  // replaced in place
    EXPECT_FALSE(w.hasError());
  }
  // MainWindowPosX keeps its first place although it was written again last, and -5 is gone. In
  // Name the backslash is doubled, the = stays as it is, and the newline becomes \x0A. That escape
  // takes exactly two hex digits, because the d after it belongs to the text. Other characters are
  // stored as UTF-8.
  EXPECT_EQ(root.readFile("config/vell-registry/SOFTWARE/Maker/Game/.values"),
            "vell-registry 1\n"
            "dword MainWindowPosX=640\n"
            "dword MainWindowMaximized=1\n"
            "sz Name=a\\\\b=c\\x0Ad \xE3\x81\x82\xF0\x9F\x98\x80\n"
            "end\n");
  Section r(u"Maker", u"Game", false);
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.hasValue("mainwindowposx"));  // names ignore ASCII case, as in the registry
  EXPECT_EQ(r.readInt("MainWindowPosX", 0), 640);
  EXPECT_TRUE(r.readBool("MainWindowMaximized"));
  EXPECT_EQ(r.readString("Name", u""), u"a\\b=c\nd \u3042\U0001F600");
  EXPECT_FALSE(r.hasError());
  EXPECT_EQ(warnings(), "");
  // The mask drops bits such as set-group-ID, which a parent folder may pass on, so only the
  // access bits are compared: all for the owner, none for others.
  EXPECT_EQ(std::filesystem::status(root.path() / "config/vell-registry/SOFTWARE/Maker").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(SettingsTest, ReadsThatCannotGiveTheValueAnswerTheDefaultAndSetError) {
  {
    Section w(u"Maker", u"Game", true);
    w.writeInt("Number", 7);
    w.writeString("Text", u"seven");
    w.writeString("Longest", std::u16string(4095, u'x'));  // 8,192 bytes with its terminator
    // One character more makes 4,096 * 2 + 2 = 8,194 bytes, just over what readString accepts.
    w.writeString("TooLong", std::u16string(4096, u'x'));
    // The length is given because a string built from the bare literal would end at the NUL and
    // lose "cd".
    w.writeString("WithNul", std::u16string(u"ab\0cd", 5));
    w.writeInt("Zero", 0);
  }
  struct Read {
    const char* what;
    std::function<bool(Section&)> check;  // true when the answer is right
    // What hasError must say after this one read. A stored 0, or text cut at its NUL, is a good
    // answer and no error, and asking hasValue for a missing name is none either.
    bool error;
  };
  const Read reads[] = {
      {"int of a DWORD", [](Section& s) { return s.readInt("Number", -1) == 7; }, false},
      {"int of a string", [](Section& s) { return s.readInt("Text", -1) == -1; }, true},
      {"int of nothing", [](Section& s) { return s.readInt("Missing", -1) == -1; }, true},
      {"string of a DWORD", [](Section& s) { return s.readString("Number", u"d") == u"d"; }, true},
      {"string of 8,192 bytes", [](Section& s) { return s.readString("Longest", u"d").size() == 4095; }, false},
      {"string over 8,192 bytes", [](Section& s) { return s.readString("TooLong", u"d") == u"d"; }, true},
      {"string up to its NUL", [](Section& s) { return s.readString("WithNul", u"d") == u"ab"; }, false},
      {"bool of nothing", [](Section& s) { return !s.readBool("Missing"); }, true},
      {"bool of a string", [](Section& s) { return !s.readBool("Text"); }, true},
      {"bool of 0", [](Section& s) { return !s.readBool("Zero"); }, false},
      {"bool of 7", [](Section& s) { return s.readBool("Number"); }, false},
      {"hasValue of nothing", [](Section& s) { return !s.hasValue("Missing"); }, false},
  };
  for (const auto& read : reads) {
    // A new Section for each row, so that an error set by one read cannot be taken for the result
    // of the next.
    Section r(u"Maker", u"Game", false);
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(read.check(r)) << read.what;
    EXPECT_EQ(r.hasError(), read.error) << read.what;
  }
}

TEST_F(SettingsTest, WithoutAKeyNothingIsWrittenAndEveryUseSetsError) {
  Section missing(u"Maker", u"Game", false);
  EXPECT_FALSE(missing.opened);  // openKey never creates
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config"));
  // hasValue answers false without setting the error, so this has to come before the write below,
  // which does set it.
  EXPECT_FALSE(missing.hasValue("X"));
  EXPECT_FALSE(missing.hasError());
  missing.writeInt("X", 1);
  EXPECT_TRUE(missing.hasError());
  // The failed write must not have made the key, or even the store's folder, on the way.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config"));
  EXPECT_EQ(missing.readInt("X", 3), 3);
  EXPECT_FALSE(missing.readBool("X"));

  EXPECT_FALSE(Section(u"", u"Game", true).opened);
  EXPECT_FALSE(Section(u"Maker", u"", true).opened);
  EXPECT_FALSE(AppSettings(nullptr, u"Game").isOpen());

  Section once(u"Maker", u"Game", true);
  EXPECT_TRUE(once.opened);
  EXPECT_FALSE(once.reopen());  // one key at a time
}

TEST_F(SettingsTest, SubkeysAreFoldersBelowTheirKey) {
  {
    // The backslash separates levels, so this one call makes both Cat and keybindings below Game.
    Section w(u"Maker", u"Game", true, u"Cat\\keybindings");
    ASSERT_TRUE(w.opened);
    w.writeString("bind0", u"Basic.Enter:Return");
  }
  EXPECT_TRUE(std::filesystem::exists(storeFile("SOFTWARE/Maker/Game/Cat/keybindings")));
  EXPECT_TRUE(Section(u"Maker", u"Game", false).opened);  // its parents exist as keys too
  EXPECT_TRUE(Section(u"Maker", u"Game", false, u"Cat").opened);
  EXPECT_FALSE(Section(u"Maker", u"Game", false, u"Other").opened);
  // Where the file system tells upper and lower case apart, the store itself has to match these
  // names to the folders made above.
  Section r(u"MAKER", u"game", false, u"cat\\KEYBINDINGS");  // key names ignore case too
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.readString("bind0", u""), u"Basic.Enter:Return");
}

TEST_F(SettingsTest, ClearingAndDeletingKeysLeaveOtherKeys) {
  {
    Section game(u"Maker", u"Game", true);
    game.writeInt("Width", 640);
    Section bindings(u"Maker", u"Game", true, u"keybindings");
    bindings.writeInt("bind0", 1);
    Section sibling(u"Maker", u"Game", true, u"Sequel");
    sibling.writeInt("Width", 800);
  }
  // SettingsKey takes the whole path, including the SOFTWARE level that Section's names are placed
  // under.
  auto key = SettingsKey::open(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Game", false);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->clearValues());
  EXPECT_TRUE(key->values().empty());
  // A separate Section sees the cleared state too, so clearValues changed the stored key and not
  // just this object's values.
  EXPECT_FALSE(Section(u"Maker", u"Game", false).hasValue("Width"));
  // A key with subkeys is never deleted; a leaf key goes with its files.
  EXPECT_FALSE(SettingsKey::deleteKey(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Game"));
  EXPECT_TRUE(SettingsKey::deleteKey(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Game\\keybindings"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config/vell-registry/SOFTWARE/Maker/Game/keybindings"));
  // Deleting a key that is not there counts as success, so a caller may repeat the call.
  EXPECT_TRUE(SettingsKey::deleteKey(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Game\\keybindings"));  // gone already
  EXPECT_EQ(Section(u"Maker", u"Game", false, u"Sequel").readInt("Width", 0), 800);
  // Since a missing key counts as deleted under the user's root, false here means that the
  // machine's root is refused.
  EXPECT_FALSE(SettingsKey::deleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Game\\Sequel"));
}

TEST_F(SettingsTest, TheMachineStoreIsReadOnly) {
  // The file is put there directly, because the next lines show that a key under this root cannot
  // be created through the classes.
  root.writeFile("machine/vell-registry/SOFTWARE/Maker/Game/.values",
                 "vell-registry 1\ndword UserDataDirType=3\nend\n");
  // Asking to create fails even though the key already exists; only opening it without `create`
  // works.
  EXPECT_FALSE(Section(u"Maker", u"Game", true, u"", HKEY_LOCAL_MACHINE).opened);
  Section m(u"Maker", u"Game", false, u"", HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(m.opened);
  EXPECT_EQ(m.readInt("UserDataDirType", 0), 3);
  m.writeInt("UserDataDirType", 1);
  EXPECT_TRUE(m.hasError());
  EXPECT_EQ(root.readFile("machine/vell-registry/SOFTWARE/Maker/Game/.values"),
            "vell-registry 1\ndword UserDataDirType=3\nend\n");
  EXPECT_FALSE(Section(u"Maker", u"Game", false).opened);  // the user's store is another place
}

TEST_F(SettingsTest, NoNameLeavesTheStoreFolder) {
  // Each name is tried as the first level, with ".." or "Game" as the second and a subkey that
  // starts with "..". "%2E%2E" looks like an escaped name already and must be taken as plain text.
  const std::u16string names[] = {u"..", u".", u"a/b", u"a\\b", u"..\\..\\..\\x", u"../../x", u"c:d",
                                  std::u16string(u"nul\0x", 5), u"%2E%2E", u".hidden"};
  for (const auto& m : names) {
    for (const auto& a : {std::u16string(u".."), std::u16string(u"Game")}) {
      Section w(m, a, true, u"..\\sub");
      ASSERT_TRUE(w.opened);
      w.writeInt("V", 1);
      EXPECT_FALSE(w.hasError());
      Section r(m, a, false, u"..\\sub");
      EXPECT_EQ(r.readInt("V", 0), 1);
    }
  }
  // Every file the store made is below its own folder, and none of its key folders is a
  // store file's name.
  const auto store = root.path() / "config" / "vell-registry";
  // The walk starts at the temporary root and not at the store, so that an entry made beside the
  // store is found as well.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
    const std::string p = e.path().string();
    if (e.is_directory() && (e.path() == root.path() / "config" || e.path() == root.path() / "home")) continue;
    // rfind with position 0 only matches at the start, so this asks whether the path begins with
    // the store's path.
    EXPECT_EQ(p.rfind(store.string(), 0), 0u) << p;
    // Only folders are checked, since the store's own files, such as .values, do begin with a dot.
    if (e.is_directory()) {
      EXPECT_NE(e.path().filename().string()[0], '.') << p;
    }
  }
  // Escaping the first dot is enough: the result is no longer the parent folder and cannot look
  // like a store file. The percent sign is escaped too, so a name containing "%2E" stays distinct
  // from an escaped dot.
  EXPECT_EQ(settingsstore::escapeKeyComponent(u".."), u"%2E.");
  EXPECT_EQ(settingsstore::escapeKeyComponent(u"a/b:c%"), u"a%2Fb%3Ac%25");
  // A lone surrogate has no UTF-8 form, so it is spelled out as %uD800, while the ordinary
  // character before it stays.
  EXPECT_EQ(settingsstore::escapeKeyComponent(u"\u30B2\xD800"), u"\u30B2%uD800");
}

struct DamageCase {
  const char* what;
  std::string file;
  // In the cases below this value must be the number 1, which is what the test compares with.
  const char* presentName;  // a value the reader must still see (or null)
  const char* absentName;   // a value it must not see (or null)
  bool reported;
};

class SettingsDamage : public SettingsEnvironment, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SettingsDamage, IsReadAsFarAsValidReportedAndReplacedWholeByTheNextWrite) {
  const DamageCase& c = GetParam();
  root.writeFile("config/vell-registry/SOFTWARE/Maker/Game/.values", c.file);
  {
    Section r(u"Maker", u"Game", false);
    // Even a file with no valid line counts as an existing key, so opening succeeds and only the
    // values are missing.
    ASSERT_TRUE(r.opened);
    if (c.presentName) {
      EXPECT_EQ(r.readInt(c.presentName, -1), 1) << c.what;
    }
    if (c.absentName) {
      EXPECT_FALSE(r.hasValue(c.absentName)) << c.what;
    }
  }
  // Compared with `reported` both ways: a missing warning fails the test, and so does one for a
  // sound file.
  EXPECT_EQ(warnings().find("SOFTWARE/Maker/Game/.values\" is damaged at line ") != std::string::npos, c.reported)
      << c.what << ": " << warnings();
  {
    Section w(u"Maker", u"Game", true);
    w.writeInt("Fresh", 1);
    EXPECT_FALSE(w.hasError());
  }
  const auto parsed = settingsstore::parse(root.readFile("config/vell-registry/SOFTWARE/Maker/Game/.values"));
  EXPECT_FALSE(parsed.damaged) << c.what;
  Section again(u"Maker", u"Game", false);
  EXPECT_EQ(again.readInt("Fresh", 0), 1);
  // The values read before the damage must survive the rewrite, not just the new one.
  if (c.presentName) {
    EXPECT_EQ(again.readInt(c.presentName, -1), 1) << c.what;
  }
}

// Reading stops at the first bad line, so C is lost after a bad B although its own line is valid.
// "B=12" without a line end may be part of a longer number and is dropped. 4294967296 is 2^32, one
// more than a DWORD holds. C0 80 is an overlong NUL, which UTF-8 forbids. One carriage return
// before the newline is accepted; with two, the first stays in the value as a raw control
// character. In the last case A and a are one name, so 1 replaces 5.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsDamage,
    ::testing::Values(
        DamageCase{"sound", "vell-registry 1\ndword A=1\nend\n", "A", nullptr, false},
        DamageCase{"not a store file", "hello world", nullptr, "A", true},
        DamageCase{"empty", "", nullptr, "A", true},
        DamageCase{"binary", std::string("\0\xFF\x01vell", 7), nullptr, "A", true},
        DamageCase{"newer version", "vell-registry 7\ndword A=1\nend\n", "A", nullptr, false},
        DamageCase{"cut inside a line", "vell-registry 1\ndword A=1\ndword B=12", "A", "B", true},
        DamageCase{"cut between lines", "vell-registry 1\ndword A=1\n", "A", nullptr, true},
        DamageCase{"bad escape", "vell-registry 1\ndword A=1\nsz B\\q=x\ndword C=1\nend\n", "A", "C", true},
        DamageCase{"bad UTF-8", "vell-registry 1\ndword A=1\nsz B=\xC0\x80\ndword C=1\nend\n", "A", "C", true},
        DamageCase{"raw control", "vell-registry 1\ndword A=1\nsz B=\x01\nend\n", "A", "B", true},
        DamageCase{"DWORD out of range", "vell-registry 1\ndword A=1\ndword B=4294967296\nend\n", "A", "B", true},
        DamageCase{"no type", "vell-registry 1\ndword A=1\nB=1\nend\n", "A", "B", true},
        DamageCase{"text after the end", "vell-registry 1\ndword A=1\nend\ngarbage\n", "A", nullptr, true},
        DamageCase{"Windows line ends", "vell-registry 1\r\ndword A=1\r\nend\r\n", "A", nullptr, false},
        DamageCase{"kept line ending in a carriage return", "vell-registry 2\ndword A=1\nqword B=1\r\r\nend\n", "A",
                   "B", true},
        DamageCase{"later line wins", "vell-registry 1\ndword A=5\ndword a=1\nend\n", "A", nullptr, false}));

TEST_F(SettingsTest, ValuesOfUnknownTypesAreKeptAndWrittenBack) {
  root.writeFile("config/vell-registry/SOFTWARE/Maker/Game/.values",
                 "vell-registry 2\nqword Big=123456789012\ndword A=1\nend\n");
  Section w(u"Maker", u"Game", true);
  EXPECT_TRUE(w.hasValue("Big"));
  EXPECT_EQ(w.readInt("Big", -1), -1);
  EXPECT_TRUE(w.hasError());
  w.writeInt("B", 2);
  // Checked while `w` is still open, so the write reaches the file at once, and the earlier read
  // error does not hold it back. The qword line returns unchanged and in its place, under the
  // header of version 1.
  EXPECT_EQ(root.readFile("config/vell-registry/SOFTWARE/Maker/Game/.values"),
            "vell-registry 1\nqword Big=123456789012\ndword A=1\ndword B=2\nend\n");
}

TEST_F(SettingsTest, EveryNameAndTextRoundTrips) {
  const std::string names[] = {"plain", "with space", "eq=ual", "back\\slash", "tab\tnl\n", "", "\x81\x40"};
  // The third text is the four characters \x41 and must not come back as "A". The fifth has its
  // surrogates in the wrong order, so they form no pair.
  const std::u16string texts[] = {u"", u"=", u"\\x41", std::u16string(u"\0", 1), u"\xDC00\xD800", u"\r\n\x7F"};
  {
    Section w(u"Maker", u"Game", true);
    // There are seven names and six texts, so the last name takes the first text again: 6 % 6 = 0.
    for (std::size_t i = 0; i < std::size(names); ++i) w.writeString(names[i], texts[i % std::size(texts)]);
    EXPECT_FALSE(w.hasError());
  }
  Section r(u"Maker", u"Game", false);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::u16string& t = texts[i % std::size(texts)];
    // readString ends at the first NUL, so the text that is a single NUL comes back empty. For the
    // others find gives npos and substr keeps the whole text. The default differs from every text,
    // so a lost value cannot pass as an empty one.
    EXPECT_EQ(r.readString(names[i], u"default"), t.substr(0, t.find(u'\0'))) << names[i];
  }
  EXPECT_FALSE(settingsstore::parse(root.readFile("config/vell-registry/SOFTWARE/Maker/Game/.values")).damaged);
}

}  // namespace
}  // namespace vell::util
