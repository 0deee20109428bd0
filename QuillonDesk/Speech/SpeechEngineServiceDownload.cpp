// The uv bootstrap of the neural speech engines: the pinned release of uv for this processor,
// checked against the SHA-256 published beside it before anything of it is unpacked or run.
#include "QuillonDesk/Speech/SpeechEngineService.h"

#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/UUID.h"
#include "platform/archive/StagedInstallation.h"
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

/// The published checksum is one line; an answer near this size is not one.
constexpr std::size_t maximumChecksumBytes = 64 * 1024;
/// uv's Linux archive is some tens of megabytes.
constexpr std::uintmax_t maximumUvDownloadBytes = std::uintmax_t(256) << 20;
/// Unpacked, it is two programs of some tens of megabytes each.
const platform::archive::UnpackLimits uvUnpackLimits{std::uintmax_t(1) << 30, 1'000};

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

platform::net::HttpRequest requestFor(const std::string &url, bool plainHttpToLoopback) {
    platform::net::HttpRequest request;
    request.url = url;
    request.maxRedirects = maximumRedirects;
    request.plainHttpToLoopback = plainHttpToLoopback;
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

/// Whether `path` is itself a regular file this process may run: a link, even to a program, is not.
bool isProgramFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error)) && ::access(path.c_str(), X_OK) == 0;
}

/// The marked end of an earlier bootstrap, so that an interrupted one counts as none.
bool isUvInstalled(const fs::path &bin) {
    return platform::archive::StagedInstallation::isComplete(bin) && isProgramFile(bin / "uv");
}

} // namespace

bool SpeechEngineService::hasUV() const { return isUvInstalled(fs::path(binDirectory().toStdString())); }

void SpeechEngineService::downloadUV(std::stop_token stop) {
    const QString asset = environment_.uvAssetName();
    const std::string address = environment_.uvReleaseAddress.toStdString() + "/" +
                                platform::net::Url::encodePathSegment(environment_.uvVersion.toStdString()) + "/" +
                                asset.toStdString();
    const auto parsed = platform::net::Url::parse(address);
    if (!parsed) {
        std::rethrow_exception(installFailure(InstallStep::download, QStringLiteral("invalid download address")));
    }
    // Plain http to this computer only when the release address itself is here (a test setup).
    const bool plainHttpToLoopback = parsed->isLoopback();
    const fs::path install = fs::path(installDirectory_.toStdString());
    const std::string unique = ventrix::UUID::random().uuidString();
    const fs::path archive = install / "uv.tar.gz";
    const fs::path partial = install / ("uv-" + unique + ".download");
    const RemovedAtExit removePartial(partial);

    // The digest published beside the archive: "<64 hex digits> [*]<file name>".
    const QString unreadableChecksum =
        QStringLiteral("the published checksum of ") + asset + QStringLiteral(" could not be read");
    auto checksumRequest = requestFor(address + ".sha256", plainHttpToLoopback);
    checksumRequest.maxBodySize = maximumChecksumBytes;
    const auto published = transfer([&] {
        try {
            return platform::net::HttpClient().send(checksumRequest, stop);
        } catch (const platform::net::HttpError &error) {
            if (error.code() != platform::net::HttpErrorCode::tooLarge) throw;
            std::rethrow_exception(installFailure(InstallStep::download, unreadableChecksum));
        }
    });
    if (!published.isSuccess()) std::rethrow_exception(installFailure(InstallStep::download, statusText(published.status)));
    static const std::regex digestPattern(R"(^\s*([0-9A-Fa-f]{64})(\s|$))");
    std::smatch match;
    if (!std::regex_search(published.body, match, digestPattern)) {
        std::rethrow_exception(installFailure(InstallStep::download, unreadableChecksum));
    }
    std::string expected = match[1].str();
    std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return char(std::tolower(c)); });

    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("The file " + partial.string() + " could not be created.");
    platform::crypto::Sha256 hash;
    std::uintmax_t received = 0;
    const auto response = transfer([&] {
        return platform::net::HttpClient().stream(
            requestFor(address, plainHttpToLoopback), [](const platform::net::HttpResponse &head) { return head.isSuccess(); },
            [&](std::string_view bytes) {
                received += bytes.size();
                if (received > maximumUvDownloadBytes) {
                    std::rethrow_exception(installFailure(InstallStep::download, QStringLiteral("the download of ") + asset +
                                                                                     QStringLiteral(" is larger than 256 MiB")));
                }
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
    // The archive is unpacked and checked beside the bin folder; only a complete, checked set of
    // programs goes into it.
    const fs::path bin = fs::path(binDirectory().toStdString());
    try {
        // Another copy of the application may be fetching uv too: the archive's name and the
        // folders beside bin are used under the lock only.
        const platform::archive::InstallationLock lock(bin, stop);
        fs::remove(archive);
        const RemovedAtExit removeArchive(archive);
        fs::rename(partial, archive);
        platform::archive::StagedInstallation staged(archive, lock, stop, uvUnpackLimits);
        // The archive holds one folder with the programs.
        fs::path programs;
        for (const auto &top : fs::directory_iterator(staged.folder())) {
            if (top.is_directory() && !top.is_symlink()) programs = top.path();
        }
        const fs::path uv = programs / "uv";
        std::error_code error;
        if (programs.empty() || fs::is_symlink(fs::symlink_status(uv, error)) ||
            (profile_.checkUvAfterUnpack && !isProgramFile(uv))) {
            std::rethrow_exception(installFailure(InstallStep::download, QStringLiteral("the installation engine is missing after download")));
        }
        // The bin folder holds more than uv's programs, so they go in one by one.
        staged.commitEntries(programs);
    } catch (const platform::archive::ArchiveError &error) {
        if (error.code() == platform::archive::ArchiveError::Code::cancelled) throw ventrix::CancellationError();
        std::rethrow_exception(installFailure(InstallStep::unpack, QString::fromUtf8(error.what())));
    }
}

} // namespace quillon
