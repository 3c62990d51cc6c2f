#pragma once
// printf into a string, for the modes' report lines (the C locale is the
// process's, so numbers always print with a point).
#include <cstdarg>
#include <string>

namespace brim::diagnostics {

std::string printed(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string vprinted(const char* pattern, va_list args);

}  // namespace brim::diagnostics
