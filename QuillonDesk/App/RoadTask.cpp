#include "QuillonDesk/App/RoadTask.h"

#include "platform/ml/ProcessAllocator.h"

#include <exception>

namespace quillon {

RoadTask::RoadTask(std::function<void(std::stop_token)> body) {
    thread_ = std::jthread([this, body = std::move(body)] {
        try {
            body(stopSource_.get_token());
        } catch (...) {
            // Roads end every failure in the model's status; anything escaping is a fault, but it
            // must not take the process down.
        }
        // The road's buffers (decoded audio, recognizers, models) are freed by now; without this
        // the allocator would keep their pages, in this thread's arena and at the top of the heap,
        // for a road that may never come again.
        platform::ml::ProcessAllocator::releaseFreeMemory();
        ended_.store(true);
    });
}

RoadTask::~RoadTask() {
    cancel();
    join();
}

void RoadTask::join() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace quillon
