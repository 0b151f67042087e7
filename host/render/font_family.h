// The generic family of a WordStar font name, for formats that want one (CSS fallbacks,
// RTF font families). Names are those of the filter's font table.
#pragma once

#include <string_view>

namespace ruzur::host::render {

enum class FontFamily { Serif, Sans, Mono, Script, Decorative };

inline FontFamily font_family(std::string_view name) {
    struct Entry {
        std::string_view name;
        FontFamily family;
    };
    // Printer faces with fixed pitch, the sans-serif faces and the script and display faces;
    // everything else is taken for a serif face like the default "Tms Rmn".
    static constexpr Entry kFamilies[] = {
        {"Courier New", FontFamily::Mono}, // the face of the default font
        {"LinePrinter", FontFamily::Mono},
        {"Pica", FontFamily::Mono},
        {"Elite", FontFamily::Mono},
        {"Courier", FontFamily::Mono},
        {"Prestige", FontFamily::Mono},
        {"Orator", FontFamily::Mono},
        {"Gothic", FontFamily::Mono},
        {"AmTypewriter", FontFamily::Mono},
        {"Letter Gothic", FontFamily::Mono},
        {"PC", FontFamily::Mono},
        {"MX", FontFamily::Mono},
        {"APL", FontFamily::Mono},
        {"Helv", FontFamily::Sans},
        {"Univers", FontFamily::Sans},
        {"Optima", FontFamily::Sans},
        {"Avant Garde", FontFamily::Sans},
        {"Futura", FontFamily::Sans},
        {"Swiss", FontFamily::Sans},
        {"Triumvirate", FontFamily::Sans},
        {"Presentations", FontFamily::Sans},
        {"ZapfHumanist", FontFamily::Sans},
        {"Stone", FontFamily::Sans},
        {"Script", FontFamily::Script},
        {"Coronet", FontFamily::Script},
        {"Broadway", FontFamily::Decorative},
        {"Old English", FontFamily::Decorative},
        {"Cooper", FontFamily::Decorative},
        {"Symbol", FontFamily::Decorative},
    };
    for (const Entry &e : kFamilies)
        if (e.name == name)
            return e.family;
    return FontFamily::Serif;
}

} // namespace ruzur::host::render
