// Fuzzes fctl's command line and the text it takes from it: the whole front end (option parsing,
// the action choice, the values' conversions, help) on arbitrary argument lists, and every argument
// through the on/off reading and the name's UTF-8 to UTF-16 conversion, trimming and cut.
//
// Input: the arguments after "fctl", separated by NUL bytes. The run never reaches a device: sysfs
// is an empty directory made once (so no adapter is ever found), the link system refuses
// every call, the setup program does not exist and sleeps return at once. Inputs are skipped when an
// argument holds a '/' (a firmware path could then name any file, a device node included; bare
// names stay in the working directory, where the open is only a read). A list of an empty tree
// always succeeds, so --count is bounded: a value above kMostRuns is lowered to it, and -1 (until
// the first failure) stays but finds no sysfs, so its first run fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "ActionExecutor.h"
#include "CommandLine.h"
#include "CxxoptsCompat.h"
#include "ServiceRequests.h"
#include "fctl_refusing_link_system.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

// Swallows the tool's printing.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool IsNameWhiteSpace(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\v' || unit == u'\f' || unit == u'\r';
}

// The units back to UTF-8; a lone surrogate half (which a sent name must never hold) aborts.
std::string ToUtf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t code = units[i];
    if (code >= 0xDC00 && code <= 0xDFFF) std::abort();
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) std::abort();
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// A name as it would be sent: at most 32 units, trimmed (the cut to 32 comes after the trimming, so
// only a name shorter than any cut ends in non-white space), no half of a pair, and (read back as
// UTF-8) a piece of the text it came from. Invalid UTF-8 throws range_error only.
void CheckName(const std::string& text) {
  std::u16string units;
  try {
    units = nFctl::NameUnitsToSend(text);
  } catch (const std::range_error&) {
    return;
  }
  if (units.size() > 32) std::abort();
  if (!units.empty() && IsNameWhiteSpace(units.front())) std::abort();
  if (units.size() < 31 && !units.empty() && IsNameWhiteSpace(units.back())) std::abort();
  if (text.find(ToUtf8(units)) == std::string::npos) std::abort();
}

constexpr int32_t kMostRuns = 3;

// Text that --count may read: lowered to kMostRuns when it asks for more runs. True when it asks
// for runs until the first failure. Text the option cannot read stays as it is.
bool BoundCount(std::string& text) {
  int32_t runs = 0;
  try {
    cxxopts::values::parse_value(text, runs);
  } catch (const cxxopts::OptionException&) {
    return false;
  }
  if (runs > kMostRuns) text = std::to_string(kMostRuns);
  return runs == -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NullBuffer sink;
  std::cout.rdbuf(&sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> arguments(1, "fctl");
  std::string current;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\0') {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size == 0) arguments.pop_back();  // no input: no arguments at all
  if (arguments.size() > 32) return 0;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].find('/') != std::string::npos) return 0;
  }

  for (size_t i = 1; i < arguments.size(); ++i) {
    nFctl::ParseOnOff(arguments[i]);
    CheckName(arguments[i]);
  }

  // --count's value is the next argument or the text after '='. Bounding an argument that only
  // looks like one (the value of another option, or one after "--") costs nothing.
  static const std::string kCountEquals = "--count=";
  bool untilFailure = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--count" && i + 1 < arguments.size()) {
      untilFailure |= BoundCount(arguments[i + 1]);
    } else if (arguments[i].compare(0, kCountEquals.size(), kCountEquals) == 0) {
      std::string value = arguments[i].substr(kCountEquals.size());
      untilFailure |= BoundCount(value);
      arguments[i] = kCountEquals + value;
    }
  }

  static FctlRefusingLinkSystem refusing;
  static const vq::zel::testing::TempDir sysfs;  // empty; removed when the process ends
  if (sysfs.Path().empty()) return 0;
  nFctl::DeviceEnvironment env;
  env.sysfsRoot = untilFailure ? sysfs.File("missing") : sysfs.Path();
  env.system = &refusing;
  env.setupProgram = sysfs.File("no-setup-program");
  env.sleep = [](uint32_t) {};

  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  bool helpShown = false;
  int32_t result;
  // As the tool's boundary does: an exception out of the command line is reported, not fatal.
  try {
    result = nFctl::RunCommandLineUpToHelp(static_cast<int>(argv.size()), argv.data(), env, helpShown);
  } catch (const std::exception&) {
    result = -2;
  }
  if (helpShown && result != 0) std::abort();
  return 0;
}
