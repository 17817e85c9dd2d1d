// The user button: held down for more than three seconds, it runs the user-button action script.
//
// A thread ("usr_bttn") samples the button through an FPGA tGlobal object of its own every 100 ms.
// A press whose sampled duration exceeds 3000 ms runs the action once; holding the button longer does
// not repeat it, and the next press starts a new count. The action runs
// "/bin/bash -c /usr/local/qmt/bin/qmtUserButtonAction.sh" as a child process and waits for it without
// a time limit, so the thread does not sample the button while the script runs. A script that cannot
// be started counts as run.
//
// In PC builds the script path lies under the daemon's root prefix (FixedPaths.h), so a daemon run on
// a development machine never runs a script of the host's own /usr/local.
#pragma once

#include <cstdint>
#include <string>

namespace nUserButtonAction {

// What the next start uses. The product reads the monotonic tick counter, sleeps with
// SleepMilliseconds and runs the fixed command line; tests inject a clock, a sleep and a command
// line of their own.
struct Settings {
  uint64_t (*ticksMs)() = nullptr;           // null: TickCounter in milliseconds
  void (*sleepMs)(uint32_t ms) = nullptr;    // null: SleepMilliseconds
  std::wstring commandLine;                  // empty: the product's command line
};

// Settings for the next start; call while no button thread runs.
void setSettings(const Settings& settings);

// The command line the action runs: the settings' one, or "/bin/bash -c " followed by the script
// path under the root prefix. Empty when the rooted path holds characters that bash or the word
// split would read as more than one path (the prefix comes from the environment on a PC).
std::wstring actionCommandLine();

// Starts the button thread when none runs. When the tGlobal object cannot be created it prints
// "UserButtonAction FPGA Error: %d" and starts no thread: the button is then never read and no action
// runs.
void start();
// Stops and deletes the thread: waits for its current sleep and for a running action script to end.
// Nothing happens when no thread runs.
void stop();

}  // namespace nUserButtonAction
