/*
 * Runs submitted tasks on worker threads and hands them back in the order they came in. Workers
 * claim tasks from one deque at begun_, while take_front waits for the oldest task or runs it
 * itself. The mutex guards the deque, the count and the task states, and is released while a task
 * runs.
 */
#include "pdf_layout_pool.h"

namespace ruzur::host::render {

OrderedPool::~OrderedPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    waiting_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void OrderedPool::submit(std::unique_ptr<Task> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (threads_.empty())
            for (unsigned w = 1; w <= workers_; ++w)
                threads_.emplace_back([this, w] { work(w); });
    }
    waiting_.notify_one();
}

size_t OrderedPool::size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::unique_ptr<OrderedPool::Task> OrderedPool::take_front() {
    std::unique_lock lock(mutex_);
    if (tasks_.empty())
        return nullptr;
    Task *task = tasks_.front().get();
    // A front task still Waiting means begun_ is 0, since tasks are begun in deque order, so
    // ++begun_ claims exactly this one.
    if (task->state_ == Task::State::Waiting) {
        task->state_ = Task::State::Running;
        ++begun_;
        lock.unlock();
        task->run(0);
        lock.lock();
        task->state_ = Task::State::Done;
    }
    done_.wait(lock, [&] { return task->state_ == Task::State::Done; });
    std::unique_ptr<Task> front = std::move(tasks_.front());
    tasks_.pop_front();
    // The pop moves the later tasks down one index: with begun_ at 3 of 5 tasks it becomes 2 of 4,
    // still at the next unclaimed task.
    --begun_;
    lock.unlock();
    if (front->error_)
        std::rethrow_exception(front->error_);
    return front;
}

void OrderedPool::discard(std::unique_ptr<Task> task) {
    std::lock_guard lock(mutex_);
    discarded_.push_back(std::move(task));
}

void OrderedPool::work(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!discarded_.empty()) {
            std::vector<std::unique_ptr<Task>> done = std::move(discarded_);
            discarded_.clear();
            lock.unlock();
            // Destroyed with the mutex free, so a slow destructor does not hold up the other
            // threads.
            done.clear();
            lock.lock();
        }
        waiting_.wait(lock, [&] { return stop_ || begun_ < tasks_.size(); });
        if (stop_)
            return;
        Task *task = tasks_[begun_++].get();
        task->state_ = Task::State::Running;
        lock.unlock();
        // An exception leaving a thread's function would end the process, so it is kept for
        // take_front to rethrow.
        try {
            task->run(worker);
        } catch (...) {
            task->error_ = std::current_exception();
        }
        lock.lock();
        task->state_ = Task::State::Done;
        done_.notify_all();
    }
}

} // namespace ruzur::host::render
