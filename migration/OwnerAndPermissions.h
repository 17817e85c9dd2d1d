// Users, groups, ownership and permissions of files that the system-configuration code writes.
//
// User and group ids are cached per process (name to id, never cleared); the caches are safe to use
// from several threads. Nothing here throws.
#pragma once

#include <cstdint>

#include "vq/zel/StringBase.h"

namespace vq {
namespace migration {

constexpr const char* kDefaultOwner = "fbuser";
constexpr const char* kDefaultGroup = "vq";
constexpr const char* kDefaultPermissions = "rw-rw-r--";  // 0664

// The mode of a nine-character text such as "rwxr-x---": position i sets bit 0400 >> i when it holds
// the letter expected there (r, w, x, r, w, x, r, w, x); -1 when the length is not 9.
int32_t ParsePermissionString(const char* text) noexcept;

// The id of a user or group name (getpwnam_r, getgrnam_r), -1 when it cannot be found.
int64_t GetUserID(const zel::NarrowString& user) noexcept;
int64_t GetGroupID(const zel::NarrowString& group) noexcept;

// The ids of user and group when both names are given and both are known; otherwise those of the
// default owner and group. -1 for an id that cannot be resolved even so.
void ResolveOwnerIDs(const zel::NarrowString& user, const zel::NarrowString& group, int64_t& uid,
                     int64_t& gid) noexcept;

// chown to the ids of ResolveOwnerIDs: 0, or -1 when chown fails or when no owner or group could be
// resolved at all (nothing is changed then).
int32_t SetOwnerAndGroup(const zel::WideString& path, const zel::NarrowString& user,
                         const zel::NarrowString& group) noexcept;

// The default owner and group, then chmod to the default permissions: 0, or -1 when either fails.
int32_t SetToDefaultOwnerGroupAndPermissions(const zel::WideString& path) noexcept;

}  // namespace migration
}  // namespace vq
