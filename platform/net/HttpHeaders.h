#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

/// Header fields of a request or a response, in the order they were set or received.
/// Names compare without regard to case, as HTTP demands.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    /// Replaces every field of that name by one field with this value.
    void set(const std::string &name, const std::string &value);
    /// Adds a field, keeping earlier fields of the same name.
    void add(const std::string &name, const std::string &value);
    void remove(std::string_view name);
    void clear() { fields_.clear(); }

    /// The value of the first field of that name.
    std::optional<std::string> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }
    const std::vector<Field> &fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    static bool sameName(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

} // namespace platform::net
