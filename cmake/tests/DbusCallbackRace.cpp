// A deliberate data race in our code inside a callback that libdbus makes: the data-free function
// that dbus_message_unref runs on another thread writes a value, the main thread reads it after a
// relaxed flag, which orders nothing for the sanitizer. TsanSuppressions_test runs this program and
// expects the race to be reported.
#include <dbus/dbus.h>

#include <atomic>
#include <thread>

namespace {

int racedValue;
std::atomic<bool> written{false};

__attribute__((noinline)) void FreeMessageData(void*) {
  racedValue = 1;
  written.store(true, std::memory_order_relaxed);
}

}  // namespace

int main() {
  dbus_int32_t slot = -1;
  if (!dbus_message_allocate_data_slot(&slot)) return 1;
  DBusMessage* message = dbus_message_new_signal("/canary", "canary.Race", "Race");
  if (message == nullptr || !dbus_message_set_data(message, slot, &racedValue, FreeMessageData)) {
    return 1;
  }
  std::thread unref([message] { dbus_message_unref(message); });
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
  const int seen = racedValue;
  unref.join();
  dbus_message_free_data_slot(&slot);
  return seen == 1 ? 0 : 1;
}
