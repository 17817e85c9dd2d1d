// The option library's 2.x exception names over its 3.x exceptions, so the command line catches the
// OptionException family whichever interface the installed library offers.
#pragma once

#include <cxxopts.hpp>

namespace cxxopts {
#if defined(CXXOPTS__VERSION_MAJOR) && CXXOPTS__VERSION_MAJOR >= 3
using OptionException = exceptions::exception;
using OptionParseException = exceptions::parsing;
#endif
}  // namespace cxxopts
