#include "EventLoopWaiting.h"
#include "LocalLanguageModelTesting.h"
#include "QuillonDesk/AI/Release.h"
#include "VentrixCore/Core/Cancellation.h"
#include "platform/archive/InstallationLock.h"
#include "platform/crypto/Sha256.h"
#include "testing/ArchiveBuilder.h"
#include "testing/FileContents.h"
#include "testing/LoopbackServer.h"

#include <nlohmann/json.hpp>

namespace {

using quillon::LocalLanguageModelDescriptor;
using quillon::LocalLanguageModelError;
using quillon::LocalLanguageModelService;
using quillon::tests::FakeLlamaCli;
using quillon::tests::finish;
using quillon::tests::LocalLanguageModelTest;
using quillon::tests::runInBackground;
using quillon::tests::waitUntil;
using testsupport::ArchiveBuilder;
using testsupport::readFile;
namespace fs = std::filesystem;

/// A loopback stand-in for the code host: the release description of the pinned tag and the
/// downloads of its assets.
class ReleaseServer {
  public:
    struct Asset {
        Asset(std::string name, std::string bytes) : name(std::move(name)), bytes(std::move(bytes)) {}
        std::string name;
        std::string bytes;
        std::optional<std::string> digest; ///< "sha256:<hex of bytes>" unless set
        std::optional<std::string> url;    ///< this server's download address unless set
        std::optional<std::size_t> listedSize; ///< the size of `bytes` unless set
        bool listedDigest = true;
        bool served = true;
    };

    ReleaseServer() {
        server_.get(R"(/repos/ggml-org/llama\.cpp/releases/tags/([^/]+))", [this](const auto &, auto &response) {
            response.status = releaseStatus;
            response.set_content(releaseBody ? *releaseBody : releaseJson(), "application/json");
        });
        server_.get(R"(/download/(.+))", [this](const auto &request, auto &response) {
            const std::string name = request.matches[1];
            for (const auto &asset : assets) {
                if (asset.name == name && asset.served) {
                    response.set_content(asset.bytes, "application/octet-stream");
                    return;
                }
            }
            response.status = 404;
        });
    }

    std::string baseUrl() { return server_.baseUrl(); }
    std::vector<testsupport::LoopbackServer::RecordedRequest> requests() const { return server_.requests(); }

    std::string releaseJson() {
        nlohmann::json list = nlohmann::json::array();
        for (const auto &asset : assets) {
            nlohmann::json item{
                {"name", asset.name},
                {"browser_download_url", asset.url ? *asset.url : baseUrl() + "/download/" + asset.name},
                {"size", asset.listedSize ? *asset.listedSize : asset.bytes.size()}};
            if (asset.listedDigest) {
                item["digest"] =
                    asset.digest ? *asset.digest : "sha256:" + platform::crypto::Sha256::hexDigest(asset.bytes);
            }
            list.push_back(item);
        }
        return nlohmann::json{{"tag_name", "b10760"}, {"assets", list}}.dump();
    }

    int releaseStatus = 200;
    std::optional<std::string> releaseBody;
    std::vector<Asset> assets;

  private:
    testsupport::LoopbackServer server_;
};

/// A release archive that carries the fake llama-cli the way llama.cpp packs its program.
std::string runtimeArchive(ArchiveBuilder::Format format, int mode = 0755) {
    return ArchiveBuilder(format)
        .directory("build/")
        .directory("build/bin/")
        .file("build/bin/llama-cli", FakeLlamaCli::scriptText(), mode)
        .file("build/bin/libllama.so", "library")
        .bytes();
}

class LocalLanguageModelDownload : public LocalLanguageModelTest {
  protected:
    LocalLanguageModelService &releaseService() {
        if (!releaseService_)
            releaseService_ =
                std::make_unique<LocalLanguageModelService>(configuration(QString::fromStdString(release.baseUrl())));
        return *releaseService_;
    }

