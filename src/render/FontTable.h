#pragma once
// The font names a project stores for its captions, text overlays and cover
// title are macOS PostScript names ("Futura-Bold"); none of them is
// installed on Linux. Each name the panels offer maps to an open font of the
// same character, shipped in resources/fonts and registered with the
// application font (AppFont::registerBundled), so the preview and the export
// draw the same distinct face for it. The stored names never change.
#include <QFont>

#include <array>
#include <string_view>

namespace brim::render {

struct FontChoice {
    std::string_view name;    // the stored name, as the panels list it
    std::string_view family;  // the family drawn for it
    QFont::Weight weight;     // the one weight shipped for it
    std::string_view file;    // its file in resources/fonts
};

// The eight names the caption panel, the text panel and the cover designer
// offer, in the order they list them.
const std::array<FontChoice, 8>& fontChoices();

// The entry for a stored font name (exact, case-sensitive); nullptr for a
// name outside the table.
const FontChoice* fontChoice(std::string_view name);

}  // namespace brim::render
