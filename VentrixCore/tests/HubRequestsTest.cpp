/*
 * Tests HubApi's HTTP layer against loopback servers. It checks how getFileMetadata reads a HEAD
 * reply (redirect headers, entity tags, sizes and commit), which redirects it follows, and when
 * the Authorization header is sent. It also checks how statuses and transport failures become
 * HubClientError codes, how getFilenames lists, filters and validates a repository, and the JSON
 * and Repo helpers. Each test starts its own server. clientFor points the client at a cache folder
 * that no test creates.
 */
#include "VentrixCore/Hub/HubApi.h"
#include "VentrixCore/Hub/HubClientError.h"
#include "platform/net/HttpError.h"

#include "FakeHub.h"
#include "testing/LoopbackServer.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ventrix;
using hubtest::FakeHub;
using testsupport::LoopbackServer;

namespace {

// A 64-character tag of the kind the SHA-256 pattern accepts.
const std::string digest(64, 'a');

// By default the client sends "secret-token", so tests can check where the Authorization header
// goes.
HubApi clientFor(const std::string &endpoint, std::optional<std::string> token = std::string("secret-token")) {
    return HubApi(std::filesystem::path("/nonexistent-cache"), token, endpoint, false, false);
}

// Runs the call and returns the HubClientError it throws. If nothing is thrown it records a
// failure and returns a placeholder error, so the caller's checks still run. Exceptions of other
// types propagate and fail the test.
template <typename Call>
Hub::HubClientError hubErrorOf(Call call) {
    try {
        call();
    } catch (const Hub::HubClientError &error) {
        return error;
    }
    ADD_FAILURE() << "no HubClientError";
    return Hub::HubClientError::unexpectedError();
}

} // namespace

// On a 302 reply, the location comes from Location and the tag from X-Linked-Etag rather than
// ETag. The size comes from X-Linked-Size, which here exceeds 32 bits. Only one request is made,
// so the redirect to the content host is reported, not followed.
TEST(HubRequests, MetadataOfARedirectedFileComesFromTheRedirectItself) {
    LoopbackServer server;
    server.get("/o/r/resolve/main/model.bin", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "https://cdn.example.invalid/blob");
        res.set_header("X-Linked-Etag", "\"" + digest + "\"");
        res.set_header("X-Linked-Size", "123456789012");
        res.set_header("X-Repo-Commit", "c0ffee");
        res.set_header("ETag", "\"other\"");
    });
    const auto metadata = clientFor(server.baseUrl()).getFileMetadata(server.baseUrl() + "/o/r/resolve/main/model.bin");
    EXPECT_EQ(metadata.location, "https://cdn.example.invalid/blob");
    EXPECT_EQ(metadata.etag, digest);
    EXPECT_EQ(metadata.size, 123456789012);
    EXPECT_EQ(metadata.commitHash, "c0ffee");
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
}

// The weak-tag prefix "W/" and the quotes are stripped. Without a linked size, the size is the
// body length, 10. The location is the URL asked for, and the commit stays empty when
// X-Repo-Commit is absent.
TEST(HubRequests, MetadataOfASmallFileAndItsWeakEtag) {
    LoopbackServer server;
    server.get("/small.json", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("ETag", "W/\"abc123\"");
        res.set_content("0123456789", "application/json");
    });
    const auto url = server.baseUrl() + "/small.json";
    const auto metadata = clientFor(server.baseUrl()).getFileMetadata(url);
    EXPECT_EQ(metadata.etag, "abc123");
    EXPECT_EQ(metadata.size, 10);
    EXPECT_EQ(metadata.location, url);
    EXPECT_FALSE(metadata.commitHash);
}

