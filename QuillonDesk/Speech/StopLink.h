#pragma once

#include <stop_token>

namespace quillon {

/// One stop for an operation that two parties may stop: the road that runs it (its own token)
/// and the service's `cancel` (the service's token). Live for as long as the operation runs.
class StopLink {
public:
    StopLink(const std::stop_token &first, const std::stop_token &second)
        : first_(first, Forward{&source_}), second_(second, Forward{&source_}) {}
    StopLink(const StopLink &) = delete;
    StopLink &operator=(const StopLink &) = delete;

    std::stop_token token() const { return source_.get_token(); }

private:
    struct Forward {
        std::stop_source *source;
        void operator()() const noexcept { source->request_stop(); }
    };

    std::stop_source source_; // declared first: the callbacks reach it as soon as they exist
    std::stop_callback<Forward> first_;
    std::stop_callback<Forward> second_;
};

} // namespace quillon
