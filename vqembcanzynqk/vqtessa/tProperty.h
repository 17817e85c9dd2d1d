// Property records: named values the layer publishes for a bus, a device or a device interface. The
// type code says what follows the common part; lists are null-terminated arrays of record pointers.
#pragma once

#include "vqembcanzynqk/vqtessa/tStatus.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

using nVQTESSAS100::tStatus;

enum tPropertyType : u32 {
  kPropertyU32 = 50,
  kPropertyI32 = 51,
  kPropertyText = 85,
  kPropertyU64 = 100,
  kPropertyI64 = 101,
  kPropertyBytes = 187,
};

struct tProperty {
  const char* name;
  u32 type;
  nVQHOSK_tPropertyHandle handle;  // null until registered, and again once unregistered
};

struct tProperty32 : tProperty {
  u32 value;
};
struct tPropertyText : tProperty {
  const char* text;  // null or empty registers as the one-byte empty text
};
struct tProperty64 : tProperty {
  u64 value;
};
struct tPropertyBytes : tProperty {
  u32 size;
  const void* bytes;
};

typedef tProperty* const* tPropertyList;

// Registers every record of a null-terminated list and stores each handle in its record. A refused
// registration (or an unknown type code) unregisters the whole list again and sets -52003.
void registerPropertyList(u32 scope, void* owner, tPropertyList list, tStatus& status);
// Unregisters every registered record of the list and clears its handle; null handles are skipped,
// so running it twice unregisters nothing twice.
void unregisterPropertyList(tPropertyList list);

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
