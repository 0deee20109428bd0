/*
 * Runs whole install, cancel and removal passes of the two speech services against the fixture's
 * uv and python scripts, mostly on a worker thread. The tests check the stage texts and progress
 * values emitted, the arguments and environment of each uv call, and what the stub packages
 * logged. `UvRelease` serves a uv archive and its checksum over loopback HTTP. It drives the
 * download path through 404s, redirects, wrong or oversized checksums, stalled transfers and
 * archives whose entries lead out of their folder. Other cases cover the bootstrap completion
 * marker, the installation lock shared between application copies, and the log-tail rules behind
 * error messages.
 */
#include "QuillonDesk/AI/NeuralProcessRunner.h"
#include "QuillonDesk/Speech/KokoroSpeechService.h"
#include "QuillonDesk/Speech/NeuralSpeechService.h"

#include "SpeechEngineFixture.h"
#include "WorkerRuns.h"
#include "testing/ArchiveBuilder.h"
#include "testing/LoopbackServer.h"
#include "platform/archive/InstallationLock.h"
#include "platform/crypto/Sha256.h"

#include <QDir>
#include <QSignalSpy>

#include <fstream>
#include <thread>

using namespace quillon;
using namespace quillon::tests;

namespace {

namespace fs = std::filesystem;

// Collects the first argument of each recorded `stageChanged` emission, in emission order.
std::vector<std::string> stages(const QSignalSpy &spy) {
    std::vector<std::string> result;
    for (const auto &signal : spy) result.push_back(signal[0].toString().toStdString());
    return result;
}

// Does the same for `progressChanged`, reading the value as a double.
std::vector<double> values(const QSignalSpy &spy) {
    std::vector<double> result;
    for (const auto &signal : spy) result.push_back(signal[0].toDouble());
    return result;
}

using SpeechEngineInstallation = SpeechEngineFixture;

} // namespace

// Kokoro emits four stage texts but only three progress values, so not every stage change comes
// with a progress change.
TEST_F(SpeechEngineInstallation, KokoroRunsEachStepWithItsEnvironmentAndEndsReady) {
    KokoroSpeechService kokoro(environment());
    EXPECT_FALSE(kokoro.isInstalled());
    const auto uv = installUv(kokoro);
    QSignalSpy stageSpy(&kokoro, &SpeechEngineService::stageChanged);
    QSignalSpy progressSpy(&kokoro, &SpeechEngineService::progressChanged);

    ASSERT_FALSE(runOnWorker([&] { kokoro.install(); })) << "install never throws";
    EXPECT_EQ(kokoro.lastError(), "");
    EXPECT_EQ(stages(stageSpy), (std::vector<std::string>{"Preparing Swedish voice engine\u2026", "Installing the Kokoro engine\u2026",
                                                          "Downloading Swedish model and 10 voices\u2026", "Kokoro Swedish is ready"}));
    EXPECT_EQ(values(progressSpy), (std::vector<double>{0.2, 0.62, 1.0}));
    EXPECT_TRUE(kokoro.isInstalled());
    EXPECT_FALSE(kokoro.isInstalling());
    EXPECT_FALSE(kokoro.activeRunner());
    EXPECT_EQ(readFile(pathOf(kokoro.readyMarkerPath())), "Kokoro Swedish 0.1.0 ready\n");
    EXPECT_EQ(readFile(pathOf(kokoro.helperPath())), KokoroSpeechService::scriptText().toStdString());

    const auto calls = uv->calls();
    // Exactly two uv calls are expected: `venv`, which creates the environment, then `pip`, which
    // installs the pinned package into that environment's python.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"venv", "--python", "3.11", "--python-preference", "only-managed",
                                                  kokoro.environmentDirectory().toStdString()}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"pip", "install", "--upgrade", "--python", kokoro.pythonPath().toStdString(),
                                                  "kokoro-sv==0.1.0"}));
    // This is the environment of the `venv` call. `PATH` is a fixed list rather than the test
    // process's own, `HOME` is kept, and the caches point into the engine's install folder.
    const auto variables = uv->environment(0);
    EXPECT_EQ(variables.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(variables.at("HOME"), QDir::homePath().toStdString());
    EXPECT_EQ(variables.at("HF_HOME"), kokoro.modelCacheDirectory().toStdString());
    EXPECT_EQ(variables.at("UV_CACHE_DIR"), (pathOf(kokoro.installDirectory()) / "uv-cache").string());
    EXPECT_EQ(variables.at("UV_PYTHON_INSTALL_DIR"), (pathOf(kokoro.installDirectory()) / "python").string());
    EXPECT_EQ(variables.at("SV_NEURAL_G2P"), "nst_g2p");
    EXPECT_EQ(variables.at("PYTORCH_ENABLE_MPS_FALLBACK"), "1");
    // None of these variables may reach uv, even if the test process has them set.
    for (const char *withheld : {"PYTHONPATH", "LD_PRELOAD", "UV_INDEX_URL", "PIP_INDEX_URL", "HF_TOKEN"}) {
        EXPECT_EQ(variables.count(withheld), 0u) << withheld;
    }

    // The prepare run fetched the ten voices from the engine's own repository; its output is the log.
    const auto downloads = stubCalls(kokoro, "hf_hub_download");
    // The second download is checked because its filename contains a non-ASCII letter that must
    // arrive unchanged.
    ASSERT_EQ(downloads.size(), 10u);
    EXPECT_EQ(downloads[1]["filename"], "voices/Bj\u00F6rn.pt");
    EXPECT_EQ(downloads[1]["repo_id"], "stub/kokoro-sv");
    EXPECT_EQ(stubCalls(kokoro, "SwedishKokoro").at(0)["device"], "cpu");
}