    /// The archives, folders and partial files directly in the install folder; the runtime's
    /// installation lock, which stays once made, is left out.
    std::vector<std::string> installFolderNames(const LocalLanguageModelService &service) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(service.installDirectory(), error)) {
            if (entry.path() != platform::archive::InstallationLock::lockFileOf(service.runtimeDirectory()))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    /// Records in `stages` every value the service's stage takes from now on.
    void recordStages(LocalLanguageModelService &service) {
        QObject::connect(&service, &LocalLanguageModelService::stageChanged, &service,
                         [this, &service] { stages.push_back(service.stage()); });
    }

    ReleaseServer release;
    std::vector<QString> stages;
    std::unique_ptr<LocalLanguageModelService> releaseService_;
};

TEST_F(LocalLanguageModelDownload, InstallsThePinnedReleaseAfterCheckingItsDigest) {
    for (const auto format : {ArchiveBuilder::Format::tarGzip, ArchiveBuilder::Format::zip}) {
        const std::string name = format == ArchiveBuilder::Format::zip ? "llama-b10760-bin-ubuntu-x64.zip"
                                                                       : "llama-b10760-bin-ubuntu-x64.tar.gz";
        release.assets = {{"llama-b10760-bin-macos-arm64.zip", "other"},
                          {"llama-b10760-bin-ubuntu-vulkan-x64.zip", "gpu build"},
                          {name, runtimeArchive(format)}};
        auto &service = releaseService();
        fs::create_directories(service.runtimeDirectory());
        std::ofstream(service.runtimeDirectory() / "stale-file") << "from an older runtime";
        std::ofstream(service.installDirectory() / "llama-runtime.zip") << "left over from a failed attempt";

        service.installRuntime();

        ASSERT_TRUE(service.findLlamaCLI());
        EXPECT_EQ(*service.findLlamaCLI(), fs::canonical(service.runtimeDirectory() / "build/bin/llama-cli"));
        EXPECT_FALSE(fs::exists(service.runtimeDirectory() / "stale-file"));
        EXPECT_EQ(installFolderNames(service), std::vector<std::string>{"llama-runtime"}) << "no archive remains";
    }
    const auto query = release.requests().front();
    EXPECT_EQ(query.path, "/repos/ggml-org/llama.cpp/releases/tags/b10760");
    EXPECT_EQ(query.header("User-Agent"), "Quillon");
    EXPECT_EQ(query.header("Accept"), "application/vnd.github+json");
}

TEST_F(LocalLanguageModelDownload, RefusesReleasesItCannotTrustAndLeavesNothingBehind) {
    const std::string good = "llama-b10760-bin-ubuntu-x64.zip";
    const std::string prefix = "The local AI engine could not be installed: ";
    struct Case {
        const char *what;
        std::function<void(ReleaseServer &)> prepare;
        std::string message;
    };
    const std::vector<Case> cases{
        {"the API refuses", [](ReleaseServer &r) { r.releaseStatus = 403; }, prefix + "GitHub could not be reached"},
        {"the body is no release", [](ReleaseServer &r) { r.releaseBody = "{\"assets\": [{\"name\": 5}]}"; },
         "The release description could not be read because it is not in the correct format."},
        {"no assets", [](ReleaseServer &r) { r.assets.clear(); }, prefix + "no version for Linux on x86-64 was found"},
        {"only other builds",
         [](ReleaseServer &r) {
             r.assets = {{"llama-b1-bin-macos-arm64.zip", "x"}, {"llama-b1-bin-ubuntu-x64.tar.xz", "x"}};
         },
         prefix + "no version for Linux on x86-64 was found"},
        {"a digest that does not match",
         [](ReleaseServer &r) { r.assets[0].digest = "sha256:" + std::string(64, '0'); },
         prefix + "the download of " + good + " does not match the SHA-256 checksum the release lists for it"},
        {"no digest", [](ReleaseServer &r) { r.assets[0].listedDigest = false; },
         prefix + "the release lists no SHA-256 checksum for " + good},
        {"the asset is missing", [](ReleaseServer &r) { r.assets[0].served = false; },
         prefix + "llama.cpp could not be downloaded"},
        {"an asset address of another scheme", [](ReleaseServer &r) { r.assets[0].url = "file:///etc/passwd"; },
         "The URL is not valid: file:///etc/passwd"},
        {"an asset over plain http from another host",
         [](ReleaseServer &r) { r.assets[0].url = "http://downloads.example.invalid/llama.zip"; },
         "Plain http is only allowed for loopback addresses; use https for downloads.example.invalid."},
        {"llama-cli without execute permission",
         [](ReleaseServer &r) { r.assets[0].bytes = runtimeArchive(ArchiveBuilder::Format::zip, 0644); },
         prefix + "the archive did not contain llama-cli"},
        {"an entry climbing out after llama-cli",
         [](ReleaseServer &r) {
             r.assets[0].bytes = ArchiveBuilder(ArchiveBuilder::Format::zip)
                                     .file("build/bin/llama-cli", FakeLlamaCli::scriptText(), 0755)
                                     .file("../escape", "x")
                                     .bytes();
         },
         prefix + "The archive llama-runtime.zip was not unpacked: its entry \"../escape\" would be written outside "
                  "the destination folder."},
        {"a link out of the folder",
         [](ReleaseServer &r) {
             r.assets[0].bytes =
                 ArchiveBuilder(ArchiveBuilder::Format::zip).symlink("build/bin/llama-cli", "/bin/sh").bytes();
         },
         prefix + "The archive llama-runtime.zip was not unpacked: its entry \"build/bin/llama-cli\" is a link that "
                  "points outside the destination folder."},
        {"a library that leads out through links to the folder itself",
         [](ReleaseServer &r) {
             ArchiveBuilder archive(ArchiveBuilder::Format::zip);
             archive.file("build/bin/llama-cli", FakeLlamaCli::scriptText(), 0755).symlink("x", ".").symlink("u1", "x/..");
             for (int step = 2; step <= 8; ++step)
                 archive.symlink("u" + std::to_string(step), "u" + std::to_string(step - 1) + "/..");
             archive.symlink("build/bin/libggml-cpu.so", "../../u8/etc/passwd");
             r.assets[0].bytes = archive.bytes();
         },
         prefix + "The archive llama-runtime.zip was not unpacked: its entry \"u1\" is a link that points outside "
                  "the destination folder."},
        {"llama-cli as a link to a program beside it",
         [](ReleaseServer &r) {
             r.assets[0].bytes = ArchiveBuilder(ArchiveBuilder::Format::zip)
                                     .file("real-cli", FakeLlamaCli::scriptText(), 0755)
                                     .symlink("build/bin/llama-cli", "../../real-cli")
                                     .bytes();
         },
         prefix + "the archive did not contain llama-cli"},
        {"a description larger than any release's",
         [](ReleaseServer &r) { r.releaseBody = "{\"assets\": []}" + std::string(5 << 20, ' '); },
         prefix + "the release description is larger than 4 MiB"},
        {"an asset larger than the release lists", [](ReleaseServer &r) { r.assets[0].listedSize = 100; },
         prefix + "the download of " + good + " is larger than the release lists"},
    };

    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        release.releaseStatus = 200;
        release.releaseBody.reset();
        release.assets = {{good, runtimeArchive(ArchiveBuilder::Format::zip)}};
        item.prepare(release);
        auto &service = releaseService();
        fs::remove_all(service.installDirectory());
        fs::create_directories(service.runtimeDirectory());
        std::ofstream(service.runtimeDirectory() / "kept") << "the runtime before";

        try {
            service.installRuntime();
            ADD_FAILURE() << "installed";
        } catch (const std::exception &error) {
            EXPECT_EQ(std::string(error.what()), item.message);
        }
        EXPECT_TRUE(fs::exists(service.runtimeDirectory() / "kept")) << "the runtime before stays as it was";
        EXPECT_FALSE(fs::exists(service.runtimeDirectory() / "build")) << "nothing of the refused runtime is in place";
        EXPECT_FALSE(service.findLlamaCLI());
        EXPECT_EQ(installFolderNames(service), std::vector<std::string>{"llama-runtime"}) << "no archive remains";
        EXPECT_FALSE(fs::exists(service.installDirectory() / "escape"));
    }
}