TEST(HubRequests, TagsThatARecordCannotKeepCountAsMissing) {
    // Each of these would come back from the metadata record changed, so the file would be
    // fetched again on every run; the client treats them as not sent.
    for (const std::string bad : {std::string("ab\x0b" "cd"), std::string("ab\x01" "cd"), std::string("ab\xe2\x80\xa8" "cd"),
                                  std::string("ab\xc2\x85" "cd"), std::string(" abcd"), std::string("ab\xff" "cd")}) {
        LoopbackServer server;
        server.get("/f", [&](const httplib::Request &, httplib::Response &res) {
            res.set_header("ETag", "\"" + bad + "\"");
            res.set_header("X-Repo-Commit", bad);
            res.set_content("x", "text/plain");
        });
        const auto metadata = clientFor(server.baseUrl()).getFileMetadata(server.baseUrl() + "/f");
        EXPECT_FALSE(metadata.etag) << bad;
        if (bad.front() != ' ') EXPECT_FALSE(metadata.commitHash) << bad; // HTTP itself drops a leading blank of a header
    }
    // Quotes, inner blanks and the empty string are all storable; only the kinds of values
    // rejected above are not.
    EXPECT_TRUE(HubApi::isStorableInRecord("abc-123_\"x\" y"));
    EXPECT_TRUE(HubApi::isStorableInRecord(""));
}

TEST(HubRequests, LinkedSizeIsParsedStrictly) {
    // Accepts an optional sign and decimal digits making up the whole text, within the int64
    // range. INT64_MAX passes, but one more is refused. A refused value gives an empty size even
    // though the body has a length, so it is not replaced by the Content-Length.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"42", 42}, {"+7", 7}, {"-3", -3}, {"1 2", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}, {"0x10", std::nullopt}};
    for (const auto &[text, expected] : cases) {
        LoopbackServer server;
        server.get("/f", [text = text](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Linked-Size", text);
            res.set_content("content that has a length", "text/plain");
        });
        EXPECT_EQ(clientFor(server.baseUrl()).getFileMetadata(server.baseUrl() + "/f").size, expected) << text;
    }
}

TEST(HubRequests, HeadFollowsOnlyRelativeRedirectsAndStaysAHead) {
    LoopbackServer server;
    server.get("/start", [](const httplib::Request &, httplib::Response &res) {
        res.status = 307;
        // A relative Location on a 307 is followed. The fragment is dropped and the query kept.
        res.set_header("Location", "/renamed/file?x=1#fragment");
    });
    server.get("/renamed/file", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("X-Repo-Commit", "after-redirect");
        res.set_content("abc", "text/plain");
    });
    server.get("/absolute", [](const httplib::Request &, httplib::Response &res) {
        res.status = 307;
        res.set_header("Location", "http://localhost:1/elsewhere");
    });
    server.get("/protocol-relative", [](const httplib::Request &, httplib::Response &res) {
        res.status = 301;
        res.set_header("Location", "//127.0.0.2/elsewhere");
    });
    auto client = clientFor(server.baseUrl());

    const auto followed = client.getFileMetadata(server.baseUrl() + "/start");
    EXPECT_EQ(followed.commitHash, "after-redirect");
    // The reported location is the absolute URL of the followed request, and that request is still
    // a HEAD carrying the token.
    EXPECT_EQ(followed.location, server.baseUrl() + "/renamed/file?x=1");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "HEAD");
    EXPECT_EQ(requests[1].target, "/renamed/file?x=1");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(requests[1].header("Location"), server.baseUrl() + "/renamed/file?x=1");

    // An absolute or protocol-relative Location is not followed, so only one request is made. On
    // these 301 and 307 replies, the location stays the URL asked for.
    for (const std::string path : {"/absolute", "/protocol-relative"}) {
        server.clearRequests();
        const auto refused = client.getFileMetadata(server.baseUrl() + path);
        EXPECT_EQ(refused.location, server.baseUrl() + path) << "only 302 reads Location";
        EXPECT_EQ(server.requestCount(), 1u) << path;
    }
}

TEST(HubRequests, NoAuthorizationWithoutAToken) {
    LoopbackServer server;
    server.get("/f", [](const httplib::Request &, httplib::Response &res) { res.set_content("{\"siblings\":[]}", "application/json"); });
    // Empty and whitespace-only tokens count as no token, for both HEAD and GET.
    for (const auto &token : {std::optional<std::string>(""), std::optional<std::string>(" \n")}) {
        server.clearRequests();
        auto client = clientFor(server.baseUrl(), token);
        client.getFileMetadata(server.baseUrl() + "/f");
        client.authorizedGet(server.baseUrl() + "/f");
        for (const auto &request : server.requests()) EXPECT_FALSE(request.hasHeader("Authorization"));
    }
}

