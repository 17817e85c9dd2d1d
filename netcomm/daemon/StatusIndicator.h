// StatusIndicator: the daemon's driver of the controller's communication LED, mode LED and status
// light, which show the state of the link and of the robot.
#pragma once

class StatusIndicator {
 public:
  // The process-wide object, created on first use (first called by DaemonStartup).
  static StatusIndicator* getInstance();
  static bool hasInstance();
  ~StatusIndicator();

 private:
  StatusIndicator() = default;
  static StatusIndicator* instance_;
};
