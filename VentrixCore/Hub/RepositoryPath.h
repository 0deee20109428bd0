#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ventrix {

/// Checks for names that come from outside (repository ids, listed file names, model names,
/// entity tags) before they become folders, files or URL segments. Every check throws
/// `Hub::HubClientError::unsafeName` rather than letting a name leave its folder.
class RepositoryPath {
public:
    /// An id of one or two segments ("owner/name"), each of letters, digits, ".", "_" and "-",
    /// and neither "." nor "..".
    static void checkRepositoryId(std::string_view id);
    /// A relative path with "/" between components: not empty, not absolute, no empty, "." or
    /// ".." component, no control character.
    static void checkRelativePath(std::string_view path);
    /// `relative` (checked as above) below `folder`, verified to stay inside it.
    static std::filesystem::path join(const std::filesystem::path &folder, std::string_view relative);
    /// True when `path` lies inside `folder` (or is it), comparing whole components after
    /// lexical normalization.
    static bool isInside(const std::filesystem::path &folder, const std::filesystem::path &path);
    /// Each "/"-separated component percent-encoded, separators kept.
    static std::string encodePath(std::string_view relative);
    /// A name part safe inside one file name: the text itself when it is made only of letters,
    /// digits, "_" and "-" (no dots, so it never reads as a separate suffix), otherwise the
    /// SHA-256 of the text in hexadecimal.
    static std::string fileNameToken(std::string_view text);
};

} // namespace ventrix
