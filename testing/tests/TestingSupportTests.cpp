/*
 * Checks the test helpers end to end: the loopback HTTP server's routing and request log, WAV
 * output as read back by ffprobe, error reporting from a failing sox run, and re-running a test in
 * a child process with variables and optionally without network.
 */
#include "testing/LoopbackServer.h"
#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"
#include "testing/TestProcess.h"
#include "testing/WavFile.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <ifaddrs.h>
#include <net/if.h>

namespace {

using namespace testsupport;

TEST(LoopbackServer, ServesAndRecordsRequests) {
    LoopbackServer server;
    server.get("/hello", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("world", "text/plain");
    });
    httplib::Client client(server.baseUrl());
    auto reply = client.Get("/hello?x=1", {{"X-Probe", "yes"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "world");

    // An unregistered path answers 404 but is still logged, which is why two requests are
    // expected.
    auto missing = client.Get("/absent");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/hello");
    // path drops the query string while target keeps it.
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    // The header was sent as "X-Probe", so lookup by "x-probe" shows that names match
    // case-insensitively.
    EXPECT_EQ(requests[0].header("x-probe"), "yes");
    EXPECT_EQ(requests[1].path, "/absent");
}

TEST(WavFile, ReadsBackWithFfprobeInBothEncodings) {
    QUILLON_REQUIRE_TOOL("ffprobe");
    TemporaryDirectory folder;
    // 0.5 s at 44100 Hz gives 22050 frames. Each frame stores the sample and its negation, giving
    // 44100 floats, yet duration_ts counts frames, so 22050 is expected for both encodings.
    const auto samples = WavFile::sine(440.0, 0.5, 44100); // 22050 frames
    std::vector<float> stereo;
    for (float sample : samples) {
        stereo.push_back(sample);
        stereo.push_back(-sample);
    }
    struct Case {
        WavFile::Encoding encoding;
        const char *codec;
    };
    for (auto [encoding, codec] : {Case{WavFile::Encoding::float32, "pcm_f32le"}, Case{WavFile::Encoding::pcm16, "pcm_s16le"}}) {
        const auto path = folder / (std::string(codec) + ".wav");
        WavFile::write(path, stereo, 44100, 2, encoding);
        const auto info = MediaTools::probe(path);
        const auto &stream = info["streams"][0];
        EXPECT_EQ(stream["codec_name"], codec);
        // ffprobe's JSON reports sample_rate as a string but channels as a number.
        EXPECT_EQ(stream["sample_rate"], "44100");
        EXPECT_EQ(stream["channels"], 2);
        EXPECT_EQ(stream["duration_ts"], 22050);
    }
}

TEST(MediaTools, FailingToolReportsItsErrorOutput) {
    QUILLON_REQUIRE_TOOL("sox");
    try {
        // The missing input makes sox fail, and the helper must surface that as a runtime_error
        // mentioning "sox failed".
        MediaTools::sox({"/nonexistent/input.wav", "/tmp/never.wav"});
        FAIL() << "sox should have failed";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("sox failed"), std::string::npos);
    }
}

TEST(TestProcess, RunsTheTestAgainWithItsVariablesAndOptionallyWithoutNetwork) {
    // The same test body runs in both processes: the parent launches children, and each child
    // checks the variables it was given.
    if (TestProcess::isChild()) {
        EXPECT_EQ(TestProcess::variable("GREETING"), "hello");
        if (TestProcess::variable("FAIL") == "1") ADD_FAILURE() << "failing as asked";
        if (TestProcess::variable("NETWORK") == "none") {
            ifaddrs *list = nullptr;
            ASSERT_EQ(getifaddrs(&list), 0);
            for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
                // An interface counts as usable when it is up and not loopback; under
                // Network::none every such interface must be absent.
                const bool usable = (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
                EXPECT_FALSE(usable) << entry->ifa_name;
            }
            freeifaddrs(list);
        }
        // Returning here keeps the child from launching processes of its own.
        return;
    }
    EXPECT_FALSE(TestProcess::isChild());
    TestProcess offline({{"GREETING", "hello"}, {"NETWORK", "none"}}, TestProcess::Network::none);
    EXPECT_TRUE(offline.succeeded()) << offline.output();
    // FAIL=1 makes the child add a failure, so the parent must see it as unsuccessful and find its
    // message in the output.
    TestProcess failing({{"GREETING", "hello"}, {"FAIL", "1"}});
    EXPECT_FALSE(failing.succeeded());
    EXPECT_NE(failing.output().find("failing as asked"), std::string::npos) << failing.output();
}

} // namespace