// Two copies of the application may share a data folder. While one installs the runtime, the
// other must neither sweep away the folder it unpacks into nor replace its archive: it waits,
// and a cancel ends the wait.
TEST_F(LocalLanguageModelDownload, WaitsWhileAnotherCopyOfTheApplicationInstallsTheRuntime) {
    release.assets = {{"llama-b10760-bin-ubuntu-x64.tar.gz", runtimeArchive(ArchiveBuilder::Format::tarGzip)}};
    auto &service = releaseService();
    std::optional<platform::archive::InstallationLock> other(std::in_place, service.runtimeDirectory());
    const auto othersFolder = service.installDirectory() / ".llama-runtime.unpacking-Other1";
    fs::create_directories(othersFolder / "build/bin");
    std::ofstream(othersFolder / "build/bin/llama-cli") << "unpacked by the other copy";
    const auto archive = service.installDirectory() / "llama-runtime.tar.gz";
    std::ofstream(archive) << "the other copy's archive";
    /// Lets the installation that started with request `requests` fetch its release and go on
    /// as far as it may.
    const auto downloaded = [&](std::size_t requests) {
        ASSERT_TRUE(waitUntil([&] { return release.requests().size() == requests; }));
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
    };
    const auto running = [](std::future<void> &run) {
        return run.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };

    std::stop_source stop;
    auto cancelled = runInBackground([&] { service.installRuntime(stop.get_token()); });
    downloaded(2);
    EXPECT_TRUE(running(cancelled)) << "the installation went on while another one ran";
    stop.request_stop();
    EXPECT_THROW(finish(cancelled), ventrix::CancellationError);

    auto waiting = runInBackground([&] { service.installRuntime(); });
    downloaded(4);
    EXPECT_TRUE(running(waiting)) << "the installation went on while another one ran";
    EXPECT_EQ(readFile(othersFolder / "build/bin/llama-cli"), "unpacked by the other copy");
    EXPECT_EQ(readFile(archive), "the other copy's archive");
    EXPECT_FALSE(fs::exists(service.runtimeDirectory()));

    // The other copy ends its installation; this one then installs its own runtime.
    fs::remove_all(othersFolder);
    fs::remove(archive);
    other.reset();
    finish(waiting);
    ASSERT_TRUE(service.findLlamaCLI());
    EXPECT_EQ(installFolderNames(service), std::vector<std::string>{"llama-runtime"});
}

