/*
 * Answers the dns_sd client calls by replaying queued scripts instead of talking to a daemon. A
 * starting call takes its script under the lock in S(), then passes it to Start, which logs the
 * call and builds a reference around a socket pair; the callback is stored once Start has
 * succeeded. DNSServiceProcessResult then spends one byte and one round per call and turns the
 * round's replies into callbacks. Queues, call log and live count are process-wide behind one
 * mutex, while a reference's own fields are used without it. A script must be queued before the
 * operation that is to take it starts.
 */
#include "discovery/dnssd_script/DnssdScript.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

struct _DNSServiceRef_t {
  dnssd_script::Kind kind;
  // Both ends stay open until DNSServiceRefDeallocate: closing [1] early would make [0] readable
  // at end of file with no round left.
  int fds[2];  // [0] is handed out; one byte waits in it per remaining round
  dnssd_script::Script script;
  size_t next = 0;
  // Only the pointer that matches kind is ever set, so kind must decide which one is called.
  DNSServiceBrowseReply browse = nullptr;
  DNSServiceResolveReply resolve = nullptr;
  DNSServiceQueryRecordReply query = nullptr;
  void* context = nullptr;
};

namespace dnssd_script {
namespace {

// Guarded by lock throughout. Take leaves an emptied deque in its map, so a key that is found may
// still have nothing queued.
struct State {
  std::mutex lock;
  std::deque<Script> browses;
  std::map<std::string, std::deque<Script>> resolves;
  std::map<std::pair<std::string, uint32_t>, std::deque<Script>> queries;
  Script defaultQuery;
  std::vector<Call> calls;
  int live = 0;
};

State& S() {
  static State* state = new State;  // never destroyed: references may outlive static destruction
  return *state;
}

// The caller holds the lock. A missing queue and an empty one both give a script with no start
// error and no rounds.
Script Take(std::deque<Script>* queue) {
  if (queue == nullptr || queue->empty()) return Script();
  Script s = queue->front();
  queue->pop_front();
  return s;
}

// Records the call, takes its script and makes the reference; the start error when scripted.
DNSServiceErrorType Start(DNSServiceRef* out, Kind kind, const Call& call, Script script, void* context,
                          _DNSServiceRef_t** made) {
  {
    // Logged before any check, so Calls() also shows the calls that fail below.
    std::lock_guard<std::mutex> hold(S().lock);
    S().calls.push_back(call);
  }
  if (out == nullptr) return kDNSServiceErr_BadParam;
  if (script.startError != 0) return script.startError;
  auto* ref = new _DNSServiceRef_t;
  ref->kind = kind;
  ref->script = std::move(script);
  ref->context = context;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ref->fds) != 0) {
    delete ref;
    return kDNSServiceErr_NoMemory;
  }
  // One byte per round goes in up front: three rounds put "rrr" in the socket, and it falls silent
  // after the third read. A short write is a failure, because the rounds without a byte would
  // never be signalled.
  std::string bytes(ref->script.rounds.size(), 'r');
  if (!bytes.empty() && write(ref->fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(ref->fds[0]);
    close(ref->fds[1]);
    delete ref;
    return kDNSServiceErr_NoMemory;
  }
  {
    // Counted last, so the failure paths above have no count to undo.
    std::lock_guard<std::mutex> hold(S().lock);
    ++S().live;
  }
  *out = ref;
  *made = ref;
  return kDNSServiceErr_NoError;
}

}  // namespace

// All browses share this one queue, whatever type, domain or interface they ask for.
void QueueBrowse(const Script& script) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().browses.push_back(script);
}

void QueueResolve(const std::string& instanceName, const Script& script) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().resolves[instanceName].push_back(script);
}

// Both parts must match the query's arguments exactly: a script queued for interface 2 is not
// found by a query on interface 0. The record type plays no part.
void QueueQuery(const std::string& host, uint32_t interfaceIndex, const Script& script) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().queries[{host, interfaceIndex}].push_back(script);
}

// Copied for each query that falls back to it and not used up, unlike a queued script.
void SetDefaultQuery(const Script& script) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().defaultQuery = script;
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().calls;
}

int LiveReferences() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().live;
}

// The live count is left alone because outstanding references still lower it: with one live,
// zeroing it here would give -1 on release.
void Reset() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().browses.clear();
  S().resolves.clear();
  S().queries.clear();
  S().defaultQuery = Script();
  S().calls.clear();
}

