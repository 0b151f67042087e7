// The installed font family a run is set in: for Courier, Helvetica and Times (and their
// WordStar names) the project's own faces (Liberation Mono, Sans, Serif); for any other name
// a face installed under that name, else the project's face of its kind. Only without the
// project's faces are fontconfig's aliases and generic families asked, so that a missing face
// never stops a rendering.
#pragma once

#include <string>
#include <string_view>

namespace ruzur::host::render {

// "Courier" -> "Liberation Mono", "Helv" -> "Liberation Sans", "Caslon" -> "Liberation Serif"
// unless a face is installed as "Caslon", ...
// The empty name (a font number the filter's table has no name for) gives a serif face.
std::string installed_family(std::string_view wordstarName);

// The monospaced face text in the filter's default font is set in: the document did not
// choose that font, and a fixed pitch keeps columns lined up with blanks lined up.
std::string monospace_family();

} // namespace ruzur::host::render