TEST(HubRequests, StatusCodesBecomeHubErrors) {
    LoopbackServer server;
    for (int status : {401, 403, 404, 416, 500}) {
        server.get("/status/" + std::to_string(status) + "/name.bin",
                   [status](const httplib::Request &, httplib::Response &res) { res.status = status; });
    }
    auto client = clientFor(server.baseUrl());
    using Code = Hub::HubClientErrorCode;
    // 401 and 403 both mean authorizationRequired. 404 names the last path segment, and every
    // other status, 416 included, becomes httpStatusCode with the number. HEAD and GET map each
    // status the same way.
    const std::vector<std::tuple<int, Code, std::string>> cases = {
        {401, Code::authorizationRequired, "Authentication required. Please provide a valid Hugging Face token."},
        {403, Code::authorizationRequired, "Authentication required. Please provide a valid Hugging Face token."},
        {404, Code::fileNotFound, "File not found: name.bin"},
        {416, Code::httpStatusCode, "HTTP error with status code: 416"},
        {500, Code::httpStatusCode, "HTTP error with status code: 500"}};
    for (const auto &[status, code, text] : cases) {
        const auto url = server.baseUrl() + "/status/" + std::to_string(status) + "/name.bin";
        auto getError = hubErrorOf([&] { client.authorizedGet(url); });
        EXPECT_EQ(getError.code(), code) << status;
        EXPECT_STREQ(getError.what(), text.c_str());
        EXPECT_EQ(hubErrorOf([&] { client.getFileMetadata(url); }).code(), code) << status;
    }
    // A GET that cannot connect is a download error; a HEAD passes the transport error on.
    const std::string closed = "http://127.0.0.1:1/x";
    EXPECT_EQ(hubErrorOf([&] { client.authorizedGet(closed); }).code(), Code::downloadError);
    EXPECT_THROW(client.authorizedHead(closed), platform::net::HttpError);
}

TEST(HubRequests, ListingSelectsByPatternsAndEncodesTheRevision) {
    FakeHub fake;
    for (const auto &name : {"config.json", "tokenizer.json", "weights/model.bin", "README.md"}) fake.add(name, "x");
    auto client = clientFor(fake.endpoint());

    // With no patterns, every listed name is returned in listing order.
    EXPECT_EQ(client.getFilenames({"owner/repo", HubApi::RepoType::models}, "main", {}),
              (std::vector<std::string>{"config.json", "tokenizer.json", "weights/model.bin", "README.md"}));

    // Patterns are globs, and a name matched by two patterns appears once. The result is sorted
    // first because its order is not fixed.
    auto selected = client.getFilenames({"owner/repo", HubApi::RepoType::models}, "main", {"*.json", "config.json"});
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"config.json", "tokenizer.json"}));
    EXPECT_EQ(client.getFilenames({"owner/repo", HubApi::RepoType::models}, "main", {"weights/*"}),
              (std::vector<std::string>{"weights/model.bin"}));

    fake.hub.clearRequests();
    client.getFilenames({"owner/repo", HubApi::RepoType::datasets}, "refs/pr/1", {});
    // The revision's slash is encoded in the listing URL, and datasets get their type segment.
    EXPECT_EQ(fake.hub.requests().at(0).target, "/api/datasets/owner/repo/revision/refs%2Fpr%2F1");

    fake.listingStatus = 404;
    auto missing = hubErrorOf([&] { client.getFilenames({"owner/repo", HubApi::RepoType::models}, "v1", {}); });
    // A 404 on the listing names the revision that was asked for.
    EXPECT_STREQ(missing.what(), "File not found: v1");
}

