/*
 * Carries an ODE message from the handler to the export boundary as an exception, with gODEStatus
 * deciding whether it is shown. InitOde clears that status, so the next error counts as the first
 * again.
 */
#include "physics/OdeErrors.h"

#include <ode/ode.h>

#include <cstdio>

#include "windows.h"

#include "physics/HandleRegistry.h"
#include "physics/OdeLock.h"
#include "physics/Status.h"

namespace fbode {

namespace {

void HandlerThunk(int number, const char* message, va_list args) { ODEErrorHandler(number, message, args); }

}  // namespace

void InstallOdeHandlers() {
  dSetErrorHandler(HandlerThunk);
  dSetDebugHandler(HandlerThunk);
}

int32_t InitOde() {
  OdeLock lock;
  dInitODE2(0);
  InstallOdeHandlers();
  gODEStatus.store(kOk);
  return 0;
}

bool RecordOdeError() {
  int32_t expected = kOk;
  // The exchange succeeds just from kOk, so of two racing errors one gets true.
  return gODEStatus.compare_exchange_strong(expected, kOdeError);
}

void ODEErrorHandler(int number, const char* message, va_list args) {
  OdeError error;
  // Only the first message after InitODE is shown; later ones still must not return into ODE.
  if (RecordOdeError()) {
    char caption[100];
    std::snprintf(caption, sizeof caption, "ODE ERROR %d", number);
    char text[1000];
    if (message == nullptr) message = "";
    std::vsnprintf(text, sizeof text, message, args);
    error.show = true;
    // The strings copy the stack buffers, which are gone once the throw unwinds.
    error.caption = caption;
    error.text = text;
  }
  throw error;
}

int32_t StatusFromCurrentException() noexcept {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type.
    throw;
  } catch (const OdeError& error) {
    if (error.show) {
      MessageBoxA(nullptr, error.text.c_str(), error.caption.c_str(), MB_ICONERROR);
    }
  } catch (const ObjectTableFull&) {
    RecordOdeError();
  } catch (...) {
  }
  return kOdeError;
}

}  // namespace fbode