// Chatterbox adds an environment stage that Kokoro lacks, giving five stage texts and four
// progress values.
TEST_F(SpeechEngineInstallation, ChatterboxShowsItsOwnStepsAndInstallsThePinnedSource) {
    NeuralSpeechService chatterbox(environment());
    const auto uv = installUv(chatterbox);
    QSignalSpy stageSpy(&chatterbox, &SpeechEngineService::stageChanged);
    QSignalSpy progressSpy(&chatterbox, &SpeechEngineService::progressChanged);

    runOnWorker([&] { chatterbox.install(); });
    EXPECT_EQ(chatterbox.lastError(), "");
    EXPECT_EQ(stages(stageSpy),
              (std::vector<std::string>{"Preparing neural voice engine\u2026", "Installing local Python environment\u2026",
                                        "Installing the Chatterbox engine\u2026", "Downloading Chatterbox Multilingual V3\u2026",
                                        "Chatterbox V3 is ready"}));
    EXPECT_EQ(values(progressSpy), (std::vector<double>{0.18, 0.38, 0.62, 1.0}));
    // The last pip argument is a source archive on the configured `codeHostAddress`, pinned to one
    // commit.
    EXPECT_EQ(uv->calls().at(1).back(),
              "https://code.example/resemble-ai/chatterbox/archive/5de7a54aa4e5e2baadb0182dde554908b48b85c2.tar.gz");
    // `SV_NEURAL_G2P` is set only for the Kokoro service.
    EXPECT_EQ(uv->environment(0).count("SV_NEURAL_G2P"), 0u);
    EXPECT_EQ(readFile(pathOf(chatterbox.readyMarkerPath())), "Chatterbox Multilingual V3 ready\n");
    EXPECT_EQ(stubCalls(chatterbox, "from_pretrained").at(0)["t3_model"], "v3");
}