TEST(LocalLanguageModelRelease, FollowsPlainHttpToThisComputerOnlyWhenTheReleaseApiIsHere) {
    EXPECT_FALSE(LocalLanguageModelService::followsPlainHttpToLoopback(QStringLiteral("https://api.github.com")));
    EXPECT_FALSE(LocalLanguageModelService::followsPlainHttpToLoopback(QStringLiteral("https://127.0.0.1.example.com")));
    EXPECT_FALSE(LocalLanguageModelService::followsPlainHttpToLoopback(QStringLiteral("not an address")));
    EXPECT_TRUE(LocalLanguageModelService::followsPlainHttpToLoopback(QStringLiteral("http://127.0.0.1:8080")));
    EXPECT_TRUE(LocalLanguageModelService::followsPlainHttpToLoopback(QStringLiteral("http://[::1]:8080/api")));
}

TEST_F(LocalLanguageModelDownload, InstallsTheRuntimeFirstThenFetchesMarksAndSelectsTheModel) {
    release.assets = {{"llama-b10760-bin-ubuntu-x64.tar.gz", runtimeArchive(ArchiveBuilder::Format::tarGzip)}};
    auto &service = releaseService();
    recordStages(service);
    const auto &model = LocalLanguageModelDescriptor::catalog().at(1);
    // What an installation stopped halfway left: the program without its libraries.
    const auto halfInstalled = service.runtimeDirectory() / "build/bin/llama-cli";
    fs::create_directories(halfInstalled.parent_path());
    std::ofstream(halfInstalled) << "#!/bin/sh\necho 'error while loading shared libraries' >&2\nexit 127\n";
    fs::permissions(halfInstalled, fs::perms::owner_all);
    EXPECT_FALSE(service.findLlamaCLI()) << "a runtime whose installation did not complete";
    std::vector<double> progress;
    QObject::connect(&service, &LocalLanguageModelService::progressChanged, &service,
                     [&] { progress.push_back(service.progress()); });

    auto download = runInBackground([&] { service.downloadModel(model); });
    finish(download);

    // Progress lines of the size poll may come in between, as often as the run lasts.
    std::erase_if(stages, [](const QString &stage) { return stage.contains("% · "); });
    EXPECT_EQ(stages,
              (std::vector<QString>{"Preparing local AI…", "Downloading llama.cpp for Linux on x86-64…",
                                    "Downloading Gemma 4 · E2B · approximately 2.8 GB…", "Gemma 4 · E2B is ready"}));
    EXPECT_EQ(progress.front(), 0.02);
    EXPECT_EQ(progress[1], 0.12);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(service.isInstalled(model));
    EXPECT_EQ(readFile(service.modelReadyMarkerURL(model)), "Quillon local model ready\n");
    EXPECT_EQ(service.selectedModelID(), model.id);
    EXPECT_TRUE(service.downloadErrors().isEmpty());
    EXPECT_FALSE(service.downloadingModelID());

    const testsupport::FakeProgram cli(service.runtimeDirectory() / "build/bin/llama-cli", "");
    ASSERT_EQ(cli.calls().size(), 1u);
    const std::vector<std::string> expected{"--hf-repo",
                                            "ggml-org/gemma-4-E2B-it-GGUF",
                                            "--hf-file",
                                            "gemma-4-E2B-it-Q4_0.gguf",
                                            "--no-mmproj",
                                            "--prompt",
                                            "Reply only with the word OK.",
                                            "--n-predict",
                                            "3",
                                            "--ctx-size",
                                            "512",
                                            "--temp",
                                            "0",
                                            "--single-turn",
                                            "--simple-io",
                                            "--no-display-prompt",
                                            "--no-show-timings",
                                            "--log-disable",
                                            "--reasoning",
                                            "off",
                                            "--reasoning-budget",
                                            "0",
                                            "--color",
                                            "off"};
    EXPECT_EQ(cli.calls()[0], expected);
    EXPECT_EQ(cli.environment(0).at("LLAMA_CACHE"), service.modelDirectory(model).string());
}

