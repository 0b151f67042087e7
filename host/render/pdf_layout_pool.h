// Tasks run on a few threads of their own and handed back in the order they were given: the
// paragraphs of a PDF are laid out side by side while one thread puts them on the pages.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ruzur::host::render {

class OrderedPool {
  public:
    class Task {
      public:
        virtual ~Task() = default;
        // `worker`: 0 for the thread that takes the tasks back, else 1 to the pool's count.
        virtual void run(unsigned worker) = 0;

      private:
        friend class OrderedPool;
        enum class State { Waiting, Running, Done } state_ = State::Waiting;
        std::exception_ptr error_;
    };

    explicit OrderedPool(unsigned workers) : workers_(workers) {}
    ~OrderedPool();
    OrderedPool(const OrderedPool &) = delete;
    OrderedPool &operator=(const OrderedPool &) = delete;

    void submit(std::unique_ptr<Task> task);
    size_t size() const;
    // The oldest task, run: by the calling thread when no worker has begun it, else when its
    // worker is done. What the task threw is thrown here.
    std::unique_ptr<Task> take_front();
    // A task done with, freed on one of the pool's threads instead of the caller's.
    void discard(std::unique_ptr<Task> task);

  private:
    void work(unsigned worker);

    unsigned workers_;
    mutable std::mutex mutex_;
    std::condition_variable waiting_, done_;
    std::deque<std::unique_ptr<Task>> tasks_;
    std::vector<std::unique_ptr<Task>> discarded_;
    size_t begun_ = 0; // tasks_[0, begun_) are running or done
    bool stop_ = false;
    std::vector<std::thread> threads_; // started with the first task
};

} // namespace ruzur::host::render
