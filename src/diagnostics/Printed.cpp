#include "diagnostics/Printed.h"

#include <cstdio>

namespace brim::diagnostics {

std::string vprinted(const char* pattern, va_list args) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    return buffer;
}

std::string printed(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = vprinted(pattern, args);
    va_end(args);
    return text;
}

}  // namespace brim::diagnostics