TEST_F(SpeechEngineInstallation, AFailedStepReportsTheTailOfItsLog) {
    KokoroSpeechService kokoro(environment());
    NeuralSpeechService chatterbox(environment());
    for (SpeechEngineService *service : std::initializer_list<SpeechEngineService *>{&kokoro, &chatterbox}) {
        installUv(*service)->setScenario("fail-venv");
        runOnWorker([&] { service->install(); });
        EXPECT_EQ(service->stage(), "Installation failed");
        EXPECT_FALSE(service->isInstalling());
        QStringList expected;
        for (int line = 19; line <= 30; ++line) expected.append(QStringLiteral("venv line %1").arg(line));
        EXPECT_TRUE(service->lastError().endsWith(": " + expected.join('\n'))) << service->lastError().toStdString();
        EXPECT_TRUE(readFile(pathOf(service->logPath())).find("venv line 1\n") != std::string::npos) << "the log holds the whole run";
    }
    EXPECT_TRUE(kokoro.lastError().startsWith(
        "Kokoro Swedish could not be installed: The Kokoro environment could not be installed: venv line 19\n"));
    // The failure comes in the first step, so progress stays at that step's value: 0.2 for Kokoro,
    // 0.18 for Chatterbox.
    EXPECT_DOUBLE_EQ(kokoro.progress(), 0.2);
    EXPECT_TRUE(chatterbox.lastError().startsWith("The neural voice model could not be installed: venv line 19\n"));
    EXPECT_DOUBLE_EQ(chatterbox.progress(), 0.18);
}

// A reinstall that fails must clear the installed state left by the earlier success.
TEST_F(SpeechEngineInstallation, AReinstallThatFailsNoLongerCountsAsInstalled) {
    KokoroSpeechService kokoro(environment());
    const auto uv = installUv(kokoro);
    runOnWorker([&] { kokoro.install(); });
    ASSERT_TRUE(kokoro.isInstalled());

    uv->setScenario("fail-pip");
    runOnWorker([&] { kokoro.install(); });
    EXPECT_FALSE(kokoro.isInstalled());
    EXPECT_EQ(kokoro.lastError(),
              "Kokoro Swedish could not be installed: The Kokoro engine could not be installed: pip could not resolve the package");

    // The model step ends well but writes no marker.
    uv->setScenario("");
    // With `quiet`, python exits 0 without doing anything. The missing ready marker alone is what
    // turns the run into a failure.
    setPythonScenario(kokoro, "quiet");
    runOnWorker([&] { kokoro.install(); });
    EXPECT_EQ(kokoro.lastError(), "Kokoro Swedish has not been downloaded. Download the model in Settings > Models.");
    EXPECT_EQ(kokoro.stage(), "Installation failed");
}

