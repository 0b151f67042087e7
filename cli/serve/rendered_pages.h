// Document pages as the viewer last rendered them, so that a page asked for again costs no
// read: bounded in bytes, least recently used first out. A page's key names the file and its
// size and date, so a changed file is never answered from here.
#pragma once

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ruzur::serve {

struct RenderedPage {
    std::string title, main, style;
    size_t bytes() const { return title.size() + main.size() + style.size() + 256; }
};

class RenderedPages {
  public:
    explicit RenderedPages(size_t maxBytes) : maxBytes_(maxBytes) {}

    std::optional<RenderedPage> find(const std::string &key) {
        std::lock_guard lock(mutex_);
        auto found = byKey_.find(key);
        if (found == byKey_.end())
            return std::nullopt;
        pages_.splice(pages_.begin(), pages_, found->second);
        return found->second->second;
    }

    void add(const std::string &key, RenderedPage page) {
        const size_t bytes = page.bytes();
        if (bytes > maxBytes_ / 8)
            return; // a few large pages would push out all the others
        std::lock_guard lock(mutex_);
        if (byKey_.count(key))
            return;
        pages_.emplace_front(key, std::move(page));
        byKey_[key] = pages_.begin();
        bytes_ += bytes;
        while (bytes_ > maxBytes_ && !pages_.empty()) {
            bytes_ -= pages_.back().second.bytes();
            byKey_.erase(pages_.back().first);
            pages_.pop_back();
        }
    }

  private:
    using Entry = std::pair<std::string, RenderedPage>;
    size_t maxBytes_;
    size_t bytes_ = 0;
    std::mutex mutex_;
    std::list<Entry> pages_;
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};

} // namespace ruzur::serve
