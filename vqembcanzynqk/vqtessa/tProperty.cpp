/*
 * Publishes null-terminated lists of typed records through the layer and withdraws them again.
 * Registration turns each record into an address and size by its type code, then keeps the
 * returned handle in the record itself. That handle is the sole mark of being registered, so
 * rollback and unregistration both work from it.
 */
#include "vqembcanzynqk/vqtessa/tProperty.h"

#include "vqembcanzynqk/vqtessa/Text.h"

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {
namespace {

// The value the layer copies for a record, by its type code; false for an unknown code.
bool valueOf(tProperty* record, const void** value, u32* size) {
  switch (record->type) {
    case kPropertyU32:
    case kPropertyI32:
      *value = &static_cast<tProperty32*>(record)->value;
      *size = 4;
      return true;
    case kPropertyText: {
      const char* text = static_cast<tPropertyText*>(record)->text;
      if (text == nullptr) text = "";
      *value = text;
      *size = textLength(text) + 1;
      return true;
    }
    case kPropertyU64:
    case kPropertyI64:
      *value = &static_cast<tProperty64*>(record)->value;
      *size = 8;
      return true;
    case kPropertyBytes:
      *value = static_cast<tPropertyBytes*>(record)->bytes;
      *size = static_cast<tPropertyBytes*>(record)->size;
      return true;
    default:
      return false;
  }
}

}  // namespace

void registerPropertyList(u32 scope, void* owner, tPropertyList list, tStatus& status) {
  if (status.isFatal() || list == nullptr) return;
  for (tPropertyList p = list; *p != nullptr; ++p) {
    const void* value = nullptr;
    u32 size = 0;
    if (valueOf(*p, &value, &size)) {
      (*p)->handle = nVQHOSK200_registerProperty(scope, owner, (*p)->name, value, size);
    }
    // One test covers a refused registration and an unknown type, which leaves the handle as it
    // was; records must therefore start with null handles. If the third record fails, the first
    // two are unregistered and the third is skipped.
    if ((*p)->handle == nullptr) {
      unregisterPropertyList(list);
      status.set(nVQTESSAS100::kStatusOutOfRange);
      return;
    }
  }
}

void unregisterPropertyList(tPropertyList list) {
  if (list == nullptr) return;
  for (tPropertyList p = list; *p != nullptr; ++p) {
    if ((*p)->handle != nullptr) nVQHOSK200_unregisterProperty((*p)->handle);
    (*p)->handle = nullptr;
  }
}

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
