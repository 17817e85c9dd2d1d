/*
 * Keeps a process-wide list of live objects, to which each SimObject adds itself on construction
 * and from which it removes itself on destruction, and writes that list to the registered roots
 * when static objects are destroyed. A Session loads its root's faults and checks for the log and
 * audit files once, when it is built; both files are written only if they already exist.
 */
#include "SimObjects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <vector>

#include "PortableRegistrySim.h"

namespace portable_registry_sim {

namespace {

struct LiveList {
  // Guards both sets below.
  std::mutex mutex;
  std::set<const SimObject*> objects;
  std::set<std::string> auditRoots;
};

// Defined before the audit below, so it is built before and destroyed after it. (A list on the
// heap would be unreachable once the library is unloaded.)
LiveList gLive;

LiveList& Live() { return gLive; }

std::string JoinRoot(const std::string& root, const char* file) {
  return !root.empty() && root.back() == '/' ? root + file : root + "/" + file;
}

void WriteFileWhole(const std::string& path, const std::string& text) {
  // Without O_CREAT a missing file is not made, so the open fails and nothing is written.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Writes the audit of every registered root when the library is unloaded (or the process ends).
struct AuditAtUnload {
  ~AuditAtUnload() {
    // LiveObjects takes the list's mutex itself, so it must be called before the lock below;
    // std::mutex cannot be locked twice by one thread.
    const std::vector<std::string> lines = LiveObjects();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    text += "live objects: " + std::to_string(lines.size()) + "\n";
    std::set<std::string> roots;
    {
      std::lock_guard<std::mutex> lock(Live().mutex);
      // Copied so that the files are written without holding the lock.
      roots = Live().auditRoots;
    }
    for (const std::string& root : roots) WriteFileWhole(JoinRoot(root, ".audit"), text);
  }
} gAuditAtUnload;

}  // namespace

SimObject::SimObject(const char* kind, std::string path) : kind_(kind), path_(std::move(path)) {
  std::lock_guard<std::mutex> lock(Live().mutex);
  Live().objects.insert(this);
}

SimObject::~SimObject() {
  std::lock_guard<std::mutex> lock(Live().mutex);
  Live().objects.erase(this);
}

std::string SimObject::Describe() const {
  // A key at "/a" with one reference reads "live key /a refs=1"; an empty path shows as "-".
  return std::string("live ") + kind_ + " " + (path_.empty() ? "-" : path_) +
         " refs=" + std::to_string(count_.load());
}

void AuditRootAtUnload(const std::string& root) {
  std::lock_guard<std::mutex> lock(Live().mutex);
  Live().auditRoots.insert(root);
}

Session::Session(const std::string& root)
    : store_(root), faults_(FaultPlan::Load(JoinRoot(root, ".faults"))) {
  // Tested once, so a log file created later is not noticed by this session.
  logCalls_ = access(JoinRoot(root, ".calls").c_str(), F_OK) == 0;
  if (access(JoinRoot(root, ".audit").c_str(), F_OK) == 0) AuditRootAtUnload(root);
}

void Session::Log(const char* operation, const std::string& path, int32_t status) {
  if (!logCalls_) return;
  char code[16];
  // Prints the status as eight hex digits; a successful openKey of "/a" is logged as "openKey /a
  // -> 00000000".
  std::snprintf(code, sizeof code, "%08X", static_cast<uint32_t>(status));
  const std::string line = std::string(operation) + " " + path + " -> " + code + "\n";
  // Serialises the writers of this session. The file is opened anew for each line and appended to.
  std::lock_guard<std::mutex> lock(logMutex_);
  const int fd = open(JoinRoot(store_.Root(), ".calls").c_str(),
                      O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

size_t LiveObjectCount() {
  std::lock_guard<std::mutex> lock(Live().mutex);
  return Live().objects.size();
}

std::vector<std::string> LiveObjects() {
  std::lock_guard<std::mutex> lock(Live().mutex);
  std::vector<std::string> lines;
  // Held under the lock, so an object being destroyed on another thread waits in ~SimObject and
  // its base members remain readable here.
  for (const SimObject* object : Live().objects) lines.push_back(object->Describe());
  return lines;
}

}  // namespace portable_registry_sim
