#include "QuillonDesk/App/RoadTask.h"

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
