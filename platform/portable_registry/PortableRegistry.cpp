// The stand-in's objects and its factory. Each operation does nothing while the caller's status is
// negative, checks its injected faults (which may throw, as the real library may), works on the
// session's store and logs the call.
#include "PortableRegistry.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PortableRegistrySim.h"
#include "SimObjects.h"
#include "vq/zel/StringBase.h"

namespace vq {
namespace portableRegistry {
namespace publicInterface {

namespace {

using portable_registry_sim::kInjectedFailure;
using portable_registry_sim::RegistryStore;
using portable_registry_sim::Session;
using portable_registry_sim::SimObject;

// The top bit makes each of these negative as an int32_t, and a negative status is what makes
// later calls on the same chain do nothing.
constexpr int32_t kNotFound = static_cast<int32_t>(0x80070002u);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kFailure = static_cast<int32_t>(0x80004005u);

// Wide text to UTF-8 bytes and back, whatever the locale; false for text that does not convert.
bool ToUtf8(const WideString& text, std::string& out) {
  try {
    const zel::Utf8String utf8(text);
    out.assign(reinterpret_cast<const char*>(utf8.Data()), utf8.Length());
    return true;
  } catch (...) {
    return false;
  }
}

bool FromUtf8(const std::string& text, WideString& out) {
  try {
    const zel::Utf8String utf8(reinterpret_cast<const zel::Utf8Char*>(text.data()),
                               static_cast<uint32_t>(text.size()));
    out = WideString(utf8);
    return true;
  } catch (...) {
    return false;
  }
}

// Hands the caller the new object's first reference.
template <class T>
T* Adopt(T* object) {
  // Callers pass a freshly constructed object, and the reference added here is the one the
  // receiver must give back with Release.
  object->AddReference();
  return object;
}

// An injected exception whose what() is null, as a library may throw.
class NullWhatException : public std::exception {
 public:
  const char* what() const noexcept override { return nullptr; }
};

// One operation's frame: skipped while the status is negative, thrown out of or failed by an
// injected fault at the path, logged when it ends.
class Call {
 public:
  // Decides once whether the operation may run. Throwing from this constructor means the
  // destructor does not run, so an injected exception leaves no log line, whereas an injected
  // failure is logged with its code.
  Call(Session& session, const char* operation, std::string path, StatusChain& status)
      : session_(session), operation_(operation), path_(std::move(path)), status_(status) {
    proceed_ = status.GetCode() >= 0;
    bool nullWhat = false;
    // Throw faults are looked up before failure faults, so an operation listed for both at one
    // path throws.
    if (proceed_ && session.Faults().Throws(operation, path_, nullWhat)) {
      if (nullWhat) throw NullWhatException();
      throw std::runtime_error(std::string("injected exception in ") + operation +
                               (path_.empty() ? "" : " " + path_));
    }
    if (proceed_ && session.Faults().Fails(operation, path_)) Fail(kInjectedFailure);
  }
  // Reads the status only at the end of the scope, so the log shows whatever Fail stored on the
  // way. A call skipped for an earlier error is logged too, with that earlier code.
  ~Call() { session_.Log(operation_, path_, status_.GetCode()); }

  bool Proceed() const { return proceed_; }
  // Records the code but does not leave the operation; the caller still has to return or skip its
  // remaining work.
  void Fail(int32_t code) {
    status_.SetCode(code);
    proceed_ = false;
  }

 private:
  Session& session_;
  // Kept as a bare pointer, so the text must outlive the frame; the operations here pass string
  // literals.
  const char* operation_;
  std::string path_;
  StatusChain& status_;
  bool proceed_;
};

class Value final : public RegistryValue, public SimObject {
 public:
  // The SimObject base is initialised before the members, so it gets its copy of path before path_
  // moves the parameter away.
  Value(std::shared_ptr<Session> session, std::string path, int32_t type,
        std::vector<std::string> strings)
      : SimObject("value", path),
        session_(std::move(session)),
        path_(std::move(path)),
        type_(type),
        strings_(std::move(strings)) {}

  int32_t AddReference() noexcept override { return AddRef(); }
  int32_t Release() noexcept override { return DropRef(); }

