// Writes the seed corpus of the settings store reader's fuzz target: files made by the store's
// own writer with every value type and escape, and a few damaged ones.
#include <string>
#include <vector>

#include "framework/io/settings_store.h"
#include "fuzz/seed_files.h"

using vell::util::StoredValue;

namespace {

StoredValue dword(std::u16string name, std::uint32_t v) {
  StoredValue s;
  s.name = std::move(name);
  s.type = StoredValue::Type::Dword;
  s.dword = v;
  return s;
}

StoredValue text(std::u16string name, std::u16string t) {
  StoredValue s;
  s.name = std::move(name);
  s.type = StoredValue::Type::String;
  s.text = std::move(t);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles put(argv[1], ".values");
  using vell::util::settingsstore::format;
  put(format({}));
  put(format({dword(u"WindowX", 0), dword(u"WindowY", 4294967295u), text(u"Name", u"plain")}));
  const std::u16string lone(1, u'\xD800');
  put(format({text(u"a=b\\c", u"line\nbreak\ttab\x1B[2J\\"), text(u"\u30BB\u30FC\u30D6" + lone, u"\U0001F600" + lone),
              text(u"", u""), dword(u"\x7F", 7)}));
  // A line of a later type is kept as read.
  std::string later = format({dword(u"Kept", 1)});
  later.insert(later.find("end\n"), "qword Big=18446744073709551615\nbinary Blob=00FF\n");
  put(later);
  put(format({dword(u"Same", 1), dword(u"SAME", 2)}));
  const std::string whole = format({dword(u"Cut", 12345), text(u"T", u"text")});
  put(whole.substr(0, whole.size() - 3));                   // cut before "end"
  put(std::string("vell-registry 2\r\ndword X=1\r\nend\r\n"));  // a later version, CRLF lines
  put(std::string("vell-registry 1\ndword X=4294967296\nend\n"));
  put(std::string("vell-registry 1\nsz X=\\q\nend\n"));
  put(std::string("vell-registry 1\nend\ndword After=1\n"));
  put(std::string("not a store\n"));
  return 0;
}
