// Time-zone names from the network applied to a zoneinfo tree of this target's own, which holds
// zones, a directory, and links that lead out of the tree or to a directory. Whatever the name,
// the time-zone link afterwards points at a regular file under the zoneinfo root (or is unchanged),
// a name the character rules refuse changes nothing, and no stray file is left beside the link.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "netcomm/link/TimeZoneLink.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string gRoot;      // zoneinfo root
std::string gLinkDir;   // directory of the link
std::string gLink;      // the link
std::string gRealRoot;  // the root with every link resolved

// Held while the tree is made and while an input runs; kept for good once an interrupt removed it.
std::mutex gTreeLock;
// This process's tree, removed when the process ends, whether the run finished, was stopped with
// exit() or was interrupted (StopWatch); a crash leaves it for the post-mortem.
std::unique_ptr<vq::zel::testing::TempDir> gTree;

// libFuzzer answers SIGINT and SIGTERM with _Exit, which skips gTree's removal. So both are
// blocked in every thread (the threads started later inherit the mask) but this one, which waits
// for them, removes the tree between inputs and then lets the signal through to libFuzzer's
// handler.
void StopWatch(sigset_t stops) {
  int stop = SIGINT;
  if (::sigwait(&stops, &stop) != 0) return;
  gTreeLock.lock();
  gTree.reset();
  sigset_t just;
  ::sigemptyset(&just);
  ::sigaddset(&just, stop);
  ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(stop);
  std::_Exit(128 + stop);  // the signal was ignored, but without its tree the run cannot go on
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

size_t Entries(const std::string& dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(d);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sigset_t stops;
  ::sigemptyset(&stops);
  ::sigaddset(&stops, SIGINT);
  ::sigaddset(&stops, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread(StopWatch, stops).detach();

  const std::lock_guard<std::mutex> hold(gTreeLock);
  gTree.reset(new vq::zel::testing::TempDir);
  const std::string top = gTree->Path();
  if (top.empty()) std::abort();
  gRoot = top + "/zoneinfo";
  gLinkDir = top + "/share";
  gLink = gLinkDir + "/localtime";
  ::mkdir(gRoot.c_str(), 0755);
  ::mkdir((gRoot + "/Europe").c_str(), 0755);
  ::mkdir(gLinkDir.c_str(), 0755);
  for (const char* zone : {"/UTC", "/Europe/Berlin", "/Europe/Paris", "/Etc+1"}) {
    std::ofstream(gRoot + zone) << "TZif";
  }
  std::ofstream(top + "/outside") << "TZif";
  ::symlink((top + "/outside").c_str(), (gRoot + "/Out").c_str());
  ::symlink("../../outside", (gRoot + "/Europe/Up").c_str());
  ::symlink("Europe", (gRoot + "/Dir").c_str());
  ::symlink((gRoot + "/UTC").c_str(), gLink.c_str());
  gRealRoot = RealPath(gRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::lock_guard<std::mutex> hold(gTreeLock);
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string before = RealPath(gLink);
  const nTimeZoneLink::Result result = nTimeZoneLink::Apply(name, gRoot, gLink);
  const std::string after = RealPath(gLink);
  struct stat st;
  Check(::lstat(gLink.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  Check(after.compare(0, gRealRoot.size() + 1, gRealRoot + "/") == 0);
  Check(::stat(after.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  if (!nTimeZoneLink::IsAllowedName(name) || result == nTimeZoneLink::Result::kRefused ||
      result == nTimeZoneLink::Result::kFailed) {
    Check(after == before);
  }
  Check(Entries(gLinkDir) == 1);
  return 0;
}
