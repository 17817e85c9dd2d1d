// Simulated sysfs USB device entries: one directory per device below a root, each attribute a file
// holding its value and a newline, as the kernel publishes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ferrolink_sim {

using UsbAttributes = std::vector<std::pair<std::string, std::string>>;

// idVendor "29ca", idProduct "4481", serial and bcdDevice: what an adapter's entry holds.
UsbAttributes AdapterUsbAttributes(const std::string& serialText, const std::string& bcdDevice);

// Creates (or rewrites) <root>/<name>/ with one file per attribute. Returns false on any failure.
bool WriteUsbEntry(const std::string& root, const std::string& name, const UsbAttributes& attributes);
// Removes <root>/<name>/ and the files in it; true when it is gone afterwards.
bool RemoveUsbEntry(const std::string& root, const std::string& name);

}  // namespace ferrolink_sim
