// What the word-processor packages (DOCX, ODT) share: the creating program, the fonts a
// document uses, and how its notes are numbered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifndef RUZUR_VERSION
#define RUZUR_VERSION "0"
#endif

namespace ruzur::host::render {

inline constexpr std::string_view kProgram = "ruzur";
inline constexpr std::string_view kVersion = RUZUR_VERSION;
// The name of the filter's default font (number 5): runs in it need not name it.
inline constexpr std::string_view kDefaultFontName = "Tms Rmn";
// The face text in the default font is set in: fixed pitch, 10 characters per inch at 12
// points, so that columns lined up with blanks stay lined up. WordStar 3 and 4 documents
// never change the font.
inline constexpr std::string_view kFixedPitchFace = "Courier New";

// Font names in the order the document first uses them, the default font's face first.
class FontList {
  public:
    // `keepDefaultFont`: the default font's face is its name, not the fixed-pitch face.
    explicit FontList(bool keepDefaultFont)
        : names_{std::string(keepDefaultFont ? kDefaultFontName : kFixedPitchFace)} {}
    // The font a run is written in: its own name, or the default when it has none.
    static std::string_view of(const std::string &name) {
        return name.empty() ? kDefaultFontName : std::string_view(name);
    }
    // The face of the document's default text.
    const std::string &default_face() const { return names_.front(); }
    void add(std::string_view name) {
        if (name == kDefaultFontName)
            return; // set in default_face()
        for (const std::string &n : names_)
            if (n == name)
                return;
        names_.emplace_back(name);
    }
    const std::vector<std::string> &names() const { return names_; }

  private:
    std::vector<std::string> names_;
};

// Word processors number footnotes themselves, counting those without a label of their own.
// A note whose number is the one the count reaches is left to that numbering; any other
// keeps its number as a fixed label.
class NoteNumbering {
  public:
    // The label to write for a numbered note, or empty to leave it to the word processor.
    std::string label(int32_t number) {
        if (number == counted_ + 1) {
            ++counted_;
            return {};
        }
        return std::to_string(number);
    }

  private:
    int32_t counted_ = 0;
};

} // namespace ruzur::host::render
