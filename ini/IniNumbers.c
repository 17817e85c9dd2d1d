/* Floating-point text in the "C" locale whatever locale the process runs in, so that a file holds
 * "0.5" and not "0,5" and reads back the same everywhere. */
#include <locale.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "ini/IniInternal.h"

static locale_t cLocale = (locale_t)0;
static pthread_once_t cLocaleOnce = PTHREAD_ONCE_INIT;

static void make_c_locale(void) { cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0); }

double ini_strtod_c(const char* text, char** end) {
  pthread_once(&cLocaleOnce, make_c_locale);
  return cLocale != (locale_t)0 ? strtod_l(text, end, cLocale) : strtod(text, end);
}

int ini_format_double(char* buffer, size_t size, double number) {
  pthread_once(&cLocaleOnce, make_c_locale);
  locale_t previous = cLocale != (locale_t)0 ? uselocale(cLocale) : (locale_t)0;
  int n = snprintf(buffer, size, "%.14e", number);
  if (previous != (locale_t)0) uselocale(previous);
  return n;
}
