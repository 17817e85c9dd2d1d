// The NetCommRPC server as main starts, polls and stops it.
//
// Each function reaches the daemon's one server through NetCommRPCServer::getInstance, which
// creates it (handler, processor, Thrift server on the product's abstract socket) on first use.
// Only main's thread calls them.
#pragma once

// Creates the server when needed and starts its thread, once. Construction or start failures pass
// to the caller.
void StartNetCommRPCServer();
// True while the server serves; false once its accept loop has failed (for example because another
// daemon holds the socket name) or after StopNetCommRPCServer.
bool IsNetCommRPCServerRunning();
// Stops serving and joins the server thread. A stopped server is not started again.
void StopNetCommRPCServer();
// Deletes the server singleton when it exists.
void DeleteNetCommRPCServer();
