#pragma once

#include "platform/ai/SystemLanguageModel.h"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

/// A system language model that answers from a script, so that every road that uses the
/// system model runs in tests on a computer that has none. Records every request. Thread-safe.
class ScriptedSystemLanguageModel : public platform::ai::SystemLanguageModel {
  public:
    struct Request {
        int session = 0; ///< 1 for the first session made, 2 for the next, ...
        std::string instructions;
        std::string prompt;
        bool guided = false; ///< asked for a reply shaped by a schema
        bool includeSchemaInPrompt = false;
        platform::ai::GenerationSchema schema;
        platform::ai::GenerationOptions options;
    };
    /// A reply: text, guided content, or the message of an error the request throws.
    struct Failure {
        std::string message;
    };
    using Reply = std::variant<std::string, platform::ai::GeneratedContent, Failure>;

    void setSupportedBySystem(bool supported);
    void setAvailability(platform::ai::Availability availability);
    /// Locale identifiers (or their primary language subtags) the model writes.
    void setSupportedLocales(std::set<std::string> locales);

    /// Replies handed out in order; once they are used up, `responder` answers (when set).
    void queue(Reply reply);
    void setResponder(std::function<Reply(const Request &)> responder);

    std::vector<Request> requests() const;
    int sessionCount() const;

    bool isSupportedBySystem() const override;
    platform::ai::Availability availability() const override;
    bool supportsLocale(const std::string &localeIdentifier) const override;
    std::unique_ptr<platform::ai::LanguageModelSession> makeSession(const std::string &instructions) override;

  private:
    class Session;
    Reply answer(Request request);

    mutable std::mutex mutex_;
    bool supportedBySystem_ = true;
    platform::ai::Availability availability_ = platform::ai::Availability::available();
    std::set<std::string> locales_{"en", "sv", "de"};
    std::vector<Reply> queued_;
    std::size_t nextReply_ = 0;
    std::function<Reply(const Request &)> responder_;
    std::vector<Request> requests_;
    int sessions_ = 0;
};

} // namespace testsupport
