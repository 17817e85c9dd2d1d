// InstallationExtendedDataManager::LoadDatabase on arbitrary bytes: the result is 0 or 0x80004005,
// a refused document leaves the output as it was, and the manager itself is unchanged by it (a later
// load of a known document gives exactly that document's table).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "migration/DatabaseText.h"
#include "migration/InstallationExtendedDataManager.h"

namespace {

using vq::migration::FormatDatabase;
using vq::migration::InstallationExtendedDataManager;
using vq::migration::InstalledFileTable;

const char kKnown[] =
    "<?xml version=\"1.0\"?>\n<INSTALLATIONEXTENDED>\n\t<SOFTPKG NAME=\"known\">\n"
    "\t\t<CODEBASE FILENAME=\"k.tgz\">\n\t\t\t<FILEPATH>/k</FILEPATH>\n\t\t</CODEBASE>\n"
    "\t</SOFTPKG>\n</INSTALLATIONEXTENDED>\n";

struct Files {
  Files() {
    char pattern[] = "/tmp/vqmig-fuzz-XXXXXX";
    directory = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    input = directory + "/input.xml";
    known = directory + "/known.xml";
    Write(known, kKnown, sizeof kKnown - 1);
  }
  ~Files() {
    unlink(input.c_str());
    unlink(known.c_str());
    rmdir(directory.c_str());
  }
  static void Write(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
  }
  std::string directory, input, known;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Files files;
  Files::Write(files.input, data, size);
  const vq::zel::WideString input(files.input.c_str());
  const vq::zel::WideString known(files.known.c_str());

  InstallationExtendedDataManager manager;
  InstalledFileTable output;
  output[L"before"][L"b.tgz"];
  const std::string before = FormatDatabase(output);
  const int32_t status = manager.LoadDatabase(input, output);
  if (status != 0 && status != static_cast<int32_t>(0x80004005u)) std::abort();
  if (status == 0) {
    FormatDatabase(output);  // what was read can be written again
    return 0;
  }
  if (FormatDatabase(output) != before) std::abort();
  InstalledFileTable after;
  if (manager.LoadDatabase(known, after) != 0 || FormatDatabase(after) != kKnown) std::abort();
  return 0;
}
