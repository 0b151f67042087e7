// Page indexes of the documents a viewer has opened, bounded by their number and by the memory
// they hold; the least recently used go first and are built again when asked for. An index is
// rebuilt when the file's size or modification time differs from the one it was built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ruzur/page_index.h"

namespace ruzur::host {

class PageIndexCache {
  public:
    struct Stamp {
        uint64_t size = 0;
        int64_t modified = 0; // nanoseconds since the epoch
        bool operator==(const Stamp &) const = default;
    };

    PageIndexCache(size_t maxDocuments, size_t maxBytes)
        : maxDocuments_(maxDocuments ? maxDocuments : 1), maxBytes_(maxBytes) {}

    // The index of `key` as of `stamp`, made by `build` when there is none. Callers asking for
    // a key that is being built wait for that build; what `build` throws reaches every one of
    // them and nothing is kept.
    std::shared_ptr<const PageIndex> get(const std::string &key, Stamp stamp,
                                         const std::function<PageIndex()> &build);

    size_t documents() const;
    size_t bytes() const;
    uint64_t builds() const; // indexes built since the cache was made

  private:
    using Future = std::shared_future<std::shared_ptr<const PageIndex>>;
    struct Entry {
        std::string key;
        Stamp stamp;
        Future index;
        size_t bytes = 0;   // 0 while it is being built
        uint64_t build = 0; // which build made it
    };
    void evict(uint64_t keep); // with the lock held

    size_t maxDocuments_;
    size_t maxBytes_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
    size_t bytes_ = 0;
    uint64_t builds_ = 0;
};

} // namespace ruzur::host