  // A skipped or failed call answers 0, which a stored type may also be, so the status has to be
  // checked to tell them apart.
  int32_t Type(StatusChain& status) override {
    Call call(*session_, "type", path_, status);
    return call.Proceed() ? type_ : 0;
  }
  uint32_t Count(StatusChain& status) override {
    Call call(*session_, "count", path_, status);
    return call.Proceed() ? static_cast<uint32_t>(strings_.size()) : 0;
  }
  // Returns an empty text on every failure. An empty stored string gives the same result, with the
  // status left as it was.
  WideString StringAt(uint32_t index, StatusChain& status) override {
    Call call(*session_, "stringAt", path_, status);
    WideString text;
    if (!call.Proceed()) return text;
    // The range test comes first because the last branch indexes strings_ directly; with two
    // strings, index 2 already fails. It also means a fault listed for an index beyond the end has
    // no effect.
    if (index >= strings_.size()) {
      call.Fail(kInvalidArgument);
    } else if (session_->Faults().FailsString(path_, index)) {
      call.Fail(kInjectedFailure);
    } else if (!FromUtf8(strings_[index], text)) {
      call.Fail(kFailure);
    }
    return text;
  }

 private:
  std::shared_ptr<Session> session_;
  std::string path_;
  int32_t type_;
  std::vector<std::string> strings_;
};

// A key holds its path rather than an open directory, so each operation looks at the store afresh
// and can find that the key has been removed meanwhile.
class Key final : public RegistryKey, public SimObject {
 public:
  Key(std::shared_ptr<Session> session, std::string path)
      : SimObject("key", path), session_(std::move(session)), path_(std::move(path)) {}

  int32_t AddReference() noexcept override { return AddRef(); }
  int32_t Release() noexcept override { return DropRef(); }

  RegistryValue* Value(const WideString& name, StatusChain& status) override {
    std::string utf8Name;
    // Converted ahead of the frame because the frame needs the full path for fault lookup and
    // logging; a failed conversion is reported only once the frame allows the call.
    const bool converted = ToUtf8(name, utf8Name);
    Call call(*session_, "value", path_ + "/" + utf8Name, status);
    if (!call.Proceed()) return nullptr;
    int32_t type = 0;
    std::vector<std::string> strings;
    if (!converted || !session_->Store().ReadValue(path_, utf8Name, type, strings)) {
      call.Fail(kNotFound);
      return nullptr;
    }
    // The word class is required: inside Key the method Value hides the type of that name. The new
    // object owns its strings, so later changes to the file do not reach it.
    return Adopt(new class Value(session_, path_ + "/" + utf8Name, type, std::move(strings)));
  }

  WideString Name(StatusChain& status) override {
    Call call(*session_, "name", path_, status);
    WideString name;
    // For the root key the last component is empty, so the result is an empty name without an
    // error.
    if (call.Proceed() && !FromUtf8(RegistryStore::LastComponent(path_), name)) {
      call.Fail(kFailure);
    }
    return name;
  }

