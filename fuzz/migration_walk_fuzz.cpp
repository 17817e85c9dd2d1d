// The migration run's walk of the uninstall bucket (ReadBucket, ReadPackage, ReadTarball) through the
// stand-in registry, then the database writer and its reader. The input builds a registry tree
// (packages, tarballs, "fileList" values of any type, names and paths of any bytes) and a fault plan
// (failures, answers without a key, unreadable strings, exceptions) in a tmpfs directory.
//
// Checked: the walk ends with null or a message, or lets an injected exception out; it never leaves
// a registry object referenced. Without faults, its table is the tree's (case twins merged, the
// later list under the first name). A table it accepts holds only text the database can hold, is
// saved with status 0 and reads back exactly (but for packages without tarballs, which the reader
// has no record of).
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "PortableRegistry.h"
#include "PortableRegistrySim.h"
#include "migration/BucketWalk.h"
#include "migration/DatabaseText.h"
#include "migration/InstallationExtendedDataManager.h"

namespace {

using namespace vq::migration;
namespace pr = vq::portableRegistry::publicInterface;
using vq::zel::InterfaceRef;
using vq::zel::StatusChain;
using vq::zel::Utf8String;
using vq::zel::WideString;

const char kBucket[] = "/vq/software/uninstall";

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? rmdir(path) : unlink(path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
}

// A tmpfs directory of the process: the registry root, the output directory and TMPDIR.
struct Workspace {
  Workspace() {
    char pattern[] = "/dev/shm/vqmig-walk-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    base = pattern;
    registry = base + "/registry";
    output = base + "/out";
    MakeDirectory(base + "/tmp");
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
  }
  ~Workspace() { nftw(base.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
  void Reset() {
    nftw(registry.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    nftw(output.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    for (const char* dir : {"", "/vq", "/vq/software", "/vq/software/uninstall"}) {
      MakeDirectory(registry + dir);
    }
    MakeDirectory(output);
  }
  std::string base, registry, output;
};

// A key name the store can hold as a directory: no '/' or NUL, not empty, not starting with '.'.
std::string KeyName(FuzzedDataProvider& in) {
  std::string name = in.ConsumeRandomLengthString(12);
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty() || name[0] == '.') name.insert(0, "k");
  return name;
}

struct Tarball {
  std::string name;
  bool hasList = false;
  std::vector<std::string> strings;
};
struct Package {
  std::string name;
  std::vector<Tarball> tarballs;
};

const char* const kOperations[] = {
    "openKey", "value", "name", "beginEnumeration", "endEnumeration", "firstChild",
    "nextChild", "type", "count", "stringAt"};

std::string FaultPlan(FuzzedDataProvider& in, const std::vector<std::string>& keys,
                      const std::vector<std::string>& values) {
  std::string plan;
  const int count = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < count; ++i) {
    const int kind = in.ConsumeIntegralInRange(0, 4);
    const std::string op = kOperations[in.ConsumeIntegralInRange<size_t>(0, 9)];
    const std::vector<std::string>& paths =
        (op == "type" || op == "count" || op == "stringAt" || kind == 2) ? values : keys;
    const std::string path = paths.empty() ? std::string(kBucket)
                                           : paths[in.ConsumeIntegralInRange<size_t>(0, paths.size() - 1)];
    const std::string index = std::to_string(in.ConsumeIntegralInRange(0, 3));
    switch (kind) {
      case 0: plan += "fail " + op + " " + path + "\n"; break;
      case 1: plan += "nokey " + index + " " + path + "\n"; break;
      case 2: plan += "failstring " + index + " " + path + "\n"; break;
      case 3: plan += "throw " + op + " " + path + "\n"; break;
      default: plan += "thrownull " + op + " " + path + "\n"; break;
    }
  }
  return plan;
}

std::string Text(const WideString& wide) {
  const Utf8String utf8(wide);
  return std::string(reinterpret_cast<const char*>(utf8.Data()), utf8.Length());
}

// The table as text with exact names, for comparing two tables.
std::string Dump(const InstalledFileTable& table) {
  std::string out;
  for (const auto& package : table) {
    out += "P" + Text(package.first) + '\0';
    for (const auto& tarball : package.second) {
      out += "T" + Text(tarball.first) + '\0';
      for (const Utf8String* p = tarball.second.Begin(); p != tarball.second.End(); ++p) {
        out += "F" + std::string(reinterpret_cast<const char*>(p->Data()), p->Length()) + '\0';
      }
    }
  }
  return out;
}

// What the walk should read from a tree without faults; false when the walk should fail.
bool ExpectedTableOrThrow(std::vector<Package> packages, InstalledFileTable& table) {
  std::sort(packages.begin(), packages.end(),
            [](const Package& a, const Package& b) { return a.name < b.name; });
  for (Package& package : packages) {
    std::sort(package.tarballs.begin(), package.tarballs.end(),
              [](const Tarball& a, const Tarball& b) { return a.name < b.name; });
    TarballMap tarballs;
    for (const Tarball& tarball : package.tarballs) {
      if (!tarball.hasList) return false;
      FileList files;
      for (const std::string& s : tarball.strings) {
        const WideString path(Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>(s.data()),
                                         static_cast<uint32_t>(s.size())));
        if (!DatabaseHoldsPath(path)) return false;
        files.PushBack(Utf8String(path));
      }
      const WideString name(Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>(tarball.name.data()),
                                       static_cast<uint32_t>(tarball.name.size())));
      if (!DatabaseHoldsName(name)) return false;
      tarballs[name].Swap(files);
    }
    const WideString name(Utf8String(reinterpret_cast<const vq::zel::Utf8Char*>(package.name.data()),
                                     static_cast<uint32_t>(package.name.size())));
    if (!DatabaseHoldsName(name)) return false;
    table[name].swap(tarballs);
  }
  return true;
}

bool ExpectedTable(const std::vector<Package>& packages, InstalledFileTable& table) {
  try {
    return ExpectedTableOrThrow(packages, table);
  } catch (const std::exception&) {
    return false;  // a name or string that is not UTF-8, which the registry cannot read either
  }
}

bool HoldsEverything(const InstalledFileTable& table) {
  for (const auto& package : table) {
    if (!DatabaseHoldsName(package.first)) return false;
    for (const auto& tarball : package.second) {
      if (!DatabaseHoldsName(tarball.first)) return false;
      for (const Utf8String* p = tarball.second.Begin(); p != tarball.second.End(); ++p) {
        if (!DatabaseHoldsPath(WideString(*p))) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace ws;
  ws.Reset();
  FuzzedDataProvider in(data, size);

  // The tree. Names that collide on disk are one key there, as in the registry.
  std::vector<Package> packages;
  std::vector<std::string> keys = {kBucket}, values;
  const std::string bucketDirectory = ws.registry + kBucket;
  const int packageCount = in.ConsumeIntegralInRange(0, 4);
  for (int p = 0; p < packageCount; ++p) {
    Package package;
    package.name = KeyName(in);
    const bool fresh = mkdir((bucketDirectory + "/" + package.name).c_str(), 0700) == 0;
    const int tarballCount = in.ConsumeIntegralInRange(0, 3);
    for (int t = 0; t < tarballCount; ++t) {
      Tarball tarball;
      tarball.name = KeyName(in);
      const std::string key = std::string(kBucket) + "/" + package.name + "/" + tarball.name;
      if (mkdir((ws.registry + key).c_str(), 0700) != 0) continue;  // same name twice
      const int type = in.ConsumeIntegralInRange(0, 3);  // 0 none, 1 another type, else a list
      const int stringCount = in.ConsumeIntegralInRange(0, 5);
      std::string list;
      for (int s = 0; s < stringCount; ++s) {
        std::string text = in.ConsumeRandomLengthString(24);
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        tarball.strings.push_back(text);
        list += text + "\n";
      }
      if (type != 0) {
        WriteFile(ws.registry + key + "/fileList@" + (type == 1 ? "1" : "16"), list);
        values.push_back(key + "/fileList");
      }
      tarball.hasList = type >= 2;
      keys.push_back(key);
      package.tarballs.push_back(tarball);
    }
    if (fresh) {
      keys.push_back(std::string(kBucket) + "/" + package.name);
      packages.push_back(package);
    } else {
      // The same directory again: its tarballs join the earlier package's.
      for (Package& earlier : packages) {
        if (earlier.name == package.name) {
          earlier.tarballs.insert(earlier.tarballs.end(), package.tarballs.begin(),
                                  package.tarballs.end());
        }
      }
    }
  }
  const std::string plan = FaultPlan(in, keys, values);
  WriteFile(ws.registry + "/.faults", plan);

  InstalledFileTable table;
  const char* failure = nullptr;
  bool threw = false;
  {
    StatusChain status;
    status.SetCode(0);
    pr::RegistryInterface* entry = pr::GetInterface(pr::kInterfaceVersion, status);
    if (entry == nullptr) std::abort();
    entry->AddReference();
    InterfaceRef<pr::RegistryInterface> registry(entry);
    try {
      InterfaceRef<pr::RegistryHandle> handle(registry->Open(WideString(ws.registry.c_str()), status));
      InterfaceRef<pr::RegistryKey> bucket(handle->OpenKey(WideString(kBucket), status));
      if (status.GetCode() < 0 || !bucket) return 0;  // a fault on the bucket itself
      failure = ReadBucket(*handle, bucket, table, status);
      if (failure == nullptr && status.GetCode() < 0) std::abort();
    } catch (const std::exception& e) {
      threw = true;
      (void)e.what();
    }
  }
  if (portable_registry_sim::LiveObjectCount() != 0) std::abort();
  if (threw && plan.find("throw") == std::string::npos) std::abort();
  if (threw || failure != nullptr) {
    // Only faults or text the database cannot hold end the walk.
    InstalledFileTable expected;
    if (plan.empty() && ExpectedTable(packages, expected)) std::abort();
    return 0;
  }
  if (plan.empty()) {
    InstalledFileTable expected;
    if (!ExpectedTable(packages, expected) || Dump(expected) != Dump(table)) std::abort();
  }
  if (!HoldsEverything(table)) std::abort();

  const std::string target = ws.output + "/installExtendedData.xml";
  InstallationExtendedDataManager writer;
  if (writer.SaveDatabase(WideString(target.c_str()), table) != 0) std::abort();
  InstallationExtendedDataManager reader;
  InstalledFileTable read;
  if (reader.LoadDatabase(WideString(target.c_str()), read) != 0) std::abort();
  // A package without tarballs has no record the reader keeps.
  for (auto package = table.begin(); package != table.end();) {
    package = package->second.empty() ? table.erase(package) : std::next(package);
  }
  if (Dump(read) != Dump(table) || FormatDatabase(read) != FormatDatabase(table)) std::abort();
  return 0;
}
