// Placeholder: the button is not watched yet.
#include "UserButtonAction.h"

namespace nUserButtonAction {
void start() {}
void stop() {}
}  // namespace nUserButtonAction
