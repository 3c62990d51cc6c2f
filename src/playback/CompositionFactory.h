#pragma once
// Where the playback service gets its compositions: the composition builder
// over real files in the application, a fake in tests. Called on worker
// threads, never on the main thread.
#include "composition/CompositionBuilder.h"

namespace brim::playback {

class CompositionFactory {
public:
    virtual ~CompositionFactory() = default;
    virtual composition::BuiltComposition build(const composition::BuildRequest& request) = 0;
};

// CompositionBuilder::build over the media on disk.
class BuilderFactory final : public CompositionFactory {
public:
    composition::BuiltComposition build(const composition::BuildRequest& request) override {
        return composition::CompositionBuilder::build(request);
    }
};

}  // namespace brim::playback
