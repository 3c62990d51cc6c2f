// Kept apart from GradeOperations.cpp: it needs FilterPreset::makeFilters,
// and a program that never grades by preset then does not link it.
#include "filters/GradeOperations.h"

namespace brim::filters {

GradeImage applyPreset(const FilterPreset& preset, const GradeImage& image, double strength, WorkerPool* pool) {
    return applyChain(preset.makeFilters(strength), image, pool);
}

}  // namespace brim::filters