Reply BrowseReply(const std::string& name, uint32_t interfaceIndex, DNSServiceFlags flags, const std::string& type,
                  const std::string& domain) {
  Reply r;
  r.name = name;
  r.interfaceIndex = interfaceIndex;
  r.flags = flags;
  r.type = type;
  r.domain = domain;
  return r;
}

// Pass the port in host order; DNSServiceProcessResult swaps it on delivery.
Reply ResolveReply(const std::string& fullName, const std::string& host, uint16_t port, const std::string& txt,
                   uint32_t interfaceIndex) {
  Reply r;
  r.name = fullName;
  r.host = host;
  r.port = port;
  r.txt = txt;
  r.interfaceIndex = interfaceIndex;
  return r;
}

// The record type and class keep Reply's defaults, A and IN; set rrtype on the result to deliver
// another type.
Reply AddressReply(const std::string& fullName, const std::string& data, DNSServiceFlags flags,
                   uint32_t interfaceIndex) {
  Reply r;
  r.name = fullName;
  r.data = data;
  r.flags = flags;
  r.interfaceIndex = interfaceIndex;
  return r;
}

Reply ErrorReply(DNSServiceErrorType error) {
  Reply r;
  r.error = error;
  return r;
}

std::string Txt(const std::vector<std::string>& items) {
  if (items.empty()) return std::string(1, '\0');
  std::string out;
  for (const std::string& item : items) {
    // The length byte and the data are both cut at 255, so they agree. "a=1" becomes the byte 3
    // followed by its three characters.
    out.push_back(static_cast<char>(item.size() > 255 ? 255 : item.size()));
    out.append(item, 0, 255);
  }
  return out;
}

std::string Txt(std::initializer_list<std::string> items) { return Txt(std::vector<std::string>(items)); }

// Bytes come out in network order, as in an A record: 192, 168, 0, 1 gives C0 A8 00 01. The braced
// list keeps the zero byte inside the string.
std::string Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

Script OneRound(std::initializer_list<Reply> replies, DNSServiceErrorType result) {
  Script s;
  s.rounds.push_back(Round{replies, result});
  return s;
}

}  // namespace dnssd_script

using dnssd_script::Call;
using dnssd_script::Kind;
using dnssd_script::S;

extern "C" {

int DNSSD_API DNSServiceRefSockFD(DNSServiceRef ref) { return ref == nullptr ? -1 : ref->fds[0]; }

DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef ref) {
  if (ref == nullptr) return kDNSServiceErr_BadReference;
  // Must come before the read: the socket is blocking and its other end is open, so a read with no
  // byte waiting would hang.
  if (ref->next >= ref->script.rounds.size()) return kDNSServiceErr_NoError;
  char byte;
  if (read(ref->fds[0], &byte, 1) != 1) return kDNSServiceErr_Unknown;
  // The round is copied and next moved on before any callback runs, so a nested call on the same
  // reference gets the following round.
  const dnssd_script::Round round = ref->script.rounds[ref->next++];
  for (const dnssd_script::Reply& r : round.replies) {
    switch (ref->kind) {
      case Kind::kBrowse:
        ref->browse(ref, r.flags, r.interfaceIndex, r.error, r.name.c_str(), r.type.c_str(), r.domain.c_str(),
                    ref->context);
        break;
      case Kind::kResolve:
        // The interface hands the port over in network order. The string and TXT pointers refer to
        // the local copy of the round, so they are good only during the callback.
        ref->resolve(ref, r.flags, r.interfaceIndex, r.error, r.name.c_str(), r.host.c_str(), htons(r.port),
                     static_cast<uint16_t>(r.txt.size()), reinterpret_cast<const unsigned char*>(r.txt.data()),
                     ref->context);
        break;
      case Kind::kQuery:
        ref->query(ref, r.flags, r.interfaceIndex, r.error, r.name.c_str(), r.rrtype, r.rrclass,
                   static_cast<uint16_t>(r.data.size()), r.data.data(), r.ttl, ref->context);
        break;
    }
  }
  // A non-zero result does not hold back the replies; they have all been delivered by now.
  return round.result;
}

void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef ref) {
  if (ref == nullptr) return;
  close(ref->fds[0]);
  close(ref->fds[1]);
  delete ref;
  std::lock_guard<std::mutex> hold(S().lock);
  --S().live;
}

DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef* out, DNSServiceFlags flags, uint32_t interfaceIndex,
                                               const char* type, const char* domain, DNSServiceBrowseReply callback,
                                               void* context) {
  // Null strings are logged as empty ones, since a std::string cannot be built from a null
  // pointer.
  Call call{Kind::kBrowse, flags, interfaceIndex, type ? type : "", type ? type : "", domain ? domain : "", 0, 0};
  dnssd_script::Script script;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    // The lock is let go before Start, which takes the same non-recursive mutex itself and would
    // deadlock.
    script = dnssd_script::Take(&S().browses);
  }
  _DNSServiceRef_t* ref = nullptr;
  DNSServiceErrorType err = dnssd_script::Start(out, Kind::kBrowse, call, script, context, &ref);
  if (err == 0) ref->browse = callback;
  return err;
}

DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef* out, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                const char* name, const char* type, const char* domain,
                                                DNSServiceResolveReply callback, void* context) {
  Call call{Kind::kResolve, flags, interfaceIndex, name ? name : "", type ? type : "", domain ? domain : "", 0, 0};
  dnssd_script::Script script;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    // Using find rather than operator[] keeps a lookup of an unknown name from adding an empty
    // queue.
    auto it = S().resolves.find(call.name);
    script = dnssd_script::Take(it == S().resolves.end() ? nullptr : &it->second);
  }
  _DNSServiceRef_t* ref = nullptr;
  DNSServiceErrorType err = dnssd_script::Start(out, Kind::kResolve, call, script, context, &ref);
  if (err == 0) ref->resolve = callback;
  return err;
}

DNSServiceErrorType DNSSD_API DNSServiceQueryRecord(DNSServiceRef* out, DNSServiceFlags flags,
                                                    uint32_t interfaceIndex, const char* fullName, uint16_t rrtype,
                                                    uint16_t rrclass, DNSServiceQueryRecordReply callback,
                                                    void* context) {
  Call call{Kind::kQuery, flags, interfaceIndex, fullName ? fullName : "", "", "", rrtype, rrclass};
  dnssd_script::Script script;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    auto it = S().queries.find({call.name, interfaceIndex});
    // An emptied queue counts as none: with one script queued, the first query takes it and the
    // second gets the default.
    if (it != S().queries.end() && !it->second.empty()) {
      script = dnssd_script::Take(&it->second);
    } else {
      script = S().defaultQuery;
    }
  }
  _DNSServiceRef_t* ref = nullptr;
  DNSServiceErrorType err = dnssd_script::Start(out, Kind::kQuery, call, script, context, &ref);
  if (err == 0) ref->query = callback;
  return err;
}

// Steps from length byte to length byte. For 3 "a=1" 0 1 "b" (7 bytes) it stops at 0, 4 and 5,
// skips the empty item at 4 and returns 2. An item that claims to run past the end stops the walk,
// and those before it still count.
uint16_t DNSSD_API TXTRecordGetCount(uint16_t length, const void* record) {
  const auto* p = static_cast<const uint8_t*>(record);
  uint16_t count = 0;
  for (size_t at = 0; p != nullptr && at < length; at += 1 + p[at]) {
    if (at + 1 + p[at] > length) break;
    if (p[at] != 0) ++count;
  }
  return count;
}

// Skips empty items just as TXTRecordGetCount does, so the indexes from 0 to count - 1 are the
// ones that find an item.
DNSServiceErrorType DNSSD_API TXTRecordGetItemAtIndex(uint16_t length, const void* record, uint16_t index,
                                                      uint16_t keyBufferLength, char* key, uint8_t* valueLength,
                                                      const void** value) {
  const auto* p = static_cast<const uint8_t*>(record);
  uint16_t seen = 0;
  for (size_t at = 0; p != nullptr && at < length; at += 1 + p[at]) {
    size_t n = p[at];
    if (at + 1 + n > length) break;
    if (n == 0) continue;
    if (seen++ != index) continue;
    const uint8_t* item = p + at + 1;
    const void* eq = std::memchr(item, '=', n);
    // The first '=' splits the item: "k=a=b" gives key "k" and value "a=b". Without one, the whole
    // item is the key.
    size_t keyLength = eq != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(eq) - item) : n;
    // One byte more for the terminator: a 3-byte key needs a buffer of 4. On failure no output is
    // written.
    if (keyLength + 1 > keyBufferLength) return kDNSServiceErr_NoMemory;
    std::memcpy(key, item, keyLength);
    key[keyLength] = '\0';
    // The value points into the caller's record and lives only as long as it. "k=" gives a
    // non-null pointer with length 0, while "k" gives null.
    if (eq != nullptr) {
      *value = item + keyLength + 1;
      *valueLength = static_cast<uint8_t>(n - keyLength - 1);
    } else {
      *value = nullptr;
      *valueLength = 0;
    }
    return kDNSServiceErr_NoError;
  }
  return kDNSServiceErr_Invalid;
}

}  // extern "C"
