// The codec on several threads at once: a reader makes work items in order,
// workers (each with its own codec instance) do them in any order, and they
// leave in the order they came. The bounded window keeps a few frames a
// thread in flight, no more.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The threads a run uses by default: the processors this process may run
// on, at most 16.
int DefaultThreadCount();

// Before a run on several threads: memory freed between frames stays with
// the process for the next frames, instead of going back to the system.
void KeepFrameMemory();

// Frames compressed on several instances at once carry, in each JPEG field,
// the size of whichever field the process wrote just before it. Patch
// writes, frame by frame in the file's order, what one instance compressing
// every frame in order writes there: the size of the previous JPEG field of
// the stream, 0 before the first.
class FieldSizeChain {
public:
    void Patch(uint8_t* frame, uint32_t length, int fieldsPerFrame);

private:
    uint32_t last_ = 0;
};

template <class ITEM>
class FramePipeline {
public:
    // Fills the next item (which may hold a used item's buffers); false at
    // the end. Runs on the reader thread.
    typedef std::function<bool(ITEM&)> READ;
    // Does the work of an item on worker `worker` (0 .. workers-1).
    typedef std::function<void(int worker, ITEM&)> WORK;

    // workers 0: no threads at all; Take reads and works on the caller's
    // thread.
    FramePipeline(int workers, size_t window, READ read, WORK work)
        : read_(std::move(read)), work_(std::move(work)), window_(window < 1 ? 1 : window) {
        if (workers <= 0) return;
        try {
            reader_ = std::thread([this] { ReadLoop(); });
            for (int w = 0; w < workers; ++w) workers_.emplace_back([this, w] { WorkLoop(w); });
        } catch (...) {
            // The threads that did start are stopped before the failure goes
            // on: no destructor runs for a constructor that throws.
            Cancel();
            throw;
        }
    }

    ~FramePipeline() { Cancel(); }

    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The next item in order; false at the end. A failure of reading or
    // working on an item is thrown here, in that item's place. What item
    // held before is used again for a later item.
    bool Take(ITEM& item) {
        if (!reader_.joinable() && workers_.empty()) {
            if (finished_) return false;
            if (!read_(item)) {
                finished_ = true;
                return false;
            }
            work_(0, item);
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            auto it = done_.find(next_);
            if (it != done_.end()) {
                SLOT slot = std::move(it->second);
                done_.erase(it);
                ++next_;
                --inFlight_;
                room_.notify_one();
                if (slot.error) {
                    lock.unlock();
                    std::rethrow_exception(slot.error);
                }
                recycled_.push_back(std::move(item));
                item = std::move(slot.item);
                return true;
            }
            if (readEnded_ && next_ == readCount_) return false;
            doneSignal_.wait(lock);
        }
    }

    // Stops the reader and the workers and waits for them; items not yet
    // taken are dropped.
    void Cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
            room_.notify_all();
            queued_.notify_all();
            doneSignal_.notify_all();
        }
        if (reader_.joinable()) reader_.join();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
        workers_.clear();
    }

private:
    struct SLOT {
        long sequence = 0;
        ITEM item;
        std::exception_ptr error;
    };

    void ReadLoop() {
        for (long sequence = 0;; ++sequence) {
            SLOT slot;
            slot.sequence = sequence;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                room_.wait(lock, [this] { return cancelled_ || inFlight_ < window_; });
                if (cancelled_) break;
                if (!recycled_.empty()) {
                    slot.item = std::move(recycled_.back());
                    recycled_.pop_back();
                }
            }
            bool more = true;
            try {
                more = read_(slot.item);
            } catch (...) {
                slot.error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (slot.error) {
                // The failure takes this item's place; nothing is read after it.
                ++inFlight_;
                done_.emplace(sequence, std::move(slot));
                readCount_ = sequence + 1;
                readEnded_ = true;
                queued_.notify_all();
                doneSignal_.notify_all();
                return;
            }
            if (!more) {
                readCount_ = sequence;
                break;
            }
            ++inFlight_;
            queue_.push_back(std::move(slot));
            queued_.notify_one();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        readEnded_ = true;
        queued_.notify_all();
        doneSignal_.notify_all();
    }

    void WorkLoop(int worker) {
        for (;;) {
            SLOT slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [this] { return cancelled_ || !queue_.empty() || readEnded_; });
                if (cancelled_ || queue_.empty()) return;
                slot = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                work_(worker, slot.item);
            } catch (...) {
                slot.error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace(slot.sequence, std::move(slot));
            doneSignal_.notify_one();
        }
    }

    READ read_;
    WORK work_;
    size_t window_;
    bool finished_ = false;  // no threads: the reader said the end
    std::thread reader_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    // Each waiter has its own signal, so that a frame read or done wakes
    // one thread rather than all of them: room in the window for the
    // reader, frames to work on for the workers, frames done (or the end)
    // for Take.
    std::condition_variable room_, queued_, doneSignal_;
    std::deque<SLOT> queue_;
    std::map<long, SLOT> done_;
    std::vector<ITEM> recycled_;
    size_t inFlight_ = 0;
    long next_ = 0;
    long readCount_ = 0;
    bool readEnded_ = false;
    bool cancelled_ = false;
};