// `linger-pip` keeps the second uv call running, so the install is known to be blocked inside pip
// once two calls exist and a runner is active.
TEST_F(SpeechEngineInstallation, CancelStopsTheRunningStepAndASecondInstallWaitsForNothing) {
    NeuralSpeechService chatterbox(environment());
    const auto uv = installUv(chatterbox);
    uv->setScenario("linger-pip");
    auto installing = std::async(std::launch::async, [&] { chatterbox.install(); });
    ASSERT_TRUE(waitUntil([&] { return uv->calls().size() == 2 && chatterbox.activeRunner(); }));
    // The first installation posted its package stage before it started the step's child; that
    // change is the first installation's own and is delivered before the second one begins.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(chatterbox.stage(), "Installing the Chatterbox engine\u2026");

    // A second installation while the first runs returns at once and changes nothing.
    QSignalSpy changes(&chatterbox, &SpeechEngineService::stageChanged);
    // The 10-second limit lets the test fail if the second install waits on the first instead of
    // returning.
    runOnWorker([&] { chatterbox.install(); }, std::chrono::seconds(10));
    EXPECT_EQ(stages(changes), std::vector<std::string>{});
    EXPECT_EQ(uv->calls().size(), 2u);

    const auto started = std::chrono::steady_clock::now();
    chatterbox.cancel();
    // `isInstalling` must be false as soon as `cancel` returns, before the worker has finished.
    EXPECT_FALSE(chatterbox.isInstalling()) << "cleared at once";
    ASSERT_TRUE(waitUntil([&] { return installing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // Under 30 seconds means the 60-second sleep was ended, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the child was terminated";
    // The cancelled stage is posted from the install's thread, so events are processed before it
    // is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(chatterbox.stage(), "Installation cancelled");
    EXPECT_EQ(chatterbox.lastError(), "");
    EXPECT_FALSE(chatterbox.isInstalled());
    EXPECT_FALSE(chatterbox.activeRunner());

    // A road's own stop, given before the step starts, launches no child at all.
    uv->setScenario("");
    std::stop_source road;
    road.request_stop();
    runOnWorker([&] { chatterbox.install(road.get_token()); });
    EXPECT_EQ(chatterbox.stage(), "Installation cancelled");
    // The uv call count stays at 2, so the pre-stopped token stopped the install before any new uv
    // call.
    EXPECT_EQ(uv->calls().size(), 2u);
}

// Both installs run in one worker call, and only Kokoro's stages are spied. The refusal comes
// before any stage text and before the install folder is created.
TEST_F(SpeechEngineInstallation, RefusesOnAProcessorWithoutBuilds) {
    auto unsupported = environment();
    unsupported.processorArchitecture = "riscv64";
    KokoroSpeechService kokoro(unsupported);
    NeuralSpeechService chatterbox(unsupported);
    QSignalSpy stageSpy(&kokoro, &SpeechEngineService::stageChanged);
    runOnWorker([&] {
        kokoro.install();
        chatterbox.install();
    });
    EXPECT_EQ(kokoro.lastError(), "Kokoro Swedish requires Linux on x86-64 or 64-bit ARM.");
    EXPECT_EQ(chatterbox.lastError(), "Chatterbox V3 requires Linux on x86-64 or 64-bit ARM. System voices are still available.");
    EXPECT_EQ(stageSpy.size(), 0);
    EXPECT_FALSE(kokoro.isInstalling());
    EXPECT_FALSE(fs::exists(pathOf(kokoro.installDirectory())));
}

// The removal follows a failed install, so a partly filled folder and an error state are both
// cleared.
TEST_F(SpeechEngineInstallation, RemovalDeletesTheEngineFolderAndResetsTheState) {
    KokoroSpeechService kokoro(environment());
    installUv(kokoro)->setScenario("fail-pip");
    runOnWorker([&] { kokoro.install(); });
    ASSERT_FALSE(kokoro.lastError().isEmpty());
    kokoro.removeInstallation();
    EXPECT_FALSE(fs::exists(pathOf(kokoro.installDirectory())));
    EXPECT_EQ(kokoro.stage(), "");
    EXPECT_EQ(kokoro.lastError(), "");
    EXPECT_DOUBLE_EQ(kokoro.progress(), 0);
    EXPECT_NO_THROW(kokoro.removeInstallation()) << "nothing to remove is no error";
    // `dir / "data" / "Quillon"` is the environment's data folder, so removal only deletes the
    // engine's own folder inside it.
    EXPECT_TRUE(fs::exists(dir / "data" / "Quillon")) << "only the engine's own folder goes";
}

TEST_F(SpeechEngineInstallation, ReportsTheLastTwelveNonEmptyLinesOfALog) {
    struct Case {
        const char *name;
        std::string log;
        std::string expected;
    };
    std::string thirty;
    for (int line = 1; line <= 30; ++line) thirty += "line " + std::to_string(line) + "\n\n";
    std::string lastTwelve;
    for (int line = 19; line <= 30; ++line) lastTwelve += (line > 19 ? "\n" : "") + ("line " + std::to_string(line));
    const std::vector<Case> cases{
        {"empty", "", "unknown error"},
        {"blank lines only", "\n\n\n", "unknown error"},
        {"thirty lines", thirty, lastTwelve},
        {"carriage returns redraw one line", "10%\r50%\r100%\ndone\n", "10%\r50%\r100%\ndone"},
        {"spaces count as a line", "a\n   \nb", "a\n   \nb"},
        {"invalid UTF-8", "bad \xff\xfe byte\n", "bad \uFFFD\uFFFD byte"},
    };
    for (const auto &item : cases) {
        const auto file = dir.write(std::string("log-") + item.name, item.log);
        EXPECT_EQ(SpeechEngineService::logTail(QString::fromStdString(file.string())).toStdString(), item.expected) << item.name;
    }
    EXPECT_EQ(SpeechEngineService::logTail(QString::fromStdString((dir / "missing.log").string())), "unknown error");
}

namespace {

/// A loopback release server for uv: the archive and its published checksum.
class UvRelease {
public:
    // The digest is computed once from the real archive. The checksum route can then serve it, or
    // a wrong one, depending on the mode.
    explicit UvRelease(const std::string &archive) : archive_(archive) {
        digest_ = platform::crypto::Sha256::hexDigest(archive_);
        server_.get("/releases/0.5.11/uv-x86_64-unknown-linux-gnu.tar.gz", [this](const httplib::Request &, httplib::Response &response) {
            // Modes: `404` fails the request, `redirect` sends a 302 to the storage route, `slow`
            // stalls after a first chunk, and any other mode sends the whole archive.
            if (mode_ == "404") {
                response.status = 404;
            } else if (mode_ == "redirect") {
                response.status = 302;
                response.set_header("Location", "/storage/uv.tar.gz");
            } else if (mode_ == "slow") {
                response.set_chunked_content_provider("application/gzip", [this](size_t offset, httplib::DataSink &sink) {
                    // The first call sends the archive's first 10 bytes. Later calls sleep 50 ms
                    // each and end the stream once the server is stopping or the client has gone.
                    if (offset == 0) return sink.write(archive_.data(), 10);
                    // Then nothing more, until the client gives up or the server ends.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return !stopped_ && sink.is_writable();
                });
            } else {
                response.set_content(archive_, "application/gzip");
            }
        });
        server_.get("/storage/uv.tar.gz", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(archive_, "application/gzip");
        });
        server_.get("/releases/0.5.11/uv-x86_64-unknown-linux-gnu.tar.gz.sha256", [this](const httplib::Request &, httplib::Response &response) {
            const std::string digest = mode_ == "wrong checksum" ? std::string(64, 'a') : digest_;
            // A right checksum in an answer far longer than any checksum file.
            const std::string padding = mode_ == "huge checksum" ? std::string(100 * 1024, '\n') : "";
            response.set_content(digest + " *uv-x86_64-unknown-linux-gnu.tar.gz\n" + padding, "text/plain");
        });
    }
    // Stops a stalled `slow` provider. `server_` is the last member declared, so it is destroyed
    // before `archive_` and `stopped_`, which its handlers still use.
    ~UvRelease() { stopped_ = true; }

    // Routes sit under `/releases/<version>/`, and the fixture's environment uses version 0.5.11,
    // so this base address matches them.
    QString address() { return QString::fromStdString(server_.baseUrl() + "/releases"); }
    void setMode(std::string mode) { mode_ = std::move(mode); }
    // Counts every request served so far: checksums, archives and redirect targets alike.
    std::size_t requestCount() const { return server_.requests().size(); }

private:
    std::string archive_;
    std::string digest_;
    std::string mode_;
    std::atomic<bool> stopped_{false};
    testsupport::LoopbackServer server_;
};

} // namespace

// The archive holds `uv` and `uvx` inside the folder the release is named for.
TEST_F(SpeechEngineInstallation, FetchesUvOnlyWhenItsPublishedChecksumMatches) {
    const std::string archive = testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::tarGzip)
                                    .directory("uv-x86_64-unknown-linux-gnu")
                                    .file("uv-x86_64-unknown-linux-gnu/uv", testsupport::FakeProgram::script(uvBody()), 0755)
                                    .file("uv-x86_64-unknown-linux-gnu/uvx", "#!/bin/sh\n", 0755)
                                    .bytes();
    UvRelease release(archive);
    struct Case {
        std::string mode;
        std::string error; ///< empty: installed
    };
    const std::vector<Case> cases{
        {"404", "The neural voice model could not be installed: the server responded with 404"},
        {"wrong checksum", "The neural voice model could not be installed: the download of uv-x86_64-unknown-linux-gnu.tar.gz "
                           "does not match its published SHA-256 checksum"},
        {"huge checksum", "The neural voice model could not be installed: the published checksum of "
                          "uv-x86_64-unknown-linux-gnu.tar.gz could not be read"},
        {"redirect", ""},
        {"", ""},
    };
    // Each case starts from an empty install folder, so uv has to be downloaded; only the
    // interpreter template is prepared in advance.
    for (const auto &item : cases) {
        NeuralSpeechService chatterbox(environment(release.address()));
        fs::remove_all(pathOf(chatterbox.installDirectory()));
        prepareInterpreterTemplate(chatterbox);
        release.setMode(item.mode);
        QSignalSpy stageSpy(&chatterbox, &SpeechEngineService::stageChanged);
        runOnWorker([&] { chatterbox.install(); });
        EXPECT_EQ(chatterbox.lastError().toStdString(), item.error) << item.mode;
        // Index 1 is the download stage, so every case reaches the download whether or not it
        // succeeds.
        EXPECT_EQ(stages(stageSpy).at(1), "Downloading local installation engine\u2026") << item.mode;
        // The downloaded archive is removed on success and on failure alike.
        EXPECT_FALSE(fs::exists(pathOf(chatterbox.installDirectory()) / "uv.tar.gz")) << item.mode;
        EXPECT_EQ(fs::exists(pathOf(chatterbox.binDirectory()) / "uv"), item.error.empty()) << item.mode;
        EXPECT_EQ(chatterbox.isInstalled(), item.error.empty()) << item.mode;
    }

    // An installation with uv in place never asks for it again.
    NeuralSpeechService again(environment(release.address()));
    release.setMode("404");
    QSignalSpy stageSpy(&again, &SpeechEngineService::stageChanged);
    runOnWorker([&] { again.install(); });
    EXPECT_EQ(again.lastError(), "");
    for (const auto &stage : stages(stageSpy)) EXPECT_NE(stage, "Downloading local installation engine\u2026");
}

// Every archive here must be refused with nothing of it left in bin, no stray unpacking folder,
// and the `outside-uv` program never run.
TEST_F(SpeechEngineInstallation, RefusesUvArchivesThatWouldRunSomethingElseAndPlacesNothingOfThem) {
    using testsupport::ArchiveBuilder;
    const std::string folder = "uv-x86_64-unknown-linux-gnu/";
    const std::string uv = testsupport::FakeProgram::script(uvBody());
    struct Case {
        const char *what;
        ArchiveBuilder archive;
        std::string error;
    };
    // Case 1 trace: `l1` points to the archive root, so `folder/../l1/l1/l1` is still the root.
    // The three `..` after it then climb above the root toward `outside-uv` in the install folder.
    const std::vector<Case> cases{
        {"uv named through a link to the folder itself",
         ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
             .symlink("l1", ".")
             .directory(folder)
             .file(folder + "uvx", uv, 0755)
             .symlink(folder + "uv", "../l1/l1/l1/../../../outside-uv"),
         "its entry \"" + folder + "uv\" is a link that points outside the destination folder."},
        {"uv as a link to a program beside it",
         ArchiveBuilder(ArchiveBuilder::Format::tarGzip)
             .directory(folder)
             .file(folder + "uv-real", uv, 0755)
             .symlink(folder + "uv", "uv-real"),
         "the installation engine is missing after download"},
        {"an entry climbing out after uv",
         ArchiveBuilder(ArchiveBuilder::Format::tarGzip).directory(folder).file(folder + "uv", uv, 0755).file("../escape", "x"),
         "its entry \"../escape\" would be written outside the destination folder."},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        UvRelease release(item.archive.bytes());
        NeuralSpeechService chatterbox(environment(release.address()));
        fs::remove_all(pathOf(chatterbox.installDirectory()));
        prepareInterpreterTemplate(chatterbox);
        // Placed where the first case's link would lead. An empty call list shows no archive got
        // it run.
        const testsupport::FakeProgram outside(pathOf(chatterbox.installDirectory()) / "outside-uv", "");

        runOnWorker([&] { chatterbox.install(); });

        EXPECT_NE(chatterbox.lastError().toStdString().find(item.error), std::string::npos) << chatterbox.lastError().toStdString();
        const auto bin = pathOf(chatterbox.binDirectory());
        // `symlink_status` makes a dangling link count as existing, so a link left in bin fails
        // the check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "uv")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(bin / "uvx")));
        EXPECT_TRUE(outside.calls().empty());
        for (const auto &entry : fs::directory_iterator(pathOf(chatterbox.installDirectory())))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".bin.unpacking-")) << "the unpacking folder is removed";
        EXPECT_FALSE(chatterbox.isInstalled());
    }
}

