// The NetCommRPC server as main starts and stops it.
//
// DaemonComponents.cpp holds this build's version: the RPC server is not wired in yet, so "serving"
// lasts until StopNetCommRPCServer, and the daemon runs until its process is ended.
#pragma once

void StartNetCommRPCServer();
bool IsNetCommRPCServerRunning();
void StopNetCommRPCServer();
// Deletes the server singleton when it exists.
void DeleteNetCommRPCServer();
