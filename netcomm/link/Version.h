// The daemon's version: printed at start-up and answered to robot programs that ask for it.
#pragma once

constexpr const char* kDaemonVersion = "23.0.0f125";
