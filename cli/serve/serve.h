// `ruzur serve`: the web viewer's command.
#pragma once

namespace ruzur::serve {

// Arguments after "serve"; argv[0] is "serve". Returns the exit code.
int serve_main(int argc, char **argv);

} // namespace ruzur::serve