// The uv script is placed without `markComplete`, so the bootstrap counts as unfinished. The
// service must download uv again rather than run the script that exits 9.
TEST_F(SpeechEngineInstallation, AnInterruptedUvBootstrapIsFetchedAgain) {
    UvRelease release(testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::tarGzip)
                          .file("uv-x86_64-unknown-linux-gnu/uv", testsupport::FakeProgram::script(uvBody()), 0755)
                          .bytes());
    NeuralSpeechService chatterbox(environment(release.address()));
    prepareInterpreterTemplate(chatterbox);
    // uv in place, but the bootstrap that put it there never finished.
    const testsupport::FakeProgram stale(pathOf(chatterbox.binDirectory()) / "uv", "exit 9");

    QSignalSpy stageSpy(&chatterbox, &SpeechEngineService::stageChanged);
    runOnWorker([&] { chatterbox.install(); });

    EXPECT_EQ(chatterbox.lastError(), "");
    EXPECT_EQ(stages(stageSpy).at(1), "Downloading local installation engine\u2026");
    EXPECT_TRUE(chatterbox.isInstalled());
}

// Two copies of the application may share a data folder: while one puts uv in place, the other
// waits instead of replacing its archive or sweeping away the folder it unpacks into.
TEST_F(SpeechEngineInstallation, UvWaitsWhileAnotherCopyOfTheApplicationInstallsIt) {
    // This handles the shared-data-folder case: while another copy holds the lock, this copy waits
    // instead of touching the other copy's files.
    UvRelease release(testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::tarGzip)
                          .file("uv-x86_64-unknown-linux-gnu/uv", testsupport::FakeProgram::script(uvBody()), 0755)
                          .bytes());
    NeuralSpeechService chatterbox(environment(release.address()));
    prepareInterpreterTemplate(chatterbox);
    const auto install = pathOf(chatterbox.installDirectory());
    // The lock is wrapped in an optional so the test can release it part way through with `reset`.
    std::optional<platform::archive::InstallationLock> other(std::in_place, pathOf(chatterbox.binDirectory()));
    const auto othersFolder = install / ".bin.unpacking-Other1";
    fs::create_directories(othersFolder);
    std::ofstream(othersFolder / "uv") << "unpacked by the other copy";
    std::ofstream(install / "uv.tar.gz") << "the other copy's archive";

    auto installing = std::async(std::launch::async, [&] { chatterbox.install(); });
    // After fetching the checksum and the archive, the install has to wait on the lock. The
    // never-true predicate turns the next call into a plain 500 ms wait.
    ASSERT_TRUE(waitUntil([&] { return release.requestCount() == 2; })) << "the checksum and the archive";
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_NE(installing.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the installation went on while another one ran";
    // The other copy's archive and unpacking folder are still intact after the wait.
    std::ifstream archive(install / "uv.tar.gz");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(archive), {}), "the other copy's archive");
    EXPECT_TRUE(fs::exists(othersFolder / "uv"));

    // The other copy ends its installation; this one then puts its own uv in place.
    fs::remove_all(othersFolder);
    fs::remove(install / "uv.tar.gz");
    other.reset();
    ASSERT_TRUE(waitUntil([&] { return installing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(chatterbox.lastError(), "");
    EXPECT_TRUE(chatterbox.isInstalled());
}

TEST_F(SpeechEngineInstallation, CancelAbortsTheUvTransfer) {
    // In `slow` mode only the first 10 bytes of this text are sent before the transfer stalls.
    UvRelease release("0123456789 and much more");
    release.setMode("slow");
    KokoroSpeechService kokoro(environment(release.address()));
    auto installing = std::async(std::launch::async, [&] { kokoro.install(); });
    // Cancelling is done only once the download stage is showing, so it lands during the transfer.
    ASSERT_TRUE(waitUntil([&] { return kokoro.stage() == "Downloading local installation engine\u2026"; }));
    kokoro.cancel();
    ASSERT_TRUE(waitUntil([&] { return installing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(kokoro.stage(), "Installation cancelled");
    // Progress stays at 0.08, the value reached before the download was cut off, and the partial
    // archive is deleted.
    EXPECT_DOUBLE_EQ(kokoro.progress(), 0.08);
    EXPECT_FALSE(fs::exists(pathOf(kokoro.installDirectory()) / "uv.tar.gz"));
}
