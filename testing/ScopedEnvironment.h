#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

/// Sets or unsets environment variables for the guard's lifetime and restores the previous
/// values afterwards. Process-wide: tests using it live in their own test executable.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    ScopedEnvironment &set(const std::string &name, const std::string &value);
    ScopedEnvironment &unset(const std::string &name);

private:
    void remember(const std::string &name);
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace testsupport
