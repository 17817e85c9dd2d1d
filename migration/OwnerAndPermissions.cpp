/*
 * Resolves user and group names to ids and applies ownership and mode to files. Ids come through
 * two mutex-guarded maps that live as long as the process, one for users and one for groups.
 * SetToDefaultOwnerGroupAndPermissions goes through SetOwnerAndGroup, which relies on
 * ResolveOwnerIDs for the fallback to the default pair, and then sets the mode itself. Exceptions
 * from a lookup or a path conversion are caught inside and end as -1, because the public functions
 * are noexcept.
 */
#include "migration/OwnerAndPermissions.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "migration/TraceMessage.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

namespace {

using zel::NarrowString;

// Name to id, filled on success only.
struct IdCache {
  std::mutex mutex;
  std::map<std::string, int64_t> ids;
};

// Never deleted, so a lookup made while static objects are being destroyed still finds a live
// cache.
IdCache& Users() {
  static IdCache* cache = new IdCache;
  return *cache;
}

IdCache& Groups() {
  static IdCache* cache = new IdCache;
  return *cache;
}

size_t LookupBufferSize(int which) {
  const long size = sysconf(which);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  return size > 0 ? static_cast<size_t>(size) : 16384;
}

// Looks the name up through the cache; lookup(name, buffer, id) returns whether it was found.
template <class Lookup>
int64_t CachedId(IdCache& cache, const NarrowString& name, Lookup lookup) {
  const std::string key(name.Data(), name.Length());
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.ids.find(key);
    if (found != cache.ids.end()) return found->second;
  }
  int64_t id = -1;
  // The lookup runs without the lock, so a slow name query does not hold up other threads; two
  // threads may both look up one name, and the later store wins. A failure is not cached, so a
  // name added to the system later can be found on the next call.
  if (!lookup(key, id)) return -1;
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.ids[key] = id;
  return id;
}

bool ToNarrow(const zel::WideString& path, NarrowString& narrow) {
  try {
    narrow = zel::osdep::ToNarrowPath(path);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int32_t ParsePermissionString(const char* text) noexcept {
  static const char kLetters[] = "rwxrwxrwx";
  if (text == nullptr || std::strlen(text) != 9) return -1;
  int32_t mode = 0;
  for (int i = 0; i < 9; ++i) {
    // A letter that does not match leaves its bit clear and is not an error. For "rw-rw-r--"
    // positions 0, 1, 3, 4 and 6 match, giving 0400 + 0200 + 040 + 020 + 04 = 0664.
    if (text[i] == kLetters[i]) mode |= 0400 >> i;
  }
  return mode;
}

int64_t GetUserID(const NarrowString& user) noexcept {
  TraceMessage("GetUserID()", kTraceEntry);
  try {
    return CachedId(Users(), user, [](const std::string& name, int64_t& id) {
      std::vector<char> buffer(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
      struct passwd entry;
      struct passwd* result = nullptr;
      if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
          result == nullptr) {
        return false;
      }
      id = result->pw_uid;
      return true;
    });
  } catch (...) {
    return -1;
  }
}

int64_t GetGroupID(const NarrowString& group) noexcept {
  TraceMessage("GetGroupID()", kTraceEntry);
  try {
    return CachedId(Groups(), group, [](const std::string& name, int64_t& id) {
      std::vector<char> buffer(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
      struct group entry;
      struct group* result = nullptr;
      if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
          result == nullptr) {
        return false;
      }
      id = result->gr_gid;
      return true;
    });
  } catch (...) {
    return -1;
  }
}

void ResolveOwnerIDs(const NarrowString& user, const NarrowString& group, int64_t& uid,
                     int64_t& gid) noexcept {
  uid = gid = -1;
  if (!user.IsEmpty() && !group.IsEmpty()) {
    uid = GetUserID(user);
    gid = GetGroupID(group);
  }
  // The pair is replaced as a whole: a known user with an unknown group gets the default user too,
  // and names left empty arrive here as -1.
  if (uid < 0 || gid < 0) {
    uid = GetUserID(kDefaultOwner);
    gid = GetGroupID(kDefaultGroup);
  }
}

int32_t SetOwnerAndGroup(const zel::WideString& path, const NarrowString& user,
                         const NarrowString& group) noexcept {
  TraceMessage("SetOwnerAndGroup()", kTraceEntry);
  int64_t uid, gid;
  ResolveOwnerIDs(user, group, uid, gid);
  NarrowString narrow;
  // Ids of -1 would make chown change nothing and report success: an owner that cannot be resolved
  // is a failure.
  if (uid < 0 || gid < 0 || !ToNarrow(path, narrow) ||
      chown(narrow.Data(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
    try {
      TraceMessage(NarrowString("Failed call to chown for ") + narrow, kTraceError);
    } catch (...) {
    }
    return -1;
  }
  return 0;
}

int32_t SetToDefaultOwnerGroupAndPermissions(const zel::WideString& path) noexcept {
  TraceMessage("SetToDefaultOwnerGroupAndPermissions()", kTraceEntry);
  // A failed chown does not stop the chmod; the -1 is kept in result and returned even when the
  // chmod succeeds.
  int32_t result = SetOwnerAndGroup(path, kDefaultOwner, kDefaultGroup);
  NarrowString narrow;
  if (!ToNarrow(path, narrow) ||
      chmod(narrow.Data(), static_cast<mode_t>(ParsePermissionString(kDefaultPermissions))) != 0) {
    try {
      TraceMessage(NarrowString("Failed call to chmod for ") + narrow, kTraceError);
    } catch (...) {
    }
    result = -1;
  }
  return result;
}

}  // namespace migration
}  // namespace vq
