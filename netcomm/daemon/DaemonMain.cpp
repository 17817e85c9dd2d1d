/*
 * Runs the daemon on the calling thread: start-up builds the singletons, the RPC server then works
 * on its own thread while this one only polls, and shut-down deletes what exists. The result of
 * start-up is not looked at, so the server is started regardless.
 */
#include "netcomm/daemon/DaemonMain.h"

#include <ace/Signal.h>

#include <csignal>
#include <cstdio>

#include "netcomm/daemon/DaemonComponents.h"
#include "netcomm/link/NetworkCommunication.h"
#include "netcomm/link/Version.h"
#include "netcomm/daemon/StatusIndicator.h"
#include "netcomm/daemon/ProductTable.h"
#include "netcomm/daemon/UserButtonAction.h"
#include "vq/zel/osdep/Sleep.h"

int32_t DaemonMain() {
  // Writes to a driver station or robot program that went away must fail, not end the daemon. No
  // other signal gets a handler.
  ACE_Sig_Set emptyMask;
  ACE_Sig_Action ignorePipe(reinterpret_cast<ACE_SignalHandler>(SIG_IGN), emptyMask, 0);
  if (ignorePipe.register_action(SIGPIPE) != 0) return -1;

  DaemonStartup();
  StartNetCommRPCServer();
  while (IsNetCommRPCServerRunning()) vq::zel::osdep::SleepMilliseconds(1000);
  // The loop also ends when serving failed by itself, and the server thread still has to be joined
  // before the object is deleted.
  StopNetCommRPCServer();
  DeleteNetCommRPCServer();
  DaemonShutdown();
  return 0;
}

int32_t DaemonStartup() {
  std::printf("QMT_NetworkCommunication version: %s\n", kDaemonVersion);
  DetermineTargetClass();
  NetworkCommunication::getInstance();
  StatusIndicator::getInstance();
  nUserButtonAction::start();
  return 0;
}

int32_t DaemonShutdown() {
  nUserButtonAction::stop();
  if (StatusIndicator::hasInstance()) delete StatusIndicator::getInstance();
  if (NetworkCommunication::hasInstance()) delete NetworkCommunication::getInstance();
  return 0;
}
