// The uv bootstrap of the neural speech engines: the pinned release of uv for this processor,
// checked against the SHA-256 published beside it before anything of it is unpacked or run.
#include "QuillonDesk/Speech/SpeechEngineService.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/UUID.h"
#include "platform/archive/Unpacker.h"
#include "platform/crypto/Sha256.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <regex>

#include <unistd.h>

namespace quillon {

namespace fs = std::filesystem;

namespace {

/// Release downloads pass through a redirect or two to the storage host; more is refused.
constexpr int maximumRedirects = 5;

/// Removes a file or folder when the scope ends, whatever happened.
class RemovedAtExit {
public:
    explicit RemovedAtExit(fs::path path) : path_(std::move(path)) {}
    ~RemovedAtExit() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RemovedAtExit(const RemovedAtExit &) = delete;
    RemovedAtExit &operator=(const RemovedAtExit &) = delete;

private:
    fs::path path_;
};

platform::net::HttpRequest requestFor(const std::string &url) {
    platform::net::HttpRequest request;
    request.url = url;
    request.maxRedirects = maximumRedirects;
    request.headers.set("User-Agent", "Quillon");
    return request;
}

/// Runs a transfer; one stopped by the caller is a cancellation, not a failure.
template <typename Transfer> auto transfer(Transfer run) {
    try {
        return run();
    } catch (const platform::net::HttpError &error) {
        if (error.code() == platform::net::HttpErrorCode::cancelled) throw ventrix::CancellationError();
        throw;
    }
}

QString statusText(int status) { return QStringLiteral("the server responded with ") + QString::number(status); }

} // namespace

void SpeechEngineService::downloadUV(std::stop_token stop) {
    const QString asset = environment_.uvAssetName();
    const std::string address = environment_.uvReleaseAddress.toStdString() + "/" +
                                platform::net::Url::encodePathSegment(environment_.uvVersion.toStdString()) + "/" +
                                asset.toStdString();
    if (!platform::net::Url::parse(address)) {
        std::rethrow_exception(installFailure(InstallStep::download, QStringLiteral("invalid download address")));
    }
    const fs::path install = fs::path(installDirectory_.toStdString());
    const std::string unique = ventrix::UUID::random().uuidString();
    const fs::path archive = install / "uv.tar.gz";
    const fs::path partial = install / ("uv-" + unique + ".download");
    const fs::path staging = install / ("uv-" + unique + ".unpacked");
    const RemovedAtExit removePartial(partial);
    const RemovedAtExit removeArchive(archive);
    const RemovedAtExit removeStaging(staging);

    // The digest published beside the archive: "<64 hex digits> [*]<file name>".
    const auto published = transfer([&] { return platform::net::HttpClient().send(requestFor(address + ".sha256"), stop); });
    if (!published.isSuccess()) std::rethrow_exception(installFailure(InstallStep::download, statusText(published.status)));
    static const std::regex digestPattern(R"(^\s*([0-9A-Fa-f]{64})(\s|$))");
    std::smatch match;
    if (!std::regex_search(published.body, match, digestPattern)) {
        std::rethrow_exception(installFailure(InstallStep::download,
                                              QStringLiteral("the published checksum of ") + asset + QStringLiteral(" could not be read")));
    }
    std::string expected = match[1].str();
    std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return char(std::tolower(c)); });

    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("The file " + partial.string() + " could not be created.");
    platform::crypto::Sha256 hash;
    const auto response = transfer([&] {
        return platform::net::HttpClient().stream(
            requestFor(address), [](const platform::net::HttpResponse &head) { return head.isSuccess(); },
            [&](std::string_view bytes) {
                out.write(bytes.data(), std::streamsize(bytes.size()));
                if (!out) throw std::runtime_error("The file " + partial.string() + " could not be written.");
                hash.update(bytes);
            },
            stop);
    });
    out.close();
    if (!response.isSuccess()) std::rethrow_exception(installFailure(InstallStep::download, statusText(response.status)));
    if (!out) throw std::runtime_error("The file " + partial.string() + " could not be written.");
    if (platform::crypto::Sha256::hex(hash.finish()) != expected) {
        std::rethrow_exception(installFailure(InstallStep::download, QStringLiteral("the download of ") + asset +
                                                                         QStringLiteral(" does not match its published SHA-256 checksum")));
    }
    fs::remove(archive);
    fs::rename(partial, archive);

    // The archive holds one folder with the programs; they go straight into the bin folder.
    try {
        platform::archive::Unpacker::extract(archive, staging, stop);
    } catch (const platform::archive::ArchiveError &error) {
        if (error.code() == platform::archive::ArchiveError::Code::cancelled) throw ventrix::CancellationError();
        std::rethrow_exception(installFailure(InstallStep::unpack, QString::fromUtf8(error.what())));
    }
    const fs::path bin = fs::path(binDirectory().toStdString());
    for (const auto &top : fs::directory_iterator(staging)) {
        if (!top.is_directory() || top.is_symlink()) continue;
        for (const auto &entry : fs::directory_iterator(top.path())) {
            const fs::path target = bin / entry.path().filename();
            fs::remove_all(target);
            fs::rename(entry.path(), target);
        }
    }
    const std::string uv = (bin / "uv").string();
    if (profile_.checkUvAfterUnpack && !(fs::is_regular_file(bin / "uv") && ::access(uv.c_str(), X_OK) == 0)) {
        std::rethrow_exception(installFailure(InstallStep::download, QStringLiteral("the installation engine is missing after download")));
    }
}

} // namespace quillon
