// The failures a registry's ".faults" file asks for (see PortableRegistrySim.h for the format).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace portable_registry_sim {

class FaultPlan {
 public:
  FaultPlan() = default;
  // Reads the file; a missing file is an empty plan. Malformed lines are ignored.
  static FaultPlan Load(const std::string& file);

  // Whether the operation fails at the path.
  bool Fails(const std::string& operation, const std::string& path) const;
  // Whether the answer number `index` of an enumeration of the key comes without a key.
  bool AnswersWithoutKey(const std::string& keyPath, uint64_t index) const;
  // Whether the operation throws at the path, and whether what() of that exception is null.
  bool Throws(const std::string& operation, const std::string& path, bool& nullWhat) const;
  // Whether string number `index` of the value at the path fails.
  bool FailsString(const std::string& valuePath, uint64_t index) const;

 private:
  std::set<std::pair<std::string, std::string>> failures_;  // operation, path ("" = any)
  std::set<std::pair<std::string, std::string>> throws_;          // as failures_
  std::set<std::pair<std::string, std::string>> nullWhatThrows_;  // as failures_
  std::set<std::pair<uint64_t, std::string>> withoutKey_;
  std::set<std::pair<uint64_t, std::string>> failedStrings_;
};

}  // namespace portable_registry_sim
