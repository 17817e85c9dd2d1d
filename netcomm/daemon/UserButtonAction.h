// The user button: held down for more than three seconds, it runs the user-button action script.
#pragma once

namespace nUserButtonAction {
// Starts the button thread when none runs.
void start();
// Stops and deletes it; waits for a running action script.
void stop();
}  // namespace nUserButtonAction
