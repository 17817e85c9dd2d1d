/*
 * Forwards main's calls to the server singleton.
 */
#include "netcomm/daemon/DaemonComponents.h"

#include "netcomm/rpc/NetCommRPCServer.h"

void StartNetCommRPCServer() { NetCommRPCServer::getInstance()->start(); }

bool IsNetCommRPCServerRunning() { return NetCommRPCServer::getInstance()->isRunning(); }

void StopNetCommRPCServer() { NetCommRPCServer::getInstance()->stop(); }

void DeleteNetCommRPCServer() {
  // Asking hasInstance first matters because getInstance would create a server just to delete it.
  if (NetCommRPCServer::hasInstance()) delete NetCommRPCServer::getInstance();
}
