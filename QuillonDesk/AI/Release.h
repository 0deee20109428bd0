#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

/// A published release of the llama.cpp runtime as the code host's release API describes it.
struct Release {
    struct Asset {
        QString name;
        QString browserDownloadURL;
        /// "sha256:<hex>" as the release lists it; absent when the release lists none.
        std::optional<QString> digest;
        /// The asset's size in bytes as the release lists it ("size"); absent when it lists none.
        std::optional<qint64> size;
        bool operator==(const Asset &) const = default;
    };

    std::vector<Asset> assets;

    /// Reads the release JSON ("assets", each with "name", "browser_download_url" and an
    /// optional "digest" and "size"; other keys are ignored). Throws Release::DecodingError.
    static Release decode(const std::string &json);

    QStringList assetNames() const;
    /// The SHA-256 of the asset in lower-case hexadecimal, when its digest is a well-formed one.
    static std::optional<std::string> sha256Hex(const Asset &asset);

    /// The body is not a release description.
    class DecodingError : public std::runtime_error {
      public:
        DecodingError()
            : std::runtime_error("The release description could not be read because it is not in the correct format.") {
        }
    };
};

} // namespace quillon
