// The directory tree behind one opened registry: key paths to directories, values to files.
//
// Paths and names are UTF-8 bytes. A key path is absolute ("/" is the root key); empty components,
// "." and ".." are refused, so no path reaches outside the root. Nothing here follows a symbolic
// link: a key is a real directory, a value a regular file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace portable_registry_sim {

class RegistryStore {
 public:
  // The root directory as given; Valid() says whether it is a directory.
  explicit RegistryStore(std::string root);

  bool Valid() const;
  const std::string& Root() const { return root_; }

  // Whether path is a well-formed key path.
  static bool IsKeyPath(const std::string& path);
  // The last component of a key path ("" for "/").
  static std::string LastComponent(const std::string& path);
  // parent + "/" + name, without doubling the '/' of the root key.
  static std::string ChildPath(const std::string& parent, const std::string& name);

  bool KeyExists(const std::string& path) const;
  // Names of the child keys in byte order; false when the key cannot be read.
  bool Children(const std::string& path, std::vector<std::string>& names) const;
  // The value's type and strings; false when the key has no such value or it cannot be read.
  bool ReadValue(const std::string& keyPath, const std::string& name, int32_t& type,
                 std::vector<std::string>& strings) const;
  // Removes the key's directory and everything below it (links as links); false on failure.
  bool RemoveKey(const std::string& path) const;

 private:
  std::string Directory(const std::string& keyPath) const;

  std::string root_;
};

}  // namespace portable_registry_sim
