// ferrolink_sim_run STATE SETUP PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM under the simulated adapter driver in a private mount namespace, so nothing reaches
// the host's mounts: a tmpfs over /sys/bus/usb/devices holds the simulated adapters' USB entries,
// and SETUP is bound over /usr/bin/ferrolink_setup (made to exist through an overlay of /usr/bin when
// the host has no such file). The simulator's state comes from and goes back to the file STATE;
// LD_PRELOAD brings in libferrolink_sim_preload.so. The mounts vanish with the namespace when
// PROGRAM ends. Needs root. A failure of the set-up is reported on standard error with status 125.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FerrolinkSim.h"

namespace {

constexpr const char* kSysfsDevices = "/sys/bus/usb/devices";
constexpr const char* kSetupProgram = "/usr/bin/ferrolink_setup";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "ferrolink_sim_run: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(125);
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

void MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + part);
    if (slash == std::string::npos) break;
  }
}

// A tmpfs at path: over it when it exists, else over its deepest existing ancestor, below which the
// rest of the path is made.
void MountEmptyDirectory(const std::string& path) {
  std::string base = path;
  while (!Exists(base)) base = base.substr(0, base.rfind('/'));
  if (::mount("none", base.c_str(), "tmpfs", 0, "mode=0755") != 0) Fail("tmpfs on " + base);
  if (base != path) MakeDirectories(path);
}

void CoverSetupProgram(const std::string& setup, const std::string& scratch) {
  if (!Exists(kSetupProgram)) {
    if (::mkdir(scratch.c_str(), 0700) != 0 && errno != EEXIST) Fail("mkdir " + scratch);
    if (::mount("none", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) Fail("tmpfs on " + scratch);
    const std::string upper = scratch + "/upper", work = scratch + "/work";
    if (::mkdir(upper.c_str(), 0755) != 0 || ::mkdir(work.c_str(), 0755) != 0) Fail("mkdir in " + scratch);
    const std::string data = "lowerdir=/usr/bin,upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", "/usr/bin", "overlay", 0, data.c_str()) != 0) Fail("overlay on /usr/bin");
    int fd = ::open(kSetupProgram, O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    if (fd < 0) Fail(std::string("create ") + kSetupProgram);
    ::close(fd);
  }
  if (::mount(setup.c_str(), kSetupProgram, nullptr, MS_BIND, nullptr) != 0) Fail("bind " + setup);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ferrolink_sim_run STATE SETUP PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  const std::string state = argv[1];
  const std::string setup = argv[2];
  if (::unshare(CLONE_NEWNS) != 0) Fail("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("private mounts");
  MountEmptyDirectory(kSysfsDevices);
  CoverSetupProgram(setup, state + ".mnt");

  if (!ferrolink_sim::LoadState(state)) Fail("load " + state);
  ferrolink_sim::SetSysfsRoot(kSysfsDevices);
  if (!ferrolink_sim::SaveState(state)) Fail("save " + state);

  std::string asan = "verify_asan_link_order=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
  ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
  ::setenv(ferrolink_sim::kStateVariable, state.c_str(), 1);
  ::setenv("LD_PRELOAD", FERROLINK_SIM_PRELOAD, 1);
  ::execv(argv[3], argv + 3);
  Fail(std::string("exec ") + argv[3]);
}
