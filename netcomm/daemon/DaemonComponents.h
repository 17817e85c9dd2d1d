// The daemon's components around the link object, as main starts and stops them: the status light,
// the user-button thread and the NetCommRPC server.
//
// DaemonComponents.cpp holds this build's versions: the status light and the user button are not
// part of it yet, so they start nothing; the RPC server is not wired in yet, so "serving" lasts until
// StopNetCommRPCServer, and the daemon runs until its process is ended.
#pragma once

// StatusIndicator::getInstance: starts the status-light thread.
void StartStatusIndicator();
// Deletes the status indicator when it exists (light left on).
void StopStatusIndicator();

namespace nUserButtonAction {
void start();
void stop();
}  // namespace nUserButtonAction

void StartNetCommRPCServer();
bool IsNetCommRPCServerRunning();
void StopNetCommRPCServer();
// Deletes the server singleton when it exists.
void DeleteNetCommRPCServer();
