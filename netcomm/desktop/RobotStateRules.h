// How a decoded control packet moves the desktop link's robot state: a pure function, so that the
// e-stop latch, the enabling rules and the stall rule can be checked without sockets. The link
// object applies the result under its state lock and then acts on it (prints, schedules the usage
// report).
#pragma once

// The state that outlives a packet.
struct RobotFlags {
  bool enabled = false;
  bool eStopped = false;  // latched: only destroying the link object clears it
  bool programStalled = false;
  bool userProgramStarted = false;
};

// What the decoder read from the accepted packet.
struct PacketBits {
  bool fieldAttached = false;
  bool enabled = false;
  bool eStopped = false;
  bool autonomous = false;
  bool test = false;
  bool requestBit4 = false;
};

struct RobotStateStep {
  RobotFlags flags;
  bool fieldAttached = false;
  bool autonomous = false;
  bool test = false;
  bool eStopSeen = false;  // e-stop latched by this packet ("E-Stopped!" is printed)
  bool becameEnabled =
      false;  // the robot was enabled by this packet (the usage report is scheduled)
};

// The robot is disabled when the driver station disables it, or when the program stalled while no
// field is attached; it is enabled again only when the station enables it, it is not e-stopped, and
// the program is not stalled (or a field is attached, which overrides the stall).
RobotStateStep NextRobotState(const RobotFlags& before, const PacketBits& packet);
