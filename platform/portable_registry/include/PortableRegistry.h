// The portable registry's public interface: the factory function and the four reference-counted
// object interfaces that the migration tool calls and that the registry library implements.
//
// The registry library is loaded at run time; its objects are reached only through these tables of
// virtual operations, so the position of each operation is part of the contract: never reorder,
// insert or remove one. Every object's first two operations are add-reference and release.
//
// Ownership: the factory returns an object that holds no reference yet (the caller takes the first,
// as LibraryObjectFactory does). Every other operation that hands out an object (Open, OpenKey,
// Value, the key out-parameter of FirstChild and NextChild) hands over one reference, which the
// caller releases. An object is released only through Release, never deleted.
//
// Status: every operation but the two reference operations takes a StatusChain as its last
// argument. A negative code is a failure. An operation called while the chain's code is negative
// does nothing and returns its empty result (null, false, 0, empty text): a run of calls can test
// the chain once after several of them.
//
// Exceptions: the registry library may throw a std::exception from any operation that takes a
// status, so those are not noexcept; the caller treats one as the end of its run. Its type and
// what() may live in the library's code, so the caller copies what it needs before unloading the
// library. Add-reference and release never throw.
#pragma once

#include <cstdint>

#include "vq/zel/Guid.h"
#include "vq/zel/StatusChain.h"
#include "vq/zel/StringBase.h"

namespace vq {
namespace portableRegistry {
namespace publicInterface {

using zel::Guid;
using zel::StatusChain;
using zel::WideString;

// The only version the factory accepts.
constexpr unsigned long kInterfaceVersion = 2;

// Identifies one enumeration of a key's children between BeginEnumeration and EndEnumeration.
using EnumerationCookie = uint64_t;

// Value types.
constexpr int32_t kValueTypeStringList = 16;

class RegistryValue {
 public:
  virtual int32_t AddReference() noexcept = 0;
  virtual int32_t Release() noexcept = 0;
  // The value's type (kValueTypeStringList for a list of strings).
  virtual int32_t Type(StatusChain& status) = 0;
  // Number of strings in the value.
  virtual uint32_t Count(StatusChain& status) = 0;
  // String number index (from 0); an index at or past Count fails.
  virtual WideString StringAt(uint32_t index, StatusChain& status) = 0;

 protected:
  ~RegistryValue() = default;
};

class RegistryKey {
 public:
  virtual int32_t AddReference() noexcept = 0;
  virtual int32_t Release() noexcept = 0;
  // The named value of this key; a missing value fails.
  virtual RegistryValue* Value(const WideString& name, StatusChain& status) = 0;
  // The key's own name: the last component of its path, as stored.
  virtual WideString Name(StatusChain& status) = 0;
  // Starts an enumeration of the child keys; the cookie names it in the calls below.
  virtual EnumerationCookie BeginEnumeration(StatusChain& status) = 0;
  // Ends the enumeration; an unknown cookie is ignored. The cookie is 0 afterwards.
  virtual void EndEnumeration(EnumerationCookie& cookie, StatusChain& status) = 0;
  // The first (or the next) child: true with its full path (which OpenKey accepts) and a reference
  // to it, or false when there are no more. An unknown cookie fails.
  virtual bool FirstChild(WideString& name, RegistryKey*& key, EnumerationCookie& cookie,
                          StatusChain& status) = 0;
  virtual bool NextChild(WideString& name, RegistryKey*& key, EnumerationCookie& cookie,
                         StatusChain& status) = 0;

 protected:
  ~RegistryKey() = default;
};

class RegistryHandle {
 public:
  virtual int32_t AddReference() noexcept = 0;
  virtual int32_t Release() noexcept = 0;
  // Starts a transaction and writes its id.
  virtual void BeginTransaction(Guid& id, StatusChain& status) = 0;
  // Ends the transaction: one that was not committed is rolled back; after a commit it does
  // nothing more.
  virtual void EndTransaction(Guid& id, StatusChain& status) = 0;
  // Makes the begun transaction the one this handle's changes join; called right after the begin.
  virtual void EnlistTransaction(Guid& id, StatusChain& status) = 0;
  // Applies the changes made in the transaction.
  virtual void CommitTransaction(Guid& id, StatusChain& status) = 0;
  // The key at an absolute path ("/a/b"); a missing key fails.
  virtual RegistryKey* OpenKey(const WideString& path, StatusChain& status) = 0;
  // Deletes the key and everything below it when the transaction commits.
  virtual void DeleteKey(const WideString& path, Guid id, StatusChain& status) = 0;
  // Whether a key exists at the path.
  virtual bool KeyExists(const WideString& path, StatusChain& status) = 0;

 protected:
  ~RegistryHandle() = default;
};

class RegistryInterface {
 public:
  virtual int32_t AddReference() noexcept = 0;
  virtual int32_t Release() noexcept = 0;
  // Opens the registry stored under the root directory.
  virtual RegistryHandle* Open(const WideString& rootDirectory, StatusChain& status) = 0;

 protected:
  ~RegistryInterface() = default;
};

// The factory, exported under its C++ (Itanium) name. Version kInterfaceVersion gives the entry
// object with no reference taken; any other version gives null and a negative status.
RegistryInterface* GetInterface(unsigned long version, StatusChain& status);

// The factory's exported symbol name.
constexpr const char* kGetInterfaceSymbol =
    "_ZN2vq16portableRegistry15publicInterface12GetInterfaceEmRNS_3zel11StatusChainE";

}  // namespace publicInterface
}  // namespace portableRegistry
}  // namespace vq
