/*
 * Factory functions for each HubClientError case, each building the error from a code, a payload
 * and a user-facing description through the private constructor. Two cases also set the HTTP
 * status, and one sets the file path. All other cases leave those at 0 and empty.
 */
#include "VentrixCore/Hub/HubClientError.h"

namespace ventrix::Hub {

using Code = HubClientErrorCode;

HubClientError HubClientError::httpStatusCode(int status) {
    // For status 503 the payload is "503" and what() reads "HTTP error with status code: 503".
    HubClientError error(Code::httpStatusCode, std::to_string(status),
                         "HTTP error with status code: " + std::to_string(status));
    error.status_ = status;
    return error;
}

HubClientError HubClientError::jsonSerialization(const std::filesystem::path &fileURL, const std::string &message) {
    // Payload and description are the same message with no prefix; the path is the only other
    // field set.
    HubClientError error(Code::jsonSerialization, message, message);
    error.fileURL_ = fileURL;
    return error;
}

HubClientError HubClientError::downloadError(const std::string &message) {
    return {Code::downloadError, message, "Download failed: " + message};
}

HubClientError HubClientError::fileNotFound(const std::string &name, int httpStatus) {
    HubClientError error(Code::fileNotFound, name, "File not found: " + name);
    error.status_ = httpStatus;
    return error;
}

HubClientError HubClientError::networkError(const std::string &description) {
    return {Code::networkError, description, "Network error: " + description};
}

HubClientError HubClientError::resourceNotFound(const std::string &name) {
    return {Code::resourceNotFound, name, "Resource not found: " + name};
}

HubClientError HubClientError::configurationMissing(const std::string &fileName) {
    return {Code::configurationMissing, fileName, "Required configuration file missing: " + fileName};
}

HubClientError HubClientError::fileSystemError(const std::string &description) {
    return {Code::fileSystemError, description, "File system error: " + description};
}

HubClientError HubClientError::parseError(const std::string &message) {
    return {Code::parseError, message, "Parse error: " + message};
}

HubClientError HubClientError::authorizationRequired() {
    // No payload here: payload() is empty for this case, as it is for parse and unexpectedError.
    return {Code::authorizationRequired, {}, "Authentication required. Please provide a valid Hugging Face token."};
}

HubClientError HubClientError::parse() { return {Code::parse, {}, "Failed to parse server response."}; }

HubClientError HubClientError::unexpectedError() { return {Code::unexpectedError, {}, "An unexpected error occurred."}; }

HubClientError HubClientError::unsafeName(const std::string &name) {
    // The payload keeps the rejected name exactly as given, so callers can show or log it without
    // parsing what().
    return {Code::unsafeName, name, "Refusing an unsafe repository or file name: " + name};
}

} // namespace ventrix::Hub