TEST_F(LocalLanguageModelDownload, ShowsTheSizeOfThePartialFileAsProgress) {
    auto &cli = installRuntime();
    cli.setDownloadScenario("download");
    LocalLanguageModelDescriptor model = LocalLanguageModelDescriptor::catalog().at(0);
    model.downloadSizeBytes = 800'000'000;
    struct Case {
        const char *partialSize;
        double progress;
        QString stage;
    };
    for (const auto &item : std::vector<Case>{
             {"400000000", 0.5, "Downloading Gemma 3 · 1B · 50% · 400 MB of 800 MB"},
             {"1200000000", 0.99, "Downloading Gemma 3 · 1B · 100% · 1.20 GB of 800 MB"},
         }) {
        fs::remove(cli.stateFile("proceed"));
        fs::remove(cli.stateFile("download-started"));
        fs::remove_all(service().modelDirectory(model));
        std::ofstream(cli.stateFile("partial-size")) << item.partialSize;
        auto download = runInBackground([&] { service().downloadModel(model); });
        EXPECT_TRUE(waitUntil([&] { return service().stage() == item.stage; })) << service().stage().toStdString();
        EXPECT_EQ(service().progress(), item.progress);
        EXPECT_EQ(service().downloadingModelID(), model.id);

        // A second download, of any model, changes nothing while this one runs.
        service().downloadModel(LocalLanguageModelDescriptor::catalog().at(1));
        EXPECT_EQ(service().downloadingModelID(), model.id);

        cli.proceed();
        finish(download);
        EXPECT_EQ(service().progress(), 1.0);
        EXPECT_EQ(service().stage(), "Gemma 3 · 1B is ready");
    }
    EXPECT_EQ(cli.calls().size(), 2u);
}

TEST_F(LocalLanguageModelDownload, RecordsAFailedDownloadForItsModel) {
    auto &cli = installRuntime();
    const auto &model = LocalLanguageModelDescriptor::catalog().at(0);
    QStringList tail;
    for (int line = 7; line <= 20; ++line)
        tail << QStringLiteral("failure line %1").arg(line);
    for (const auto &[scenario, message] : std::vector<std::pair<std::string, QString>>{
             {"download-nothing",
              "The language model could not be downloaded: no GGUF file was found after the download"},
             {"fail", "The language model could not be downloaded: " + tail.join('\n')},
         }) {
        cli.setDownloadScenario(scenario);
        auto download = runInBackground([&] { service().downloadModel(model); });
        finish(download);
        EXPECT_EQ(service().stage(), "Download failed");
        EXPECT_EQ(service().downloadErrors().value(model.id), message);
        EXPECT_FALSE(service().downloadingModelID());
        EXPECT_FALSE(service().isInstalled(model));
    }
    LocalLanguageModelDescriptor climbing = model;
    climbing.id = "..";
    auto refused = runInBackground([&] { service().downloadModel(climbing); });
    finish(refused);
    EXPECT_EQ(service().downloadErrors().value(".."),
              "The language model could not be downloaded: the model name \"..\" is not the name of one folder");

    cli.setDownloadScenario("download-now");
    auto again = runInBackground([&] { service().downloadModel(model); });
    finish(again);
    EXPECT_FALSE(service().downloadErrors().contains(model.id)) << "a new download clears the old error";
}

