#pragma once
// The SDR copies an export's footage needs, made before the export reads it
// (the composition then picks them up): every clip that is not a still
// picture and whose first video track is tagged HDR or wide-gamut. Blocking;
// call it off the main thread. Unreadable footage is passed over: it shows
// nothing either way.
#include "models/Track.h"

namespace brim::exporting {

void makeSDRCopies(const models::Rows& rows);

}  // namespace brim::exporting
