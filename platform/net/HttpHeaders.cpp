/*
 * Keeps header fields as ordered name/value pairs in a vector and compares names without regard to
 * ASCII case. set removes and then appends, so a replaced field moves to the end. find and
 * contains look for the first match.
 */
#include "platform/net/HttpHeaders.h"

#include <algorithm>

namespace platform::net {

bool HttpHeaders::sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded; every other byte must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void HttpHeaders::set(const std::string &name, const std::string &value) {
    remove(name);
    fields_.emplace_back(name, value);
}

void HttpHeaders::add(const std::string &name, const std::string &value) { fields_.emplace_back(name, value); }

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field &field) { return sameName(field.first, name); });
}

std::optional<std::string> HttpHeaders::find(std::string_view name) const {
    for (const auto &[fieldName, value] : fields_) {
        if (sameName(fieldName, name)) return value;
    }
    return std::nullopt;
}

} // namespace platform::net
