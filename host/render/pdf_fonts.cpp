#include "pdf_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "font_family.h"

namespace ruzur::host::render {
namespace {

// The present-day names of printer faces, where one is well known; fontconfig maps these to
// what is installed (Helvetica to Liberation Sans and so on).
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

// Every family name of the installed fonts, in lower case.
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
                 FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k)
                names.insert(lower(reinterpret_cast<const char *>(family)));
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

// The face fontconfig's configuration gives for `name`: the name itself or the first of its
// aliases that is installed. Empty when the configuration comes to a generic family first
// (fontconfig gives every unknown name its default face, which would set a typewriter face
// in a sans-serif).
std::string configured(std::string_view name, const std::set<std::string> &installed) {
    if (name.empty())
        return {};
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return {};
    const std::string family(name);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcChar8 *value = nullptr;
    for (int k = 0; FcPatternGetString(pattern.get(), FC_FAMILY, k, &value) == FcResultMatch; ++k) {
        const char *candidate = reinterpret_cast<const char *>(value);
        if (is_generic(candidate))
            break;
        if (installed.count(lower(candidate)))
            return candidate;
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

std::string match(std::string_view name, const char *generic) {
    static const std::set<std::string> installed = installed_families();
    std::string face = configured(name, installed);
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
    return cached(std::string(wordstarName), modern_name(wordstarName), generic);
}

std::string monospace_family() {
    // Liberation Mono has Courier's pitch: 12 points make 10 characters an inch.
    return cached(std::string(1, '\0'), "Liberation Mono", "monospace");
}

} // namespace ruzur::host::render