  // Takes a snapshot of the child names under a new cookie. Keys added or removed later do not
  // change what this enumeration returns, and several enumerations of one key can run side by
  // side.
  EnumerationCookie BeginEnumeration(StatusChain& status) override {
    Call call(*session_, "beginEnumeration", path_, status);
    if (!call.Proceed()) return 0;
    Enumeration enumeration;
    // The directory is read before the lock is taken, so other threads using this key do not wait
    // for the disk.
    if (!session_->Store().Children(path_, enumeration.names)) {
      call.Fail(kNotFound);
      return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Incremented before use, so the first cookie is 1 and differs from the 0 returned on failure.
    const EnumerationCookie cookie = ++lastCookie_;
    enumerations_[cookie] = std::move(enumeration);
    return cookie;
  }

  void EndEnumeration(EnumerationCookie& cookie, StatusChain& status) override {
    Call call(*session_, "endEnumeration", path_, status);
    if (!call.Proceed()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing an unknown cookie, such as one already ended and reset to 0, does nothing and is not
    // an error. When the call is skipped or fails earlier, the cookie and its snapshot both stay.
    enumerations_.erase(cookie);
    cookie = 0;
  }

  bool FirstChild(WideString& name, RegistryKey*& key, EnumerationCookie& cookie,
                  StatusChain& status) override {
    return Child("firstChild", true, name, key, cookie, status);
  }
  bool NextChild(WideString& name, RegistryKey*& key, EnumerationCookie& cookie,
                 StatusChain& status) override {
    return Child("nextChild", false, name, key, cookie, status);
  }


 private:
  struct Enumeration {
    std::vector<std::string> names;
    // Position in names of the next child to return; FirstChild sets it back to 0.
    size_t next = 0;
    // Counts the children handed out and is not reset by FirstChild. With two children, the calls
    // first, next, first get answer numbers 0, 1 and 2, which are the numbers a "nokey" directive
    // refers to.
    uint64_t answers = 0;
  };

  // Shared step of FirstChild and NextChild. False means either the end of the list, with the
  // status untouched, or a failure, with a negative status. True with a null key is also possible,
  // through an injected fault.
  bool Child(const char* operation, bool first, WideString& name, RegistryKey*& key,
             EnumerationCookie cookie, StatusChain& status) {
    // Cleared before the frame is built, so the caller sees null even if the frame throws or skips
    // the call.
    key = nullptr;
    Call call(*session_, operation, path_, status);
    if (!call.Proceed()) return false;
    std::string childName;
    uint64_t answer = 0;
    {
      // The lock covers just the lookup and the advance of the cursor. The reference into the map
      // must not be used after this block, as another thread may end the enumeration.
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = enumerations_.find(cookie);
      if (found == enumerations_.end()) {
        call.Fail(kInvalidArgument);
        return false;
      }
      Enumeration& enumeration = found->second;
      if (first) enumeration.next = 0;
      if (enumeration.next >= enumeration.names.size()) return false;
      childName = enumeration.names[enumeration.next++];
      answer = enumeration.answers++;
    }
    const std::string childPath = RegistryStore::ChildPath(path_, childName);
    // The name handed out is the child's full path, not its last component: child "b" of "/a"
    // comes back as "/a/b". The cursor has already moved, so a name that fails to convert is
    // passed over by the following call.
    if (!FromUtf8(childPath, name)) {
      call.Fail(kFailure);
      return false;
    }
    if (session_->Faults().AnswersWithoutKey(path_, answer)) return true;
    key = Adopt(new Key(session_, childPath));
    return true;
  }

  // Shared with the handle and the other objects of the session, so a key stays usable after the
  // handle that opened it is released.
  std::shared_ptr<Session> session_;
  std::string path_;
  // Guards enumerations_ and lastCookie_.
  std::mutex mutex_;
  std::map<EnumerationCookie, Enumeration> enumerations_;
  EnumerationCookie lastCookie_ = 0;
};

class Handle final : public RegistryHandle, public SimObject {
 public:
  // The base reads the root through session before session_ takes it over; bases being initialised
  // first makes this order hold.
  explicit Handle(std::shared_ptr<Session> session)
      : SimObject("handle", session->Store().Root()), session_(std::move(session)) {}

  int32_t AddReference() noexcept override { return AddRef(); }
  int32_t Release() noexcept override { return DropRef(); }

  // Transaction calls pass an empty path to the frame, so the fault directives that match them are
  // those without a path. The caller's id is written only on success.
  void BeginTransaction(Guid& id, StatusChain& status) override {
    Call call(*session_, "beginTransaction", "", status);
    if (!call.Proceed()) return;
    Guid fresh;
    fresh.Generate();
    std::lock_guard<std::mutex> lock(mutex_);
    transactions_[fresh] = Transaction();
    id = fresh;
  }

  void EndTransaction(Guid& id, StatusChain& status) override {
    Call call(*session_, "endTransaction", "", status);
    if (!call.Proceed()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Ending drops the transaction: its deletions were applied at commit, or are rolled back now.
    if (transactions_.erase(id) == 0) call.Fail(kInvalidArgument);
  }

  void EnlistTransaction(Guid& id, StatusChain& status) override {
    Call call(*session_, "enlistTransaction", "", status);
    if (!call.Proceed()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction* transaction = FindOpen(id);
    if (transaction == nullptr) {
      call.Fail(kInvalidArgument);
      return;
    }
    // DeleteKey refuses a transaction without this mark, so enlisting has to come between
    // beginning and deleting.
    transaction->enlisted = true;
  }

  void CommitTransaction(Guid& id, StatusChain& status) override {
    Call call(*session_, "commitTransaction", "", status);
    if (!call.Proceed()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction* transaction = FindOpen(id);
    if (transaction == nullptr) {
      call.Fail(kInvalidArgument);
      return;
    }
    // Set before the removals, so a second commit is refused even if some of them fail. The entry
    // stays in the map until EndTransaction erases it.
    transaction->committed = true;
    // Removals run in the order they were queued, and a failure does not stop the rest. Queuing
    // "/a" and then "/a/b" ends in kFailure, since the first removal already took the second key
    // away.
    for (const std::string& path : transaction->deletions) {
      if (!session_->Store().RemoveKey(path)) call.Fail(kFailure);
    }
  }

  RegistryKey* OpenKey(const WideString& path, StatusChain& status) override {
    std::string utf8Path;
    const bool converted = ToUtf8(path, utf8Path);
    Call call(*session_, "openKey", utf8Path, status);
    if (!call.Proceed()) return nullptr;
    // A malformed path and a missing key get different codes, so the form is tested before the
    // store is asked.
    if (!converted || !RegistryStore::IsKeyPath(utf8Path)) {
      call.Fail(kInvalidArgument);
      return nullptr;
    }
    if (!session_->Store().KeyExists(utf8Path)) {
      call.Fail(kNotFound);
      return nullptr;
    }
    return Adopt(new Key(session_, utf8Path));
  }

  // Only queues the path: the directory stays, and KeyExists keeps answering true, until the
  // transaction is committed. The root key is refused here, before anything is queued.
  void DeleteKey(const WideString& path, Guid id, StatusChain& status) override {
    std::string utf8Path;
    const bool converted = ToUtf8(path, utf8Path);
    Call call(*session_, "deleteKey", utf8Path, status);
    if (!call.Proceed()) return;
    if (!converted || !RegistryStore::IsKeyPath(utf8Path) || utf8Path == "/") {
      call.Fail(kInvalidArgument);
      return;
    }
    if (!session_->Store().KeyExists(utf8Path)) {
      call.Fail(kNotFound);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction* transaction = FindOpen(id);
    if (transaction == nullptr || !transaction->enlisted) {
      call.Fail(kInvalidArgument);
      return;
    }
    transaction->deletions.push_back(utf8Path);
  }

  bool KeyExists(const WideString& path, StatusChain& status) override {
    std::string utf8Path;
    const bool converted = ToUtf8(path, utf8Path);
    Call call(*session_, "keyExists", utf8Path, status);
    if (!call.Proceed()) return false;
    if (!converted || !RegistryStore::IsKeyPath(utf8Path)) {
      call.Fail(kInvalidArgument);
      return false;
    }
    // A missing key is an ordinary false with the status unchanged; only a path that is malformed
    // or does not convert is an error.
    return session_->Store().KeyExists(utf8Path);
  }

 private:
  // State between begin and end. The deletions are paths not yet applied, so erasing an
  // uncommitted entry is all a rollback takes.
  struct Transaction {
    bool enlisted = false;
    bool committed = false;
    std::vector<std::string> deletions;
  };

  // A begun transaction that is not committed yet, or null; called under mutex_.
  Transaction* FindOpen(const Guid& id) {
    // The pointer returned leads into the map, so it must not be kept once mutex_ is released:
    // EndTransaction may erase the entry.
    const auto found = transactions_.find(id);
    return found == transactions_.end() || found->second.committed ? nullptr : &found->second;
  }

  std::shared_ptr<Session> session_;
  std::mutex mutex_;
  std::map<Guid, Transaction> transactions_;
};

class Interface final : public RegistryInterface, public SimObject {
 public:
  Interface() : SimObject("interface", "") {}

  int32_t AddReference() noexcept override { return AddRef(); }
  int32_t Release() noexcept override { return DropRef(); }

  // The session is built before the frame because the frame takes its faults and its log from
  // there. For the same reason an exception while building it becomes kFailure without a log line.
  RegistryHandle* Open(const WideString& rootDirectory, StatusChain& status) override {
    std::string root;
    const bool converted = ToUtf8(rootDirectory, root);
    std::shared_ptr<Session> session;
    try {
      session = std::make_shared<Session>(root);
    } catch (...) {
      status.SetCode(kFailure);
      return nullptr;
    }
    Call call(*session, "open", root, status);
    if (!call.Proceed()) return nullptr;
    if (!converted || !session->Store().Valid()) {
      call.Fail(kNotFound);
      return nullptr;
    }
    // The handle takes its own share of the session, which then lives as long as the handle or any
    // key or value opened from it.
    return Adopt(new Handle(session));
  }
};

}  // namespace

__attribute__((visibility("default"))) RegistryInterface* GetInterface(unsigned long version,
                                                                      StatusChain& status) {
  // An unset status is let through although other negative codes stop the call, so a caller may
  // pass a fresh chain; success then sets it to 0.
  if (status.GetCode() < 0 && status.GetCode() != StatusChain::kNotSet) return nullptr;
  if (version != kInterfaceVersion) {
    status.SetCode(kNoInterface);
    return nullptr;
  }
  try {
    // Returned without going through Adopt, so no reference is added here, unlike for the objects
    // the other factories hand out.
    RegistryInterface* entry = new Interface;
    status.SetCode(0);
    return entry;
  } catch (...) {
    status.SetCode(kFailure);
    return nullptr;
  }
}

}  // namespace publicInterface
}  // namespace portableRegistry
}  // namespace vq
