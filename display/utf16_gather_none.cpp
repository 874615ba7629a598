// The gathering steps of the UTF-16 to UTF-8 conversion on a processor the
// build has no byte shuffle for (every one but x86-64): there are none,
// and the portable steps of utf16_convert.cpp serve alone.  CMake builds
// this file where it does not build utf16_gather_x86.cpp.
#include "display/utf16_steps.h"

namespace ferrik::utf16_steps {

bool processor_gathers()
{
    return false;
}

// Never called, as no processor gathers here; converting no unit leaves
// the whole of it to the caller's unit-at-a-time loop, which is right.
std::size_t utf8_steps_gathered(const unsigned char*, std::size_t, unsigned char**)
{
    return 0;
}

}  // namespace ferrik::utf16_steps
