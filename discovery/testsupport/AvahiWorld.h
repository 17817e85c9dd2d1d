// A private DNS-SD world for tests and benchmarks: the process enters its own network and mount
// namespaces, brings up loopback with multicast, and runs a private D-Bus system bus and an
// avahi-daemon restricted to lo (IPv4 only, no wide area, no workstation record). Test controllers
// are published with avahi-publish. Every child is started and stopped by its pid and dies with
// the process (parent-death signal), so nothing outlives a crashed test.
//
// Start() must run on the main thread before any other thread exists: namespaces belong to
// threads, and only threads created afterwards inherit them. The daemon's fixed pid file
// (/run/avahi-daemon/pid) lies on a tmpfs private to the mount namespace, so several test
// processes can each run their own daemon at once. Nothing is written outside that tmpfs.
//
// After Start(), DBUS_SYSTEM_BUS_ADDRESS points at the private bus and AVAHI_COMPAT_NOWARN=1 is set,
// so the dns_sd library of this process talks to the private daemon without its warning.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace discovery_test {

struct ServiceSpec {
  std::string name;
  std::string type = "_vq-sysapi._tcp";
  std::string host;  // host name with ".local"; empty: the daemon's own host name
  uint16_t port = 80;
  std::vector<std::string> txt;  // items as "key=value", "key" or arbitrary bytes
};

// One avahi-publish process; withdrawn (stopped by pid) when destroyed.
class Publication {
 public:
  Publication() = default;
  Publication(pid_t pid, std::string log) : pid_(pid), log_(std::move(log)) {}
  Publication(Publication&& other) noexcept;
  Publication& operator=(Publication&& other) noexcept;
  ~Publication();
  pid_t Pid() const { return pid_; }
  const std::string& Log() const { return log_; }
  void Withdraw();

 private:
  pid_t pid_ = -1;
  std::string log_;
};

class AvahiWorld {
 public:
  // Sets the world up once per process; null when the namespaces cannot be made here (whyNot says
  // why: the caller skips). A daemon that fails to start aborts with its log on standard error.
  static AvahiWorld* Start(std::string* whyNot);
  // The world set up by Start, or null.
  static AvahiWorld* Get();

  // Publishes a service; returns once avahi-publish reports it established.
  Publication Publish(const ServiceSpec& spec);
  // Publishes several at once, waiting for all.
  std::vector<Publication> PublishAll(const std::vector<ServiceSpec>& specs);
  // Publishes an A record host -> ipv4 (no reverse record).
  Publication PublishAddress(const std::string& host, const std::string& ipv4);

  pid_t DaemonPid() const { return daemon_; }
  // Ends avahi-daemon at once (SIGKILL) and reaps it.
  void KillDaemon();
  // Starts avahi-daemon again after KillDaemon and waits until it serves.
  void StartDaemon();

  // The interface index of lo in the private namespace.
  uint32_t LoopbackIndex() const;

  // Stops every child by pid: publishers, avahi-daemon, dbus-daemon.
  void Shutdown();

 private:
  AvahiWorld() = default;
  bool Enter(std::string* whyNot);
  std::string dir_;
  pid_t bus_ = -1;
  pid_t daemon_ = -1;
  int daemonRuns_ = 0;
};

}  // namespace discovery_test
