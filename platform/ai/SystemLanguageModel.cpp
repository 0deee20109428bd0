/*
 * Supplies the Linux system language model: one process-wide instance that counts as supported, is
 * always unavailable because the device is not eligible, supports no locale, and throws
 * SystemLanguageModelError whenever a session is asked for.
 */
#include "platform/ai/SystemLanguageModel.h"

namespace platform::ai {

namespace {

/// Linux offers applications no on-device language model of its own.
class AbsentSystemLanguageModel final : public SystemLanguageModel {
  public:
    bool isSupportedBySystem() const override { return true; }
    Availability availability() const override {
        return Availability::unavailable(UnavailableReason::deviceNotEligible);
    }
    bool supportsLocale(const std::string &) const override { return false; }
    std::unique_ptr<LanguageModelSession> makeSession(const std::string &) override {
        throw SystemLanguageModelError("This computer has no system language model.");
    }
};

} // namespace

std::shared_ptr<SystemLanguageModel> SystemLanguageModel::systemDefault() {
    // A function-local static is built once, on the first call, so every caller shares the same
    // instance.
    static const auto model = std::make_shared<AbsentSystemLanguageModel>();
    return model;
}

} // namespace platform::ai
