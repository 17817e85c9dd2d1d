// A scripted test double of the dns_sd client interface (the calls the discovery library makes),
// for what a real daemon cannot be made to send: chosen callbacks and error codes, more-coming
// flags, short records, and wake-ups that run no callback.
//
// Each operation (browse, resolve, record query) takes the next script queued for it: browses in
// order, resolves by instance name, queries by (host name, interface index), falling back to the
// default query script. A script says what the starting call returns and what each
// DNSServiceProcessResult does: a round runs its replies as callbacks (none: a wake-up without a
// callback) and returns its result. The reference's socket is readable while rounds remain, and
// never after. An operation without a script starts and never becomes readable.
//
// The double records every call (kind, flags, interface, names) and counts live references, so a
// test can check what the library asked and that it released everything. Callbacks run without the
// double's lock held (a callback may start further operations). TXTRecordGetCount and
// TXTRecordGetItemAtIndex parse TXT bytes as the interface describes. Thread-safe.
#pragma once

#include <dns_sd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace dnssd_script {

enum class Kind { kBrowse, kResolve, kQuery };

// One callback. Fields used by each kind: browse: name, type, domain; resolve: name (full name),
// host, port (host order), txt (record bytes); query: name (full name), rrtype, rrclass, data, ttl.
struct Reply {
  DNSServiceFlags flags = 0;
  uint32_t interfaceIndex = 1;
  DNSServiceErrorType error = 0;
  std::string name;
  std::string type;
  std::string domain;
  std::string host;
  uint16_t port = 0;
  std::string txt;
  uint16_t rrtype = kDNSServiceType_A;
  uint16_t rrclass = kDNSServiceClass_IN;
  std::string data;
  uint32_t ttl = 120;
};

struct Round {
  std::vector<Reply> replies;      // run in order; none: a wake-up without a callback
  DNSServiceErrorType result = 0;  // what DNSServiceProcessResult returns
};

struct Script {
  DNSServiceErrorType startError = 0;  // non-zero: the starting call fails with it, no reference
  std::vector<Round> rounds;
};

void QueueBrowse(const Script& script);
void QueueResolve(const std::string& instanceName, const Script& script);
void QueueQuery(const std::string& host, uint32_t interfaceIndex, const Script& script);
// Used by queries that have no queued script (an empty script: never readable).
void SetDefaultQuery(const Script& script);

struct Call {
  Kind kind;
  DNSServiceFlags flags;
  uint32_t interfaceIndex;
  std::string name;  // browse: the type; resolve: the instance name; query: the full name
  std::string type;
  std::string domain;
  uint16_t rrtype = 0;
  uint16_t rrclass = 0;
};

std::vector<Call> Calls();
int LiveReferences();
// Forgets scripts, calls and counts (references still live stay counted).
void Reset();

// Builders.
Reply BrowseReply(const std::string& name, uint32_t interfaceIndex, DNSServiceFlags flags,
                  const std::string& type = "_vq-sysapi._tcp.", const std::string& domain = "local.");
Reply ResolveReply(const std::string& fullName, const std::string& host, uint16_t port, const std::string& txt,
                   uint32_t interfaceIndex = 1);
Reply AddressReply(const std::string& fullName, const std::string& data, DNSServiceFlags flags = 0,
                   uint32_t interfaceIndex = 1);
Reply ErrorReply(DNSServiceErrorType error);
// TXT record bytes from items ("key=value", "key", ...); no items gives the empty record (one 0).
std::string Txt(std::initializer_list<std::string> items);
std::string Txt(const std::vector<std::string>& items);
std::string Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// A script of one round with these replies.
Script OneRound(std::initializer_list<Reply> replies, DNSServiceErrorType result = 0);

}  // namespace dnssd_script
