// Reading a usage-report line back in tests: its entries with their feature texts, and the cases of
// one long feature text among short ones that both links' tests report.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nettest {

struct UsageLineEntry {
  std::string name;  // letters, instance and ":context"
  std::string text;  // the feature text, empty for none
};

// The entries of a line after its "V1"; false when the line is not made of whole entries (texts
// are read up to the first ')').
inline bool SplitUsageLine(const std::string& line, std::vector<UsageLineEntry>& entries) {
  entries.clear();
  if (line.compare(0, 2, "V1") != 0) return false;
  size_t i = 2;
  auto digits = [&] {
    const size_t start = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    return i > start;
  };
  while (i < line.size()) {
    const size_t start = i;
    if (line[i] == '>') ++i;
    if (i >= line.size() || !(std::isalpha(static_cast<unsigned char>(line[i])) || line[i] == '#'))
      return false;
    ++i;
    if (!digits()) return false;
    if (i < line.size() && line[i] == ':') {
      ++i;
      if (!digits()) return false;
    }
    UsageLineEntry entry{line.substr(start, i - start), std::string()};
    if (i < line.size() && line[i] == '(') {
      const size_t close = line.find(')', i);
      if (close == std::string::npos || close == i + 1) return false;
      entry.text = line.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// Reports for keys 0..count-1 (resource n % 104, instance n / 104, context 0), made in that order:
// the one at longAt with a text of longLength 'f' bytes, every other with the text "s".
struct LongTextCase {
  const char* name;
  size_t count;
  size_t longAt;
  size_t longLength;
};

inline const std::vector<LongTextCase>& LongTextCases() {
  static const std::vector<LongTextCase> cases = {
      {"MiBTextFirstOf1100", 1100, 0, size_t{1} << 20},
      {"MiBTextLastOf1100", 1100, 1099, size_t{1} << 20},
      {"MiBTextAmid40", 40, 17, size_t{1} << 20},
      {"Single70000ByteText", 1, 0, 70000},
  };
  return cases;
}

// The line of such reports keeps every entry in key order and every short text whole; the long
// text is cut to the room that is left, and the line fills it (within a few bytes) without
// exceeding maxLine.
inline ::testing::AssertionResult KeepsEveryEntry(const std::string& line, const LongTextCase& c,
                                                  size_t maxLine) {
  if (line.size() > maxLine) return ::testing::AssertionFailure() << "line of " << line.size();
  std::vector<UsageLineEntry> entries;
  if (!SplitUsageLine(line, entries)) return ::testing::AssertionFailure() << "not whole entries";
  if (entries.size() != c.count) {
    return ::testing::AssertionFailure() << entries.size() << " entries of " << c.count;
  }
  size_t shortTexts = 0;
  for (size_t n = 0; n < c.count; ++n) {
    if (n == c.longAt) continue;
    if (entries[n].text == "s") ++shortTexts;
  }
  if (shortTexts != c.count - 1) {
    return ::testing::AssertionFailure() << shortTexts << " short texts of " << c.count - 1;
  }
  const std::string& longText = entries[c.longAt].text;
  if (longText.empty() || longText.find_first_not_of('f') != std::string::npos) {
    return ::testing::AssertionFailure() << "long text of " << longText.size() << " bytes";
  }
  if (line.size() + 16 < maxLine) return ::testing::AssertionFailure() << "room left unused";
  return ::testing::AssertionSuccess();
}

}  // namespace nettest
