/*
 * Loads a JSON file from disk into a Config. The whole file is read as raw bytes and parsed with
 * parseJSONKeepingStringBOMs, so string values stay as written. The result must be a JSON object
 * before Config::fromJSONObject builds the Config.
 */
#include "VentrixCore/Hub/HubApi.h"

#include "VentrixCore/Core/Config.h"
#include "VentrixCore/Hub/HubClientError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace ventrix {

Config HubApi::loadConfiguration(const std::filesystem::path &file) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "Could not read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    // A failure to open or read the file surfaces as std::system_error carrying errno, while a
    // parse failure becomes a HubClientError naming the file.
    if (in.bad()) throw std::system_error(errno, std::generic_category(), "Could not read " + file.string());
    const std::string bytes = content.str();

    nlohmann::json json;
    try {
        json = parseJSONKeepingStringBOMs(bytes);
    } catch (const nlohmann::json::exception &) {
        const std::string url = "file://" + file.string();
        throw Hub::HubClientError::jsonSerialization(
            file, "JSON Serialization failed for " + url + ". Please verify that you have set the HF_TOKEN environment variable.");
    }
    // The parser also accepts a top-level array, and only an object is taken here.
    if (!json.is_object()) throw Hub::HubClientError::parse();
    return Config::fromJSONObject(json);
}

} // namespace ventrix
