#pragma once

#include "VentrixCore/Core/Cancellation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace ventrix {

/// Runs a batch of independent jobs on a bounded number of threads.
///
/// `run(count, maxThreads, job, stop)` calls `job(index, token)` once for every index in
/// `[0, count)` and returns the results in index order, whatever order the jobs finished in. The
/// calling thread works as one of the threads, so at most `maxThreads` jobs run at a time
/// (0 means `defaultWidth()`).
///
/// The first job to throw decides the outcome: its exception is kept, every other job sees a
/// stop request on its `token` (jobs check it with `throwIfCancelled`), no further job is started,
/// and once the running jobs have returned the kept exception is rethrown. Later exceptions,
/// including the `CancellationError`s caused by the stop, are dropped.
///
/// A stop requested on the caller's `stop` is passed on to the jobs; when it leaves jobs unrun
/// and no job failed, `run` throws `CancellationError`.
class ConcurrentJobs {
public:
    /// The number of hardware threads, at least 1.
    static std::size_t defaultWidth() {
        unsigned count = std::thread::hardware_concurrency();
        return count == 0 ? 1 : count;
    }

    template <typename Job>
    static auto run(std::size_t count, std::size_t maxThreads, Job &&job, std::stop_token stop = {})
        -> std::conditional_t<std::is_void_v<std::invoke_result_t<Job &, std::size_t, std::stop_token>>, void,
                              std::vector<std::invoke_result_t<Job &, std::size_t, std::stop_token>>> {
        using Result = std::invoke_result_t<Job &, std::size_t, std::stop_token>;
        constexpr bool returnsValue = !std::is_void_v<Result>;
        using Slot = std::conditional_t<returnsValue, std::optional<Result>, bool>;

        std::vector<Slot> slots(count);
        std::stop_source jobsStop;
        std::stop_callback forwardStop(stop, [&jobsStop] { jobsStop.request_stop(); });
        std::atomic<std::size_t> next{0};
        std::mutex errorMutex;
        std::exception_ptr firstError;

        auto worker = [&] {
            while (!jobsStop.stop_requested()) {
                std::size_t index = next.fetch_add(1);
                if (index >= count) {
                    return;
                }
                try {
                    if constexpr (returnsValue) {
                        slots[index].emplace(std::invoke(job, index, jobsStop.get_token()));
                    } else {
                        std::invoke(job, index, jobsStop.get_token());
                        slots[index] = true;
                    }
                } catch (...) {
                    {
                        std::lock_guard lock(errorMutex);
                        if (!firstError) {
                            firstError = std::current_exception();
                        }
                    }
                    jobsStop.request_stop();
                }
            }
        };

        std::size_t width = std::min(maxThreads == 0 ? defaultWidth() : maxThreads, count);
        {
            std::vector<std::jthread> helpers;
            for (std::size_t i = 1; i < width; ++i) {
                try {
                    helpers.emplace_back(worker);
                } catch (const std::system_error &) {
                    break; // fewer threads than asked for still finishes the work
                }
            }
            worker();
        } // joins the helpers

        if (firstError) {
            std::rethrow_exception(firstError);
        }
        for (const Slot &slot : slots) {
            if (!slot) {
                throw CancellationError();
            }
        }
        if constexpr (returnsValue) {
            std::vector<Result> results;
            results.reserve(count);
            for (Slot &slot : slots) {
                results.push_back(std::move(*slot));
            }
            return results;
        }
    }
};

} // namespace ventrix
