#include "QuillonDesk/AI/LocalLanguageModelService.h"

#include "QuillonDesk/AI/Release.h"
#include "QuillonDesk/AI/RemovedOnExit.h"
#include "VentrixCore/Core/Cancellation.h"
#include "VentrixCore/Core/UUID.h"
#include "platform/archive/StagedInstallation.h"
#include "platform/crypto/Sha256.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"

#include <fstream>

namespace quillon {

namespace fs = std::filesystem;

namespace {

/// Release downloads pass through one or two redirects to the storage host; more is refused.
constexpr int maximumRedirects = 5;

/// A release description lists a few dozen assets in some tens of kilobytes; anything near this
/// is not one, and is not kept in memory.
constexpr std::size_t maximumDescriptionBytes = std::size_t(4) << 20;
/// The CPU builds are some tens of megabytes. A download stops at the size the release lists,
/// and at this when it lists none (or more).
constexpr std::uintmax_t maximumRuntimeDownloadBytes = std::uintmax_t(1) << 30;
/// The unpacked CPU build takes some hundreds of megabytes in a few hundred files; far more is
/// an archive made to fill the disk.
const platform::archive::UnpackLimits runtimeUnpackLimits{std::uintmax_t(4) << 30, 100'000};

/// A transfer stopped by the caller is a cancellation, not a failure.
template <typename Transfer> auto cancellable(Transfer transfer) {
    try {
        return transfer();
    } catch (const platform::net::HttpError &error) {
        if (error.code() == platform::net::HttpErrorCode::cancelled) throw ventrix::CancellationError();
        throw;
    }
}

/// Streams `url` into `file` and returns the SHA-256 of what arrived; nothing when the server
/// did not answer with success. The transfer ends with `tooLarge` as soon as more than
/// `maximumBytes` arrived.
std::optional<std::string> downloadTo(const QString &url, const fs::path &file, std::uintmax_t maximumBytes,
                                      const LocalLanguageModelError &tooLarge, bool plainHttpToLoopback,
                                      std::stop_token stop) {
    platform::net::HttpRequest request;
    request.url = url.toStdString();
    request.maxRedirects = maximumRedirects;
    request.plainHttpToLoopback = plainHttpToLoopback;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("The file " + file.string() + " could not be created.");
    platform::crypto::Sha256 hash;
    std::uintmax_t received = 0;
    const auto response = cancellable([&] {
        return platform::net::HttpClient().stream(
            request, [](const platform::net::HttpResponse &head) { return head.isSuccess(); },
            [&](std::string_view bytes) {
                received += bytes.size();
                if (received > maximumBytes) throw tooLarge;
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (!out) throw std::runtime_error("The file " + file.string() + " could not be written.");
                hash.update(bytes);
            },
            stop);
    });
    out.close();
    if (!response.isSuccess()) return std::nullopt;
    if (!out) throw std::runtime_error("The file " + file.string() + " could not be written.");
    return platform::crypto::Sha256::hex(hash.finish());
}

} // namespace

bool LocalLanguageModelService::followsPlainHttpToLoopback(const QString &releaseApiBase) {
    const auto base = platform::net::Url::parse(releaseApiBase.toStdString());
    return base && base->isLoopback();
}

std::optional<QString> LocalLanguageModelService::selectRuntimeAsset(const QStringList &assetNames,
                                                                     const QString &platform) {
    if (platform.isEmpty()) return std::nullopt;
    // Only the plain CPU build: the GPU builds of the same platform carry a further suffix.
    const QString build = QStringLiteral("-bin-") + platform.toLower();
    for (const auto &name : assetNames) {
        const QString lower = name.toLower();
        if (lower.endsWith(build + QStringLiteral(".tar.gz")) || lower.endsWith(build + QStringLiteral(".zip"))) {
            return name;
        }
    }
    return std::nullopt;
}

void LocalLanguageModelService::installRuntime(std::stop_token stop) {
    requireSupportedProcessor();
    const QString platformName = runtimePlatformDescription(configuration_.runtimePlatform);

    platform::net::HttpRequest query;
    query.url = (configuration_.releaseApiBase + QStringLiteral("/repos/ggml-org/llama.cpp/releases/tags/") +
                 QString::fromStdString(platform::net::Url::encodePathSegment(runtimeRelease_.toStdString())))
                    .toStdString();
    query.idleTimeout = std::chrono::seconds(60);
    query.maxRedirects = maximumRedirects;
    query.headers.set("User-Agent", "Quillon");
    query.headers.set("Accept", "application/vnd.github+json");
    query.maxBodySize = maximumDescriptionBytes;
    const bool plainHttpToLoopback = followsPlainHttpToLoopback(configuration_.releaseApiBase);
    query.plainHttpToLoopback = plainHttpToLoopback;
    const auto answer = cancellable([&] {
        try {
            return platform::net::HttpClient().send(query, stop);
        } catch (const platform::net::HttpError &error) {
            if (error.code() != platform::net::HttpErrorCode::tooLarge) throw;
            throw LocalLanguageModelError::runtimeDownloadFailed(QStringLiteral("the release description is larger than 4 MiB"));
        }
    });
    if (!answer.isSuccess())
        throw LocalLanguageModelError::runtimeDownloadFailed(QStringLiteral("GitHub could not be reached"));

    const Release release = Release::decode(answer.body);
    const auto chosen = selectRuntimeAsset(release.assetNames(), configuration_.runtimePlatform);
    if (!chosen) {
        throw LocalLanguageModelError::runtimeDownloadFailed(QStringLiteral("no version for ") + platformName +
                                                             QStringLiteral(" was found"));
    }
    const auto asset = *std::find_if(release.assets.begin(), release.assets.end(),
                                     [&](const Release::Asset &item) { return item.name == *chosen; });
    // Downloaded code runs on this computer: only the exact bytes the release lists are unpacked.
    const auto expectedDigest = Release::sha256Hex(asset);
    if (!expectedDigest) {
        throw LocalLanguageModelError::runtimeDownloadFailed(
            QStringLiteral("the release lists no SHA-256 checksum for ") + asset.name);
    }

    const bool tarArchive = asset.name.toLower().endsWith(QStringLiteral(".tar.gz"));
    const fs::path archive = installDirectory_ / (tarArchive ? "llama-runtime.tar.gz" : "llama-runtime.zip");
    const fs::path partial =
        installDirectory_ / ("llama-runtime-" + ventrix::UUID::random().uuidString() + ".download");
    fs::create_directories(installDirectory_);
    const RemovedOnExit removePartial(partial);

    const bool sizeListed = asset.size && std::uintmax_t(*asset.size) <= maximumRuntimeDownloadBytes;
    const auto receivedDigest = downloadTo(
        asset.browserDownloadURL, partial, sizeListed ? std::uintmax_t(*asset.size) : maximumRuntimeDownloadBytes,
        LocalLanguageModelError::runtimeDownloadFailed(
            QStringLiteral("the download of ") + asset.name +
            (sizeListed ? QStringLiteral(" is larger than the release lists") : QStringLiteral(" is larger than 1 GiB"))),
        plainHttpToLoopback, stop);
    if (!receivedDigest) {
        throw LocalLanguageModelError::runtimeDownloadFailed(QStringLiteral("llama.cpp could not be downloaded"));
    }
    if (*receivedDigest != *expectedDigest) {
        throw LocalLanguageModelError::runtimeDownloadFailed(
            QStringLiteral("the download of ") + asset.name +
            QStringLiteral(" does not match the SHA-256 checksum the release lists for it"));
    }
    // The new runtime is unpacked and checked beside the old one, which it replaces only whole:
    // a stopped or refused installation never leaves a runtime that seems installed.
    try {
        // Another copy of the application may be installing the runtime too: the archive's name
        // and the folders beside the runtime are used under the lock only.
        const platform::archive::InstallationLock lock(runtimeDirectory_, stop);
        // An archive left over from an earlier attempt goes, whichever kind it was.
        fs::remove(installDirectory_ / "llama-runtime.tar.gz");
        fs::remove(installDirectory_ / "llama-runtime.zip");
        const RemovedOnExit removeArchive(archive);
        fs::rename(partial, archive);
        platform::archive::StagedInstallation staged(archive, lock, stop, runtimeUnpackLimits);
        if (!findLlamaCLIIn(staged.folder())) {
            throw LocalLanguageModelError::runtimeDownloadFailed(
                QStringLiteral("the archive did not contain llama-cli"));
        }
        staged.commit();
    } catch (const platform::archive::ArchiveError &error) {
        if (error.code() == platform::archive::ArchiveError::Code::cancelled) throw ventrix::CancellationError();
        throw LocalLanguageModelError::runtimeDownloadFailed(QString::fromUtf8(error.what()));
    }
}

} // namespace quillon
