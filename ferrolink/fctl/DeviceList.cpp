/*
 * Builds the adapter records by scanning the sysfs root and answers lookups from the copy held in
 * memory. Refresh reads into a local vector without the lock and swaps it in at the end, so
 * readers see either the old list or the new one. Lookups never touch sysfs and are only as fresh
 * as the last successful Refresh.
 */
#include "DeviceList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "SysfsAttributes.h"
#include "TextUtilities.h"

namespace nFctl {

DeviceList::DeviceList(std::string sysfsRoot) : root_(std::move(sysfsRoot)) {}

int32_t DeviceList::Refresh() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_.c_str()), ::closedir);
  // rootFd below belongs to this directory stream, so the stream must stay open until the loop has
  // ended.
  if (!dir) return -1;
  // Entries and their attributes are reached relative to the open root.
  const int rootFd = ::dirfd(dir.get());
  std::vector<DeviceRecord> records;
  std::string path;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The entry's status, following links; a plain directory's type already came with the entry.
    if (entry->d_type != DT_DIR) {
      struct stat info;
      if (::fstatat(rootFd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) continue;
    }
    path.assign(entry->d_name).append("/");
    if (!IsAdapterUsbDeviceAt(rootFd, path.c_str())) continue;
    DeviceRecord record;
    // Fields that the parser does not fill stay empty strings.
    std::memset(&record, 0, sizeof record);
    if (ParseAdapterAttributesAt(rootFd, path.c_str(), record) != 0) continue;
    BoundedCopy(record.status, StatusWordFor(record.status), sizeof record.status);
    char raw[sizeof record.version];
    // The raw version is copied out first because FormatVersion writes its result over the same
    // field.
    std::memcpy(raw, record.version, sizeof raw);
    FormatVersion(raw, record.version);
    records.push_back(record);
  }
  dir.reset();
  std::lock_guard<std::mutex> guard(lock_);
  // The old records end up in the local vector, which is destroyed after the guard, so they are
  // freed outside the lock.
  records_.swap(records);
  return 0;
}

std::vector<DeviceRecord> DeviceList::Snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_;
}

DeviceLookup DeviceList::FindBy(const std::string& text, bool bySerial) const {
  DeviceLookup result;
  std::memset(&result, 0, sizeof result);
  std::lock_guard<std::mutex> guard(lock_);
  for (const DeviceRecord& record : records_) {
    // The whole text must match, including case. "*" still finds nothing in an empty list.
    if (text == "*" || text == (bySerial ? record.serialNumber : record.name)) {
      result.record = record;
      result.found = true;
      break;
    }
  }
  return result;
}

DeviceLookup DeviceList::FindBySerial(const std::string& text) const { return FindBy(text, true); }
DeviceLookup DeviceList::FindByName(const std::string& text) const { return FindBy(text, false); }

}  // namespace nFctl
