#pragma once
// printf into a string, for the modes' report lines: always in the C
// locale, so numbers print with a point whatever the user's locale is.
#include <cstdarg>
#include <string>

namespace brim::diagnostics {

std::string printed(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string vprinted(const char* pattern, va_list args);

}  // namespace brim::diagnostics
