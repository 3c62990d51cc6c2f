#include "render/FontTable.h"

namespace brim::render {

const std::array<FontChoice, 8>& fontChoices() {
    static const std::array<FontChoice, 8> table = {{
        // A grotesque for the grotesque.
        {"Helvetica-Bold", "Archivo", QFont::Bold, "Archivo-Bold.ttf"},
        // Two geometric-humanist sans of different builds for the two Avenirs.
        {"Avenir-Black", "Nunito Sans", QFont::Black, "NunitoSans-Black.ttf"},
        {"AvenirNext-Bold", "Figtree", QFont::Bold, "Figtree-Bold.ttf"},
        // A face drawn after Futura.
        {"Futura-Bold", "Jost", QFont::Bold, "Jost-Bold.ttf"},
        // A screen serif made to Georgia's metrics.
        {"Georgia-Bold", "Gelasio", QFont::Bold, "Gelasio-Bold.ttf"},
        // A condensed display face in Impact's manner (it has one weight).
        {"Impact", "Anton", QFont::Normal, "Anton-Regular.ttf"},
        // The monospace Menlo itself was drawn from.
        {"Menlo-Bold", "DejaVu Sans Mono", QFont::Bold, "DejaVuSansMono-Bold.ttf"},
        // A condensed grotesque in its heaviest weight.
        {"HelveticaNeue-CondensedBlack", "Barlow Condensed", QFont::Black, "BarlowCondensed-Black.ttf"},
    }};
    return table;
}

const FontChoice* fontChoice(std::string_view name) {
    for (const FontChoice& choice : fontChoices())
        if (choice.name == name) return &choice;
    return nullptr;
}

}  // namespace brim::render
