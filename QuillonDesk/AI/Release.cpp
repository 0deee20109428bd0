/*
 * Parses a release description in JSON into Release's asset list and reads an asset's SHA-256
 * digest. decode requires an "assets" array whose items carry string "name" and
 * "browser_download_url" keys. Every JSON library error, such as a missing key, a wrong type or
 * bad syntax, becomes DecodingError.
 */
#include "QuillonDesk/AI/Release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace quillon {

Release Release::decode(const std::string &json) {
    Release release;
    try {
        const auto document = nlohmann::json::parse(json);
        const auto &assets = document.at("assets");
        // This DecodingError is not a JSON library exception, so it passes through the catch below
        // unchanged.
        if (!assets.is_array()) throw DecodingError();
        for (const auto &item : assets) {
            Asset asset;
            asset.name = QString::fromStdString(item.at("name").get<std::string>());
            asset.browserDownloadURL = QString::fromStdString(item.at("browser_download_url").get<std::string>());
            // A digest of any other JSON type is ignored rather than rejected.
            if (const auto digest = item.find("digest"); digest != item.end() && digest->is_string()) {
                asset.digest = QString::fromStdString(digest->get<std::string>());
            }
            // Only non-negative integers count as sizes. Values above the qint64 maximum are
            // capped to it.
            if (const auto size = item.find("size"); size != item.end() && size->is_number_unsigned()) {
                asset.size = qint64(std::min<std::uint64_t>(size->get<std::uint64_t>(),
                                                            std::uint64_t(std::numeric_limits<qint64>::max())));
            }
            release.assets.push_back(std::move(asset));
        }
    } catch (const nlohmann::json::exception &) {
        throw DecodingError();
    }
    return release;
}

QStringList Release::assetNames() const {
    QStringList names;
    for (const auto &asset : assets)
        names.append(asset.name);
    return names;
}

std::optional<std::string> Release::sha256Hex(const Asset &asset) {
    if (!asset.digest) return std::nullopt;
    const QString prefix = QStringLiteral("sha256:");
    if (!asset.digest->startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
    // Worked example: "SHA256: AB…" with 64 hex digits after the prefix is trimmed and lowercased.
    // The prefix match is case-insensitive.
    std::string hex = asset.digest->mid(prefix.size()).trimmed().toLower().toStdString();
    // The digest must be exactly 64 characters, all 0-9 or a-f. Characters are taken as unsigned
    // char because isdigit needs non-negative values.
    const bool wellFormed = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](unsigned char c) {
                                return std::isdigit(c) || (c >= 'a' && c <= 'f');
                            });
    if (!wellFormed) return std::nullopt;
    return hex;
}

} // namespace quillon
