// Switches the process locale (LC_ALL) for the duration of a test and restores the previous one;
// processes run in the "C" locale, so tests that need another one set it through here.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_;
};

// Skips the test when the machine lacks the locale.
#define VQ_REQUIRE_LOCALE(guard) \
  if (!(guard).ok()) GTEST_SKIP() << "locale not available"
