// An extra reason to stop a read call at a paragraph end, which a receiver of the filter's
// calls answers with besides its own answer: a flag read on every paragraph end, and only
// where it is set, a check of its owner's.
#pragma once

#include <cstdint>

namespace ruzur::host {

struct StopCheck {
    const int32_t *flag = &kNever;
    int32_t (*check)(const void *owner) = nullptr;
    const void *owner = nullptr;

    int32_t operator()() const { return *flag != 0 && check ? check(owner) : 0; }

  private:
    static constexpr int32_t kNever = 0;
};

} // namespace ruzur::host
