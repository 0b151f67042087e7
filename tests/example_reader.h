// Sample documents read through the loaded filter into the model, as the converter reads them.
#pragma once

#include <filesystem>

#include "golden_support.h"
#include "ruzur/document.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::test {

// A sample document read into the model, with the source name the converter gives it.
inline host::Document read_example(const std::filesystem::path &path) {
    host::SessionOptions options;
    options.source = path.filename().string();
    host::Session session(filter_module(), host::Input::open_file(path), options);
    host::DocumentCollector collector;
    session.read(collector);
    return collector.document;
}

// Render options titled with the file's name, as the converter sets them.
inline host::RenderOptions titled(const std::filesystem::path &path) {
    host::RenderOptions options;
    options.title = path.filename().string();
    return options;
}

} // namespace ruzur::test
