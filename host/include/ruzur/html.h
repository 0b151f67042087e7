// What the HTML renderer's markup needs besides itself, for pages that embed that markup.
#pragma once

#include <string_view>

namespace ruzur::host {

// The style sheet of every HTML output: the page (the text area's width, centred; US Letter
// when printed), paragraphs, page breaks, tab cells and notes. A document's own paragraph and
// run classes follow it in its <style> element.
std::string_view html_stylesheet();

} // namespace ruzur::host
