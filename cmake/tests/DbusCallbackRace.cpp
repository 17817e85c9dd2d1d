// A deliberate data race in our code inside a callback that libdbus makes: the data-free function
// that dbus_message_unref runs on another thread (DeliberateRace.h). TsanSuppressions_test runs this
// program and expects the race to be reported.
#include <dbus/dbus.h>

#include <thread>

#include "DeliberateRace.h"

namespace {

__attribute__((noinline)) void FreeMessageData(void*) { deliberate_race::Write(); }

}  // namespace

int main() {
  dbus_int32_t slot = -1;
  if (!dbus_message_allocate_data_slot(&slot)) return 1;
  DBusMessage* message = dbus_message_new_signal("/canary", "canary.Race", "Race");
  if (message == nullptr ||
      !dbus_message_set_data(message, slot, &deliberate_race::value, FreeMessageData)) {
    return 1;
  }
  std::thread unref([message] { dbus_message_unref(message); });
  const int seen = deliberate_race::AwaitAndRead();
  unref.join();
  dbus_message_free_data_slot(&slot);
  return seen == 1 ? 0 : 1;
}