TEST_F(LocalLanguageModelDownload, CancellingADownloadLeavesAGenerationRunningAndTheReverse) {
    const auto installed = installSelectedModel();
    auto &cli = installRuntime();
    cli.setDownloadScenario("download");
    cli.setScenario("wait");
    const auto &other = LocalLanguageModelDescriptor::catalog().at(1);

    auto generation = runInBackground([&] { return service().generate("question", 100); });
    auto download = runInBackground([&] { service().downloadModel(other); });
    ASSERT_TRUE(waitUntil([&] {
        return fs::exists(cli.stateFile("started")) && fs::exists(cli.stateFile("download-started")) &&
               service().isGenerating() && service().downloadingModelID();
    }));

    service().cancelDownload();
    finish(download);
    EXPECT_EQ(service().stage(), "Download cancelled");
    EXPECT_FALSE(service().downloadErrors().contains(other.id));
    EXPECT_TRUE(service().isGenerating());

    cli.proceed();
    EXPECT_EQ(finish(generation), "OK");
    EXPECT_FALSE(service().isGenerating());

    fs::remove(cli.stateFile("proceed"));
    fs::remove(cli.stateFile("started"));
    fs::remove(cli.stateFile("download-started"));
    auto secondGeneration = runInBackground([&] { return service().generate("question", 100); });
    auto secondDownload = runInBackground([&] { service().downloadModel(other); });
    ASSERT_TRUE(waitUntil(
        [&] { return fs::exists(cli.stateFile("started")) && fs::exists(cli.stateFile("download-started")); }));
    service().cancelGeneration();
    EXPECT_THROW(finish(secondGeneration), ventrix::CancellationError);
    EXPECT_EQ(service().downloadingModelID(), other.id);
    cli.proceed();
    finish(secondDownload);
    EXPECT_EQ(service().stage(), "Gemma 4 · E2B is ready");
    EXPECT_TRUE(service().isInstalled(installed));
}

TEST_F(LocalLanguageModelDownload, ADownloadThatIsStillEndingKeepsANewOneFromStarting) {
    auto &cli = installRuntime();
    cli.setDownloadScenario("download-slow-stop");
    const auto &first = LocalLanguageModelDescriptor::catalog().at(0);
    const auto &second = LocalLanguageModelDescriptor::catalog().at(1);

    service().startDownload(first);
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(cli.stateFile("download-started")) && service().downloadingModelID(); }));
    service().cancel();
    EXPECT_FALSE(service().downloadingModelID());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(cli.stateFile("terminated")); }));
    service().startDownload(second);
    QCoreApplication::processEvents();
    EXPECT_FALSE(service().downloadingModelID()) << "the second download started while the first was ending";

    cli.proceed();
    ASSERT_TRUE(waitUntil([&] { return service().stage() == "Download cancelled"; }));
    EXPECT_EQ(cli.calls().size(), 1u);
}

TEST_F(LocalLanguageModelDownload, DeletingTheModelBeingDownloadedStopsItFirst) {
    auto &cli = installRuntime();
    cli.setDownloadScenario("download");
    const auto &model = LocalLanguageModelDescriptor::catalog().at(0);
    service().startDownload(model);
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(cli.stateFile("download-started")) && service().downloadingModelID(); }));

    service().deleteModel(model);
    EXPECT_FALSE(service().downloadingModelID());
    ASSERT_TRUE(waitUntil([&] { return service().stage() == "Download cancelled"; }));
    EXPECT_FALSE(service().isInstalled(model));
}

} // namespace
