/*
 * Turns a text file of fault directives into five sets in Load; the const queries then answer by
 * set lookup, so a loaded plan gives the same answer however often it is asked. The three
 * operation sets treat an entry with an empty path as matching any path, while the two indexed
 * sets need the exact pair of number and path.
 */
#include "FaultPlan.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace portable_registry_sim {

namespace {

// Splits "<word> <rest>" at the first blank; rest may be empty.
void SplitWord(const std::string& text, std::string& word, std::string& rest) {
  const size_t blank = text.find(' ');
  word = text.substr(0, blank);
  rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

// Accepts plain decimal digits. strtoull alone would skip leading blanks and take a sign, so the
// first character is checked beforehand: "7" gives 7, while "7x", "-1" and a number that overflows
// are refused.
bool ParseIndex(const std::string& text, uint64_t& index) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  index = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

}  // namespace

FaultPlan FaultPlan::Load(const std::string& file) {
  FaultPlan plan;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string directive, rest, first, path;
    SplitWord(line, directive, rest);
    // Cutting at the first blank keeps later ones in the path: "fail openKey /a b" gives first
    // "openKey" and path "/a b".
    SplitWord(rest, first, path);
    uint64_t index = 0;
    if (directive == "fail" && !first.empty()) {
      plan.failures_.emplace(first, path);
    } else if (directive == "throw" && !first.empty()) {
      plan.throws_.emplace(first, path);
    } else if (directive == "thrownull" && !first.empty()) {
      plan.nullWhatThrows_.emplace(first, path);
    } else if (directive == "nokey" && ParseIndex(first, index) && !path.empty()) {
      plan.withoutKey_.emplace(index, path);
    } else if (directive == "failstring" && ParseIndex(first, index) && !path.empty()) {
      plan.failedStrings_.emplace(index, path);
    }
  }
  return plan;
}

bool FaultPlan::Fails(const std::string& operation, const std::string& path) const {
  return failures_.count({operation, std::string()}) != 0 ||
         failures_.count({operation, path}) != 0;
}

bool FaultPlan::Throws(const std::string& operation, const std::string& path,
                       bool& nullWhat) const {
  const auto listed = [&](const std::set<std::pair<std::string, std::string>>& set) {
    return set.count({operation, std::string()}) != 0 || set.count({operation, path}) != 0;
  };
  // Written on every call, also when the answer is false. An entry here wins over one in throws_
  // for the same operation.
  nullWhat = listed(nullWhatThrows_);
  return nullWhat || listed(throws_);
}

bool FaultPlan::AnswersWithoutKey(const std::string& keyPath, uint64_t index) const {
  return withoutKey_.count({index, keyPath}) != 0;
}

bool FaultPlan::FailsString(const std::string& valuePath, uint64_t index) const {
  return failedStrings_.count({index, valuePath}) != 0;
}

}  // namespace portable_registry_sim
