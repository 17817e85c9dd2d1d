/*
 * Turns a list of attribute pairs into a directory of small files and takes such a directory away
 * again, using plain POSIX calls. Writing stops at the first failure and leaves what was already
 * written, so a false result can mean a partly filled entry.
 */
#include "FerrolinkSimSysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrolink_sim {

namespace {

// A new file each time: truncating and rewriting one makes some file systems (ext4) flush it at
// once, which would turn every re-enumeration into a disk wait.
bool WriteWhole(const std::string& path, const std::string& text) {
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // A write may take fewer bytes than asked, so the loop resumes at data() + done; an
    // interrupted call is repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == text.size();
}

}  // namespace

UsbAttributes AdapterUsbAttributes(const std::string& serialText, const std::string& bcdDevice) {
  return {{"idVendor", "29ca"}, {"idProduct", "4481"}, {"serial", serialText}, {"bcdDevice", bcdDevice}};
}

bool WriteUsbEntry(const std::string& root, const std::string& name, const UsbAttributes& attributes) {
  const std::string dir = root + "/" + name;
  // An existing directory is accepted, which makes a rewrite possible; files for attributes no
  // longer in the list stay there.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  for (const auto& attribute : attributes) {
    if (!WriteWhole(dir + "/" + attribute.first, attribute.second + "\n")) return false;
  }
  return true;
}

bool RemoveUsbEntry(const std::string& root, const std::string& name) {
  const std::string dir = root + "/" + name;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        ::unlink((dir + "/" + e->d_name).c_str());
      }
    }
    ::closedir(d);
  }
  // An entry that never existed counts as removed.
  return ::rmdir(dir.c_str()) == 0 || errno == ENOENT;
}

}  // namespace ferrolink_sim
