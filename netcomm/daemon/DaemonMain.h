// The daemon's start-up, serving loop and shut-down.
//
// Order: SIGPIPE ignored; version line; target class from the product ID; link object (sockets, FPGA
// objects, threads); status light; user button; RPC server. main then polls the server's running flag
// once a second and, when serving ends, takes everything down in the reverse order.
#pragma once

#include <cstdint>

// 0 after an orderly shut-down; -1 when SIGPIPE cannot be ignored (nothing else is started then).
int32_t DaemonMain();
// Each step reports its own failures and start-up goes on; returns 0.
int32_t DaemonStartup();
// Returns 0.
int32_t DaemonShutdown();
