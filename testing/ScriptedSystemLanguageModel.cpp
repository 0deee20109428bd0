/*
 * Stands in for the system language model in tests. Setters script its settings and replies, and
 * each session it makes forwards every prompt to answer(), which records the request and picks the
 * reply. Queued replies go out first, in order, then the responder answers, and a failure comes
 * once both are used up. Every member touches the shared state only under mutex_, and sessions
 * hold a reference to the model, so the model must outlive them.
 */
#include "testing/ScriptedSystemLanguageModel.h"

namespace testsupport {

// Carries the session's number and instructions into each Request; both respond overloads turn a
// Failure reply into a thrown SystemLanguageModelError.
class ScriptedSystemLanguageModel::Session : public platform::ai::LanguageModelSession {
  public:
    Session(ScriptedSystemLanguageModel &model, int number, std::string instructions)
        : model_(model), number_(number), instructions_(std::move(instructions)) {}

    std::string respond(const std::string &prompt, const platform::ai::GenerationOptions &options) override {
        const auto reply = model_.answer({number_, instructions_, prompt, false, false, {}, options});
        if (const auto *failure = std::get_if<Failure>(&reply))
            throw platform::ai::SystemLanguageModelError(failure->message);
        if (const auto *text = std::get_if<std::string>(&reply)) return *text;
        // A plain prompt that is answered with guided content gets that content's dump() text.
        return std::get<platform::ai::GeneratedContent>(reply).dump();
    }

    platform::ai::GeneratedContent respond(const std::string &prompt, const platform::ai::GenerationSchema &schema,
                                           bool includeSchemaInPrompt,
                                           const platform::ai::GenerationOptions &options) override {
        const auto reply =
            model_.answer({number_, instructions_, prompt, true, includeSchemaInPrompt, schema, options});
        if (const auto *failure = std::get_if<Failure>(&reply))
            throw platform::ai::SystemLanguageModelError(failure->message);
        if (const auto *content = std::get_if<platform::ai::GeneratedContent>(&reply)) return *content;
        // A guided prompt that is answered with text gets it parsed into GeneratedContent, so a
        // test may script either form.
        return platform::ai::GeneratedContent::parse(std::get<std::string>(reply));
    }

  private:
    ScriptedSystemLanguageModel &model_;
    int number_;
    std::string instructions_;
};

void ScriptedSystemLanguageModel::setSupportedBySystem(bool supported) {
    std::lock_guard lock(mutex_);
    supportedBySystem_ = supported;
}

void ScriptedSystemLanguageModel::setAvailability(platform::ai::Availability availability) {
    std::lock_guard lock(mutex_);
    availability_ = availability;
}

void ScriptedSystemLanguageModel::setSupportedLocales(std::set<std::string> locales) {
    std::lock_guard lock(mutex_);
    locales_ = std::move(locales);
}

void ScriptedSystemLanguageModel::queue(Reply reply) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(reply));
}

void ScriptedSystemLanguageModel::setResponder(std::function<Reply(const Request &)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<ScriptedSystemLanguageModel::Request> ScriptedSystemLanguageModel::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedSystemLanguageModel::sessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

bool ScriptedSystemLanguageModel::isSupportedBySystem() const {
    std::lock_guard lock(mutex_);
    return supportedBySystem_;
}

platform::ai::Availability ScriptedSystemLanguageModel::availability() const {
    std::lock_guard lock(mutex_);
    return availability_;
}

bool ScriptedSystemLanguageModel::supportsLocale(const std::string &localeIdentifier) const {
    std::lock_guard lock(mutex_);
    // The primary subtag is the text before the first '-' or '_', so "sv-SE" and "en_US" match
    // "sv" and "en"; without a separator, npos keeps the whole identifier.
    const auto primary = localeIdentifier.substr(0, localeIdentifier.find_first_of("-_"));
    return locales_.count(localeIdentifier) > 0 || locales_.count(primary) > 0;
}

std::unique_ptr<platform::ai::LanguageModelSession>
ScriptedSystemLanguageModel::makeSession(const std::string &instructions) {
    std::lock_guard lock(mutex_);
    // The pre-increment numbers sessions from 1, matching Request::session.
    return std::make_unique<Session>(*this, ++sessions_, instructions);
}

ScriptedSystemLanguageModel::Reply ScriptedSystemLanguageModel::answer(Request request) {
    std::function<Reply(const Request &)> responder;
    {
        std::lock_guard lock(mutex_);
        // Each request is recorded, whatever reply it gets.
        requests_.push_back(request);
        // Queued replies stay in queued_ while nextReply_ walks past them, so replies queued later
        // are still handed out before the responder.
        if (nextReply_ < queued_.size()) return queued_[nextReply_++];
        responder = responder_;
    }
    // The responder is copied under the lock and called outside it, so it may call back into the
    // model without deadlocking on the non-recursive mutex.
    if (responder) return responder(request);
    return Failure{"The scripted model has no reply left."};
}

} // namespace testsupport
