// Test controls of the portable-registry stand-in (libvqPortableRegistry.so).
//
// Storage: a registry opened at a root directory keeps one directory per key below it ("/a/b" is
// <root>/a/b) and each value as a file "<name>@<type>" in its key's directory, one UTF-8 line per
// string (type 16 is a string list). Names are UTF-8 bytes whatever the process's locale. Children
// are enumerated in byte order of their names. Files and directories whose names begin with '.' are
// no keys or values.
//
// Black-box tests steer a registry through files in its root, read at every Open:
//   .faults  one directive per line ('#' starts a comment):
//              fail <operation> [<path>]  the operation fails (kInjectedFailure) at that path, or
//                                         everywhere without one. Paths: the key's path for key
//                                         operations and OpenKey/KeyExists/DeleteKey, the key's path
//                                         + "/" + the value's name for value operations, the root
//                                         directory (as given to Open) for open.
//                                         Operations: open keyExists openKey deleteKey
//                                         beginTransaction enlistTransaction commitTransaction
//                                         endTransaction value name beginEnumeration endEnumeration
//                                         firstChild nextChild type count stringAt
//              nokey <n> <path>           the n-th child answer (0 = the first) of an enumeration
//                                         of that key is true with the child's name and no key
//              failstring <n> <path>      string n of the value at that path cannot be read
//              throw <operation> [<path>] the operation throws a std::runtime_error whose what() is
//                                         "injected exception in <operation> <path>" with the call's
//                                         path (" <path>" left out when the call has none)
//              thrownull <operation> [<path>]  the same with a std::exception whose what() is null
//            A throw is checked before a fail of the same call; an operation that throws has no
//            effect and logs nothing.
//   .calls   when present, every call appends "<operation> <path> -> <status as 8 hex digits>"
//   .audit   when present, rewritten when the library is unloaded: one line "live <kind> <path>
//            refs=<n>" per object still referenced, then "live objects: <count>"
// In-process tests read the same audit through the functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define PORTABLE_REGISTRY_SIM_EXPORT __attribute__((visibility("default")))

namespace portable_registry_sim {

// The status an injected failure leaves.
constexpr int32_t kInjectedFailure = static_cast<int32_t>(0x8ABD0001u);

// Objects created by the library and not yet released to a count of 0.
PORTABLE_REGISTRY_SIM_EXPORT size_t LiveObjectCount();
// One line per live object, as in the audit file.
PORTABLE_REGISTRY_SIM_EXPORT std::vector<std::string> LiveObjects();

}  // namespace portable_registry_sim
