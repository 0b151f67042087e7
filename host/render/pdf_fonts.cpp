#include "pdf_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "font_family.h"

namespace ruzur::host::render {
namespace {

// The present-day names of printer faces, where one is well known: a face installed under
// that name is the printer face's own.
std::string_view modern_name(std::string_view name) {
    static constexpr struct {
        std::string_view wordstar, modern;
    } kNames[] = {
        {"Helv", "Helvetica"},
        {"Tms Rmn", "Times"},
        {"Courier", "Courier"},
        {"Swiss", "Helvetica"},
        {"Dutch", "Times"},
        {"Triumvirate", "Helvetica"},
        {"Univ. Roman", "Times"},
        {"Century", "Century Schoolbook"},
        {"Palatino", "Palatino"},
        {"Bookman", "Bookman"},
        {"Garamond", "Garamond"},
        {"Avant Garde", "Avant Garde"},
        {"NewBaskervlle", "Baskerville"},
        {"Symbol", "Symbol"},
        {"Optima", "Optima"},
        {"Univers", "Univers"},
        {"Futura", "Futura"},
        {"Lucida", "Lucida"},
        {"Goudy", "Goudy"},
    };
    for (const auto &n : kNames)
        if (n.wordstar == name)
            return n.modern;
    return name;
}

const char *generic_name(FontFamily family) {
    switch (family) {
    case FontFamily::Sans:
        return "sans-serif";
    case FontFamily::Mono:
        return "monospace";
    case FontFamily::Script:
        return "cursive";
    case FontFamily::Decorative:
    case FontFamily::Serif:
        break;
    }
    return "serif";
}

struct PatternFree {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Every family name of the installed fonts, in lower case, and as the fonts spell them.
std::map<std::string, std::string> &spellings() {
    static std::map<std::string, std::string> names;
    return names;
}

std::string original_case(const std::string &lowered) {
    const auto it = spellings().find(lowered);
    return it == spellings().end() ? lowered : it->second;
}

std::set<std::string> installed_families() {
    std::set<std::string> names;
    Pattern pattern(FcPatternCreate());
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (!pattern || !objects) {
        if (objects)
            FcObjectSetDestroy(objects);
        return names;
    }
    if (FcFontSet *fonts = FcFontList(nullptr, pattern.get(), objects)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8 *family = nullptr;
            for (int k = 0;
                 FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
                const char *spelt = reinterpret_cast<const char *>(family);
                names.insert(lower(spelt));
                spellings().emplace(lower(spelt), spelt);
            }
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    return names;
}

bool is_generic(std::string_view name) {
    static constexpr std::string_view kGeneric[] = {"serif", "sans-serif", "sans",    "monospace",
                                                    "mono",  "cursive",    "fantasy", "system-ui"};
    const std::string l = lower(name);
    return std::find(std::begin(kGeneric), std::end(kGeneric), l) != std::end(kGeneric);
}

// The families fontconfig's configuration puts after `name`, the name first.
std::vector<std::string> substituted(std::string_view name) {
    std::vector<std::string> out;
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return out;
    const std::string family(name);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcChar8 *value = nullptr;
    for (int k = 0; FcPatternGetString(pattern.get(), FC_FAMILY, k, &value) == FcResultMatch; ++k)
        out.push_back(lower(reinterpret_cast<const char *>(value)));
    return out;
}

// The face fontconfig's configuration gives for `name`: the name itself or the first of its
// aliases that is installed. Empty when the configuration comes to a generic family first,
// or to the faces it gives any unknown name (the tail it shares with an unknown name's
// list): those would set a typewriter face in a sans-serif.
std::string configured(std::string_view name, const std::set<std::string> &installed) {
    static const std::vector<std::string> fallback = substituted("ruzur no such face");
    if (name.empty())
        return {};
    const std::vector<std::string> candidates = substituted(name);
    size_t own = candidates.size();
    for (size_t f = fallback.size(); own > 1 && f > 1 && candidates[own - 1] == fallback[f - 1];
         --f)
        --own;
    for (size_t k = 0; k < own; ++k) {
        if (is_generic(candidates[k]))
            break;
        if (installed.count(candidates[k]))
            return original_case(candidates[k]);
    }
    return {};
}

// The face fontconfig matches for a generic family; the generic name itself when there is
// none, which Pango resolves the same way.
std::string generic_face(const char *generic) {
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return generic;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(generic));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern found(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8 *family = nullptr;
    if (!found || FcPatternGetString(found.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
        !family)
        return generic;
    return reinterpret_cast<const char *>(family);
}

// Typewriter faces without a face of their own fall back to Courier's metrics: 10 to the
// inch at 12 points, as the printers' pica.
constexpr std::string_view kPica = "Liberation Mono";

// The faces the project installs with its build (fonts-liberation2), one of each kind, and
// the printer faces they stand for. Taken before anything fontconfig's aliases say, so the
// same input gives the same faces on every machine that has them, whatever else is there
// (fonts-urw-base35 makes Courier Nimbus Mono PS, for one).
std::string_view declared_face(FontFamily family) {
    switch (family) {
    case FontFamily::Mono:
        return kPica;
    case FontFamily::Sans:
        return "Liberation Sans";
    case FontFamily::Serif:
    case FontFamily::Script:
    case FontFamily::Decorative:
        break;
    }
    return "Liberation Serif";
}

bool stands_for_declared_face(std::string_view modern) {
    return modern == "Courier" || modern == "Helvetica" || modern == "Times";
}

std::string match(std::string_view wordstar, const char *generic) {
    static const std::set<std::string> installed = installed_families();
    const std::string_view name = modern_name(wordstar);
    const std::string_view declared = declared_face(font_family(wordstar));
    const bool haveDeclared = installed.count(lower(declared)) != 0;
    if (haveDeclared && (stands_for_declared_face(name) || wordstar.empty()))
        return std::string(declared);
    // A face installed under the name itself, or the printer face's present-day name.
    for (std::string_view own : {name, wordstar})
        if (!own.empty() && installed.count(lower(own)))
            return original_case(lower(own));
    if (haveDeclared)
        return std::string(declared);
    // Without the declared faces: what fontconfig's configuration makes of the name.
    std::string face = configured(name, installed);
    if (face.empty() && std::string_view(generic) == "monospace")
        face = configured(kPica, installed);
    return face.empty() ? generic_face(generic) : face;
}

// Matches are kept for the life of the process: a handful of names, asked for by every
// document of a batch and from several threads.
std::string cached(const std::string &key, std::string_view name, const char *generic) {
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> families;
    {
        std::lock_guard lock(mutex);
        if (auto it = families.find(key); it != families.end())
            return it->second;
    }
    std::string family = match(name, generic);
    std::lock_guard lock(mutex);
    return families.emplace(key, std::move(family)).first->second;
}

} // namespace

std::string installed_family(std::string_view wordstarName) {
    const char *generic = generic_name(font_family(wordstarName));
    return cached(std::string(wordstarName), wordstarName, generic);
}

std::string monospace_family() {
    return cached(std::string(1, '\0'), kPica, "monospace");
}

} // namespace ruzur::host::render
