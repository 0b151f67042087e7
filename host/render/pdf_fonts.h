// The installed font family a run is set in, chosen through fontconfig: the face the document
// names where the machine has it (or a face fontconfig's aliases give for it), else the
// generic family of its kind, so that a missing face never stops a rendering.
#pragma once

#include <string>
#include <string_view>

namespace ruzur::host::render {

// "Courier" -> "Liberation Mono", "Helv" -> "Liberation Sans", "Caslon" -> a serif face, ...
// The empty name (a font number the filter's table has no name for) gives a serif face.
std::string installed_family(std::string_view wordstarName);

// The monospaced face text in the filter's default font is set in: the document did not
// choose that font, and a fixed pitch keeps columns lined up with blanks lined up.
std::string monospace_family();

} // namespace ruzur::host::render
