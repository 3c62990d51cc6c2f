#pragma once
// One project of the library as the home screen lists it.
#include <string>

#include "models/Date.h"
#include "models/Url.h"
#include "models/Uuid.h"

namespace brim::views {

struct ProjectSummary {
    models::Uuid id;
    models::Url url;
    std::string name;
    models::Date createdAt;
    models::Date modifiedAt;
};

}  // namespace brim::views
