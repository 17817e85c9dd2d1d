/*
 * Replaces an adapter's firmware from a pkf file. FieldUpgrade reads and checks the whole file
 * before it opens the device, moves the adapter into its bootloader if needed, then erases, writes
 * each sector, validates and starts the application. CheckPkfSectors supplies the erase count, and
 * SwitchDeviceMode handles both mode changes by reopening the same link. The order matters: once
 * the erase has begun, a failure returns without restoring the former application.
 */
#include "FieldUpgrade.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "PkfImage.h"
#include "ServiceRequests.h"
#include "StatusReporter.h"

namespace nFctl {

namespace {

// With the tries below, the sleeps of one mode switch add up to at most 800 + 25 * 100 + 49 * 100
// = 8200 ms, besides the time the requests take.
constexpr uint32_t kModeRequestSettleMs = 800;
constexpr uint32_t kPollMs = 100;
constexpr int kReopenTries = 25;
constexpr int kModeStatusTries = 50;
constexpr uint64_t kMaxEraseCount = 0xFFFF;

}  // namespace

int32_t SwitchDeviceMode(DeviceList& list, AdapterLink& link, bool toApplication, const SleepFunction& sleep) {
  const int32_t failed = toApplication ? -108 : -103;
  int32_t result = toApplication ? RequestRunApplication(link) : RequestEnterBootloader(link);
  if (result != 0) return result;
  sleep(kModeRequestSettleMs);

  const char wanted = toApplication ? 'A' : 'B';
  bool reached = false;
  bool reopenFailed = false;
  for (int attempt = 0; attempt < kReopenTries && !reached; ++attempt) {
    // The result is not needed: a failed refresh keeps the old records, and the next try reads
    // again.
    list.Refresh();
    if (link.Open(list) == 0) {
      // The first letter is enough to tell "Application" from "Bootloader".
      reached = link.GetDeviceRecord(list).status[0] == wanted;
    } else {
      reopenFailed = true;
    }
    if (!reached) sleep(kPollMs);
  }
  // If every open worked but the record never showed the wanted mode, the status poll below still
  // decides.
  if (!reached && reopenFailed) return failed;

  for (int attempt = 0; attempt < kModeStatusTries; ++attempt) {
    uint8_t first = 0, second = 0;
    // Starting the application needs bit 0 of the first status byte; for the bootloader an
    // answered request is enough.
    if (RequestModeStatus(link, first, second) == 0 && (!toApplication || (first & 1u) != 0)) return 0;
    if (attempt + 1 < kModeStatusTries) sleep(kPollMs);
  }
  return failed;
}

int32_t CheckPkfSectors(PkfImage& image, uint32_t& eraseCount) {
  uint64_t count = 0;
  for (PkfSector sector = image.FirstSector();; sector = image.NextSector()) {
    if (sector.data == nullptr) {
      if (sector.address != -1) return -203;  // a bad sector header
      break;
    }
    // An address with bit 31 set cannot be flashed; taken as the end of the file it would leave the
    // sectors after it unwritten, so the file is refused before anything is erased.
    if (sector.address < 0) return -203;
    // The count is the highest address plus one, not the number of sectors: addresses 0, 1 and 5
    // give 6. It is kept in 64 bits so that adding one cannot overflow.
    count = std::max<uint64_t>(count, static_cast<uint64_t>(sector.address) + 1);
  }
  // The erase request carries 16 bits; a larger count would erase too little and leave sectors
  // written over unerased flash.
  if (count > kMaxEraseCount) return -203;
  eraseCount = static_cast<uint32_t>(count);
  return 0;
}

int32_t FieldUpgrade(const char* selector, const std::string& pkfPath, bool verbose,
                     const DeviceEnvironment& environment) {
  StatusReporter& reporter = StatusReporter::Instance();
  reporter.SetVerbose(verbose);
  // Held until the function returns, so two upgrades in one process cannot run at once or mix
  // their progress texts.
  std::lock_guard<std::mutex> operation(reporter.OperationLock());
  if (selector == nullptr) throw std::logic_error("fctl: no device selector");

  reporter.SetText("Opening PKF...");
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> file = ReadPkfFile(pkfPath, size);
  if (!file) return -206;

  reporter.SetText("Checking PKF...");
  PkfImage image = PkfImage::Parse(file.get(), size, kFerrolinkProduct);
  if (image.GetErrorCode() != 0) return image.GetErrorCode();

  reporter.SetText("Checking Device...");
  uint32_t eraseCount = 0;
  int32_t result = CheckPkfSectors(image, eraseCount);
  if (result != 0) return result;
  DeviceList list(environment.sysfsRoot);
  result = list.Refresh();
  if (result != 0) return result;
  AdapterLink link(selector, false, *environment.system, environment.setupProgram);
  if (link.Open(list) != 0) return -102;
  uint8_t mode = 0, spare = 0;
  result = RequestModeStatus(link, mode, spare);
  if (result != 0) return result;
  // Bit 0 set means the application is running; if it is clear, the switch is skipped.
  if ((mode & 1u) != 0) {
    result = SwitchDeviceMode(list, link, false, environment.sleep);
    if (result != 0) return result;
  }

  reporter.SetText("Erasing...");
  result = RequestErase(link, static_cast<uint16_t>(eraseCount));
  if (result != 0) return result;

  // CheckPkfSectors has already walked to the end, so the walk starts again from the first sector.
  PkfSector sector = image.FirstSector();
  for (; sector.data != nullptr && sector.address >= 0; sector = image.NextSector()) {
    // A progress of 50 gives 0.5001; the small offset keeps the first step above zero.
    reporter.SetStep("Flashing...", 0.0001f + static_cast<float>(image.GetProgress()) * 0.01f);
    if (RequestFlashData(link, sector.data, static_cast<uint32_t>(sector.address), sector.size) != 0) return -203;
  }
  // Only a null sector with address -1 is the regular end; leaving the loop in another way means a
  // bad sector.
  if (sector.address != -1 || sector.data != nullptr) return -203;

  reporter.SetText("Validating...");
  bool valid = false;
  result = RequestValidate(link, valid);
  if (result != 0) return result;
  // The adapter answered but did not confirm the image, so the application is not started.
  if (!valid) return -107;

  reporter.SetText("Running Application...");
  return SwitchDeviceMode(list, link, true, environment.sleep);
}

}  // namespace nFctl
