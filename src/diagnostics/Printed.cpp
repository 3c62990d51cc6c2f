#include "diagnostics/Printed.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace brim::diagnostics {

std::string vprinted(const char* pattern, va_list args) {
    // The application object takes the user's locale at start-up; report
    // lines are read by scripts, so numbers print with a point whatever it is.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    if (previous) uselocale(previous);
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
