// The engines the media checks drive in this build. An engine is installed
// here only once its subsystem exists; a check whose engines are missing is
// not offered, so its flag starts the editor like any unknown flag.
#include "diagnostics/SelfTest.h"

namespace brim::diagnostics::SelfTest {

const Engines& installedEngines() {
    static const Engines engines = [] {
        Engines e;
        return e;
    }();
    return engines;
}

}  // namespace brim::diagnostics::SelfTest
