/*
 * Moves the uninstall records out of the portable registry in a fixed order: load the library,
 * read the bucket into a table, save the table as XML, then delete the bucket inside a
 * transaction. RunMigration turns a std::exception into a message and status 1, Run owns the
 * library, and RunWithRegistry owns the objects obtained from it, so they are released before the
 * library is unloaded. One status chain is passed through the whole run, and a negative code in it
 * means failure.
 */
#include "migration/MigrationRun.h"

#include <sys/stat.h>

#include <cstdio>

#include "migration/CopiedException.h"
#include "migration/BucketWalk.h"
#include "migration/InstallationExtendedDataManager.h"
#include "migration/InstalledFileTable.h"
#include "migration/RegistryLoader.h"
#include "migration/RegistryTransaction.h"
#include "vq/zel/osdep/pathText.h"

namespace vq {
namespace migration {

namespace {

using portableRegistry::publicInterface::RegistryHandle;
using portableRegistry::publicInterface::RegistryKey;
using zel::InterfaceRef;
using zel::StatusChain;
using zel::WideString;

void Message(const char* text) { std::fprintf(stderr, "%s%s\n", kMessagePrefix, text); }

// Steps 2 to 9 with the loaded registry; objects are released in the reverse order of their
// declaration on every return.
int RunWithRegistry(RegistryLibrary& library, StatusChain& status) {
  // Files created from here on carry no group or other permission bits; the mask is process-wide
  // and is not restored.
  umask(077);

  InterfaceRef<RegistryHandle> handle(library->Open(kRegistryRoot, status));
  if (status.GetCode() < 0 || !handle) {
    Message("Failed to initialize registry.");
    return 1;
  }
  const bool exists = handle->KeyExists(kUninstallBucket, status);
  if (status.GetCode() < 0) {
    Message("Failed to check the existence of uninstall data bucket.");
    return 1;
  }
  // A run after a successful one ends here with status 0 and leaves the existing XML file alone.
  if (!exists) return 0;

  InstalledFileTable table;
  {
    // The inner scope releases the bucket key before the transaction below deletes that same key.
    InterfaceRef<RegistryKey> bucket(handle->OpenKey(kUninstallBucket, status));
    if (status.GetCode() < 0 || !bucket) {
      Message("Failed to get uninstall data.");
      return 1;
    }
    if (const char* failure = ReadBucket(*handle, bucket, table, status)) {
      Message(failure);
      return 1;
    }
  }

  {
    InstallationExtendedDataManager manager;
    if (manager.SaveDatabase(zel::osdep::JoinPath(kOutputDirectory, kOutputFileName), table) < 0) {
      Message("Failed to save the database into xml file.");
      return 1;
    }
  }

  RegistryTransaction transaction(handle);
  handle->BeginTransaction(transaction.Id(), status);
  // Marked only after a successful begin, so the destructor does not end a transaction that never
  // started.
  if (status.GetCode() >= 0) transaction.MarkActive();
  handle->EnlistTransaction(transaction.Id(), status);
  handle->DeleteKey(kUninstallBucket, transaction.Id(), status);
  handle->CommitTransaction(transaction.Id(), status);
  if (status.GetCode() < 0) {
    Message("Failed to remove uninstall DB from portable registry");
    // The destructor ends the active transaction on this return; the XML file saved above stays.
    return 1;
  }
  return 0;
}

// Step 1, then the rest while the library stays loaded.
int Run() {
  StatusChain status;
  status.SetCode(0);
  const std::unique_ptr<RegistryLibrary> library = LoadRegistryInterface(kRegistryLibraryPath, status);
  if (!library || !*library || status.GetCode() < 0) {
    Message("Failed to load portable registry library.");
    return 1;
  }
  try {
    return RunWithRegistry(*library, status);
  } catch (const std::exception& e) {
    // The registry's exception may live in its code: copied before the library is unloaded.
    throw CopiedException(e);
  }
}

}  // namespace

int RunMigration() {
  try {
    return Run();
  } catch (const std::exception& e) {
    const char* what = e.what();
    std::fprintf(stderr, "%sUnexpected std::exception: %s\n", kMessagePrefix,
                 what != nullptr ? what : "<NULL>");
    return 1;
  }
}

}  // namespace migration
}  // namespace vq
