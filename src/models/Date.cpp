/*
 * Reads the system clock as fractional Unix seconds and shifts them to the reference date.
 */
#include "models/Date.h"

#include <chrono>

namespace brim::models {

Date Date::now() {
    using namespace std::chrono;
    auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnixSeconds(sinceEpoch);
}

}  // namespace brim::models
