// Text storage kept from one paragraph to the next: the strings of items that are cleared
// are set aside and given to new items, so that a long document allocates for its runs only
// until the longest ones have been seen.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ruzur/document.h"

namespace ruzur::host {

class SpareText {
  public:
    // An empty string, with storage when one was set aside.
    std::string take() {
        if (spare_.empty())
            return {};
        std::string text = std::move(spare_.back());
        spare_.pop_back();
        text.clear();
        return text;
    }
    // Empties `content`, keeping its items' text storage.
    void clear(std::vector<Inline> &content) { shrink(content, 0); }
    // Drops the items past the first `size`, keeping their text storage.
    void shrink(std::vector<Inline> &content, size_t size) {
        for (size_t i = size; i < content.size(); ++i)
            if (content[i].text.capacity() > kInPlace && spare_.size() < kMaxSpare)
                spare_.push_back(std::move(content[i].text));
        content.resize(size);
    }

  private:
    inline static const size_t kInPlace = std::string().capacity(); // held without storage
    static constexpr size_t kMaxSpare = 4096;
    std::vector<std::string> spare_;
};

} // namespace ruzur::host
