/*
 * Keeps built page indexes by key, most recently used first, and lets callers who ask for the same
 * document at the same time share one build. get() lists an entry with a shared future under the
 * lock, builds without the lock, then takes it again to record the size and evict. Meanwhile the
 * entry may have been replaced, so each build has a number and its caller changes an entry only
 * while that number still matches.
 */
#include "ruzur/page_index_cache.h"

namespace ruzur::host {

std::shared_ptr<const PageIndex> PageIndexCache::get(const std::string &key, Stamp stamp,
                                                     const std::function<PageIndex()> &build) {
    std::promise<std::shared_ptr<const PageIndex>> promise;
    uint64_t mine = 0; // the build this call makes, if any
    Future future;
    {
        std::lock_guard lock(mutex_);
        auto found = byKey_.find(key);
        if (found != byKey_.end() && found->second->stamp == stamp) {
            entries_.splice(entries_.begin(), entries_, found->second);
            future = found->second->index;
        } else {
            // A different stamp makes the entry stale even while its build is running; callers
            // already waiting hold their own copy of its future.
            if (found != byKey_.end()) {
                bytes_ -= found->second->bytes;
                entries_.erase(found->second);
                byKey_.erase(found);
            }
            mine = ++builds_;
            // Size 0 marks the entry as still being built, which keeps evict() off it.
            entries_.push_front({key, stamp, promise.get_future().share(), 0, mine});
            byKey_[key] = entries_.begin();
            future = entries_.front().index;
        }
    }
    if (!mine)
        return future.get();

    auto forget = [&] {
        std::lock_guard lock(mutex_);
        auto found = byKey_.find(key);
        if (found != byKey_.end() && found->second->build == mine) {
            bytes_ -= found->second->bytes;
            entries_.erase(found->second);
            byKey_.erase(found);
        }
    };
    std::shared_ptr<const PageIndex> index;
    try {
        index = std::make_shared<const PageIndex>(build());
    } catch (...) {
        // Callers already waiting get the same exception; with the entry gone, a later call builds
        // afresh.
        promise.set_exception(std::current_exception());
        forget();
        throw;
    }
    promise.set_value(index);
    {
        std::lock_guard lock(mutex_);
        auto found = byKey_.find(key);
        if (found != byKey_.end() && found->second->build == mine) {
            found->second->bytes = index->memory_bytes();
            bytes_ += found->second->bytes;
            // `found` stays valid across this call, since evict() passes over the entry numbered
            // `mine`.
            evict(mine);
            if (bytes_ > maxBytes_) { // too large to keep even alone
                bytes_ -= found->second->bytes;
                entries_.erase(found->second);
                byKey_.erase(found);
            }
        }
    }
    return index;
}

void PageIndexCache::evict(uint64_t keep) {
    auto it = entries_.end();
    while ((entries_.size() > maxDocuments_ || bytes_ > maxBytes_) && it != entries_.begin()) {
        --it;
        if (it->build == keep || it->bytes == 0)
            continue; // the one just built, and those still being built
        bytes_ -= it->bytes;
        byKey_.erase(it->key);
        it = entries_.erase(it);
    }
}

size_t PageIndexCache::documents() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

size_t PageIndexCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

uint64_t PageIndexCache::builds() const {
    std::lock_guard lock(mutex_);
    return builds_;
}

} // namespace ruzur::host
