// TXT records read with Debian's dns_sd TXT functions, and the version rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/zdp/DiscoveryStatus.h"
#include "discovery/zdp/TxtRecord.h"

namespace zdp {
namespace {

// Each item goes behind one length byte, so "ok=1" becomes the byte 4 and four characters. An item
// may have at most 255 bytes; 256 would wrap to a length of 0. An empty list gives a single zero
// byte, the form of a TXT record without items.
std::string Record(const std::vector<std::string>& items) {
  if (items.empty()) return std::string(1, '\0');
  std::string out;
  for (const std::string& item : items) {
    out.push_back(static_cast<char>(item.size()));
    out += item;
  }
  return out;
}

TxtValueMap Read(const std::vector<std::string>& items) {
  std::string bytes = Record(items);
  TxtValueMap map;
  // Seeded so that a test can tell a map that was replaced from one that was merged into.
  map[NarrowString("stale")] = WideString(u"x");
  ReadTxtRecord(static_cast<uint16_t>(bytes.size()), bytes.data(), map);
  return map;
}

// The marker keeps an absent key apart from a key whose value is empty.
std::u16string Value(const TxtValueMap& map, const char* key) {
  auto it = map.find(NarrowString(key));
  if (it == map.end()) return u"<missing>";
  return std::u16string(it->second.Data(), it->second.Length());
}

TEST(ReadTxtRecord, DecodesUtf8ValuesAndDropsWhatThisBuildCannotDecode) {
  // The literal is split before "e" because a \x escape takes in all hex digits that follow it. In
  // "Broken", C3 opens a two-byte sequence that "(" cannot continue.
  TxtValueMap map = Read({"MAC=00:80:2F:11:22:33", "Status=Gr\xC3\xBC\xC3\x9F" "e", "Flag", "Empty=",
                          "Emoji=\xF0\x9F\x98\x80", "Broken=\xC3(", "Serial=12",
                          "Embedded=ab" + std::string(1, '\0') + "cd"});
  EXPECT_EQ(u"00:80:2F:11:22:33", Value(map, "mac"));  // keys match in any letter case
  EXPECT_EQ(u"Gr\u00FC\u00DFe", Value(map, "Status"));
  EXPECT_EQ(u"", Value(map, "Flag"));  // a key without a value
  EXPECT_EQ(u"", Value(map, "Empty"));
  EXPECT_EQ(u"<missing>", Value(map, "Emoji"));   // beyond the Basic Multilingual Plane
  EXPECT_EQ(u"<missing>", Value(map, "Broken"));  // malformed
  EXPECT_EQ(u"12", Value(map, "Serial"));
  EXPECT_EQ(u"ab", Value(map, "Embedded"));  // up to the first NUL
  EXPECT_EQ(u"<missing>", Value(map, "stale"));  // the map is replaced, not merged
}

TEST(ReadTxtRecord, AKeyOf255BytesFitsTheKeyBuffer) {
  TxtValueMap map = Read({std::string(255, 'k'), "ok=1"});
  EXPECT_EQ(2u, map.size());
}

TEST(ShouldQueryAddresses, QueriesFromVersion51OnAndWithoutAUsableVersion) {
  struct Case {
    const char* version;  // null: no "version" item
    bool query;
  } cases[] = {
      {"5.0", false},  {"4.9", false},  {"5", false},       {"abc", false},      {"", true},
      {".", true},     {"5.1", true},   {"6", true},        {"6.0", true},       {nullptr, true},
      {" 5.1", true},  {"5.1beta", true}, {"4.65537", true}, {"+5.+1", true},    {"-1.0", true},
      {"05.00001", true}, {"99999999999.0", true}, {"4.99999999999", true}, {"..5.1", true},
  };
  for (const Case& c : cases) {
    TxtValueMap map;
    if (c.version != nullptr) map[NarrowString("Version")] = WideString(NarrowString(c.version));
    EXPECT_EQ(c.query, ShouldQueryAddresses(map)) << (c.version ? c.version : "(none)");
  }
}

TEST(MapDiscoveryStatus, MapsDnssdCodes) {
  // -3 is also the result for values that are no dns_sd codes, such as 1 and -1.
  struct Case {
    DNSServiceErrorType code;
    int32_t status;
  } cases[] = {{0, 0},         {-65568, -7}, {-65566, -15}, {-65563, -8},  {-65561, -9}, {-65556, -9},
               {-65555, -13}, {-65548, -11}, {-65544, -14}, {-65543, -12}, {-65540, -6}, {-65539, -5},
               {-65537, -3},  {-65554, -3},  {1, -3},       {-1, -3}};
  for (const Case& c : cases) EXPECT_EQ(c.status, MapDiscoveryStatus(c.code)) << c.code;
}

TEST(CopyHostLabel, TakesTheFirstLabelOfAtMost63Characters) {
  // The buffer is reused without clearing, so a missing terminator would show: "nodots" would be
  // followed by the rest of the longer name before it.
  char label[kHostLabelBytes];
  CopyHostLabel("roborio-1234-frc.local.", label);
  EXPECT_STREQ("roborio-1234-frc", label);
  CopyHostLabel("nodots", label);
  EXPECT_STREQ("nodots", label);
  CopyHostLabel(".local", label);
  EXPECT_STREQ("", label);
  CopyHostLabel(std::string(100, 'h').c_str(), label);
  EXPECT_EQ(std::string(63, 'h'), label);
}

}  // namespace
}  // namespace zdp
