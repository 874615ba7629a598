// What the program prints of its own that does not depend on the case,
// with "\n" line ends (end-to-end tests turn them into the build's line
// ends with e2e::text).  Every other text: support::message().
#pragma once

#include <string>

#include "tests/support/support.h"
#include "text/texts.h"
#include "version.h"

namespace expected {

inline const std::string banner = support::message(ferrik::text::banner, {FERRIK_VERSION});

inline const std::string usage = ferrik::text::usage;

}  // namespace expected
