#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace ventrix::Hub {

/// The cases of a failed hub request or configuration load.
enum class HubClientErrorCode {
    httpStatusCode,
    jsonSerialization,
    downloadError,
    fileNotFound,
    networkError,
    resourceNotFound,
    configurationMissing,
    fileSystemError,
    parseError,
    authorizationRequired,
    parse,
    unexpectedError,
    /// A repository id, file name or model name that would leave its folder or its URL segment.
    unsafeName,
};

/// Error of the model hub's requests and of configuration loading; `what()` is the user-facing text.
class HubClientError : public std::exception {
public:
    static HubClientError httpStatusCode(int status);
    static HubClientError jsonSerialization(const std::filesystem::path &fileURL, const std::string &message);
    static HubClientError downloadError(const std::string &message);
    /// `httpStatus` is 404 when the hub answered that it has no such thing, 0 for a local file.
    static HubClientError fileNotFound(const std::string &name, int httpStatus = 0);
    /// `description` is the network failure's own description.
    static HubClientError networkError(const std::string &description);
    static HubClientError resourceNotFound(const std::string &name);
    static HubClientError configurationMissing(const std::string &fileName);
    /// `description` is the file system failure's own description.
    static HubClientError fileSystemError(const std::string &description);
    static HubClientError parseError(const std::string &message);
    static HubClientError authorizationRequired();
    static HubClientError parse();
    static HubClientError unexpectedError();
    static HubClientError unsafeName(const std::string &name);

    HubClientErrorCode code() const { return code_; }
    /// The HTTP status behind the error (httpStatusCode, or a fileNotFound the hub answered); 0 otherwise.
    int statusCode() const { return status_; }
    /// The payload text of the case (name, message or wrapped description); empty for none.
    const std::string &payload() const { return payload_; }
    const std::filesystem::path &fileURL() const { return fileURL_; }
    const char *what() const noexcept override { return description_.c_str(); }

private:
    HubClientError(HubClientErrorCode code, std::string payload, std::string description)
        : code_(code), payload_(std::move(payload)), description_(std::move(description)) {}

    HubClientErrorCode code_;
    std::string payload_;
    std::string description_;
    int status_ = 0;
    std::filesystem::path fileURL_;
};

} // namespace ventrix::Hub
