// The converter's side of a batch: the jobs run in the host library; this reports them as they
// end (errors, the progress line) and prints what --identify found.
#pragma once

#include <cstddef>

#include "ruzur/batch.h"
#include "ruzur/filter_module.h"

namespace ruzur::cli {

struct BatchOptions : host::BatchOptions {
    bool progress = false; // a progress line on stderr
};

struct BatchResult {
    size_t converted = 0;
    size_t failed = 0;
    size_t kept = 0; // outputs that existed, left alone (keepExisting); not in `converted`
};

// Runs the plan; every failure is reported on stderr as "ruzur: FILE: reason" as it happens,
// and with `identify` each input's type is printed on stdout at the end, in plan order.
BatchResult run(const host::FilterModule &module, host::BatchPlan &plan,
                const BatchOptions &options);

} // namespace ruzur::cli