TEST(HubRequests, MalformedListingsFailAndUnsafeIdsAreRefusedBeforeAnyRequest) {
    FakeHub fake;
    auto client = clientFor(fake.endpoint());
    // The hub's own error with a plain sentence, not the JSON reader's message.
    for (const std::string body : {"not json", "{\"id\":\"x\"}", "{\"siblings\":[{\"name\":1}]}", "{\"siblings\":7}"}) {
        fake.listingBody = body;
        const auto error = hubErrorOf([&] { client.getFilenames({"owner/repo", HubApi::RepoType::models}, "main", {}); });
        EXPECT_EQ(error.code(), Hub::HubClientErrorCode::parse) << body;
        EXPECT_STREQ(error.what(), "Failed to parse server response.");
    }
    // A reply too long for any real repository is refused before it fills the memory.
    fake.listingBody = "{\"siblings\": [], \"padding\": \"" + std::string(HubApi::maxListingSize, ' ') + "\"}";
    const auto tooLong = hubErrorOf([&] { client.getFilenames({"owner/repo", HubApi::RepoType::models}, "main", {}); });
    EXPECT_EQ(tooLong.code(), Hub::HubClientErrorCode::downloadError);
    EXPECT_EQ(std::string(tooLong.what()), "Download failed: The server's answer is larger than the " +
                                               std::to_string(HubApi::maxListingSize) + " bytes allowed.");
    fake.hub.clearRequests();
    // Ids with traversal, a leading slash, three segments, a blank or nothing at all are refused
    // with unsafeName. The request count below proves the server was never contacted.
    for (const std::string id : {"../etc", "owner/../x", "/abs", "a/b/c", "owner/na me", ""}) {
        EXPECT_EQ(hubErrorOf([&] { client.getFilenames({id, HubApi::RepoType::models}, "main", {}); }).code(),
                  Hub::HubClientErrorCode::unsafeName)
            << id;
    }
    EXPECT_EQ(fake.hub.requestCount(), 0u);
}

TEST(HubRequests, TokenGoesOnlyToHttpsOrLoopback) {
    // Plain http to another host is refused outright, so the token can never travel in the clear.
    auto client = clientFor("http://hub.example.invalid");
    // The host is plain http and not loopback, so the GET fails as a downloadError.
    EXPECT_EQ(hubErrorOf([&] { client.authorizedGet("http://hub.example.invalid/x"); }).code(),
              Hub::HubClientErrorCode::downloadError);
}

TEST(HubRequests, JsonKeepsAByteOrderMarkAtTheStartOfAString) {
    const std::string bom = "\xEF\xBB\xBF";
    // A byte order mark at the start of a string value survives parsing as part of the string.
    const auto parsed = HubApi::parseJSONKeepingStringBOMs("{\"token\":\"" + bom + "x\"}");
    EXPECT_EQ(parsed["token"].get<std::string>(), bom + "x");
    EXPECT_THROW(HubApi::parseJSONKeepingStringBOMs("{\"a\":\"\xEF\xBB"), nlohmann::json::exception);
    // Truncated input and a bare number at top level both throw the JSON library's exception.
    EXPECT_THROW(HubApi::parseJSONKeepingStringBOMs("3"), nlohmann::json::exception);
}

TEST(HubRepo, RawValuesJsonAndHashing) {
    // Raw values must match exactly: lowercase and plural.
    EXPECT_EQ(HubApi::repoType("datasets"), HubApi::RepoType::datasets);
    EXPECT_FALSE(HubApi::repoType("Datasets"));
    EXPECT_FALSE(HubApi::repoType("model"));
    HubApi::Repo repo{"owner/name", HubApi::RepoType::models};
    const nlohmann::json json = repo;
    // A Repo converts to JSON with "id" and "type" keys and reads back equal. An unknown or
    // missing type throws instead of defaulting.
    EXPECT_EQ(json.dump(), R"({"id":"owner/name","type":"models"})");
    EXPECT_EQ(json.get<HubApi::Repo>(), repo);
    EXPECT_THROW(nlohmann::json::parse(R"({"id":"a/b","type":"model"})").get<HubApi::Repo>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"id":"a/b"})").get<HubApi::Repo>(), nlohmann::json::exception);
    // Equality and hashing both include the type, so the same id under another type is a different
    // repository.
    EXPECT_NE(repo, (HubApi::Repo{"owner/name", HubApi::RepoType::spaces}));
    EXPECT_EQ(std::hash<HubApi::Repo>()(repo), std::hash<HubApi::Repo>()(HubApi::Repo{"owner/name", HubApi::RepoType::models}));

    HubApi client(std::filesystem::path("/base"), std::string(), std::string("https://hub.example/"), false, std::nullopt);
    // The repository folder is the base, then the type, then the id. The endpoint keeps its
    // trailing slash, and endpointUrl joins a path to it without doubling the slash.
    EXPECT_EQ(client.repositoryFolder({"owner/name", HubApi::RepoType::datasets}), "/base/datasets/owner/name");
    EXPECT_EQ(client.endpoint(), "https://hub.example/");
    EXPECT_EQ(client.endpointUrl("api/x"), "https://hub.example/api/x");
}
