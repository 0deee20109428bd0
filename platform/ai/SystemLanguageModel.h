#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::ai {

/// Why the system language model cannot be used right now.
enum class UnavailableReason {
    deviceNotEligible,           ///< this computer cannot run it (always the case on Linux)
    appleIntelligenceNotEnabled, ///< it is turned off in the system settings
    modelNotReady,               ///< it is still being downloaded or prepared
    other,                       ///< a reason this layer does not know
};

/// The model's availability: available, or unavailable with a reason.
struct Availability {
    bool isAvailable = false;
    UnavailableReason reason = UnavailableReason::deviceNotEligible;

    static Availability available() { return {true, UnavailableReason::other}; }
    static Availability unavailable(UnavailableReason reason) { return {false, reason}; }
};

/// Sampling settings of one request; an unset field leaves the system's default in force.
struct GenerationOptions {
    enum class SamplingMode { greedy, random };
    std::optional<SamplingMode> samplingMode;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
};

/// The shape a guided reply must take: a JSON Schema object whose "title" names the type, whose
/// "description" describes it and whose "properties" keep their declared order.
using GenerationSchema = nlohmann::ordered_json;
/// A reply filled in according to a GenerationSchema.
using GeneratedContent = nlohmann::json;

/// A failure of the system model itself; the message is the system's own.
class SystemLanguageModelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// One conversation with the system model. A request blocks until the whole reply is there.
class LanguageModelSession {
  public:
    virtual ~LanguageModelSession() = default;
    /// The reply text to `prompt`. Throws SystemLanguageModelError.
    virtual std::string respond(const std::string &prompt, const GenerationOptions &options) = 0;
    /// A reply shaped by `schema`, which is included in the prompt when `includeSchemaInPrompt`.
    /// Throws SystemLanguageModelError.
    virtual GeneratedContent respond(const std::string &prompt, const GenerationSchema &schema,
                                     bool includeSchemaInPrompt, const GenerationOptions &options) = 0;
};

/// The operating system's own on-device language model. Linux has none: the system default
/// reports that it is unavailable on this device. Tests put a scripted model in its place.
/// Implementations are safe to call from any thread.
class SystemLanguageModel {
  public:
    virtual ~SystemLanguageModel() = default;

    /// False when the running system is too old to have a system model at all.
    virtual bool isSupportedBySystem() const = 0;
    /// Asked anew on every call; never cached.
    virtual Availability availability() const = 0;
    /// Whether the model writes the language of a locale identifier such as "sv" or "en-US".
    virtual bool supportsLocale(const std::string &localeIdentifier) const = 0;
    /// A fresh session with these instructions and no tools.
    virtual std::unique_ptr<LanguageModelSession> makeSession(const std::string &instructions) = 0;

    /// The system's own model (on Linux: one that is never available).
    static std::shared_ptr<SystemLanguageModel> systemDefault();
};

} // namespace platform::ai
