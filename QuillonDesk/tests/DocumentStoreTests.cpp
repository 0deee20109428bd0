#include "QuillonDesk/Model/TranscriptJSONDecoder.h"
#include "QuillonDesk/Model/TranscriptJSONEncoder.h"
#include "QuillonDesk/Services/DocumentStore.h"

#include "EventLoopWaiting.h"
#include "QtTestApplication.h"
#include "testing/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>

using namespace quillon;
using quillon::tests::waitUntil;

namespace {

DocumentStore::Snapshot snapshotOf(std::vector<TranscriptDocument> documents) {
    return std::make_shared<const std::vector<TranscriptDocument>>(std::move(documents));
}

TranscriptDocument titled(const QString &title) {
    TranscriptDocument document;
    document.title = title;
    document.segments.push_back(TranscriptSegment(0, 1.5, QStringLiteral("Hello")));
    return document;
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<TranscriptDocument> decodeFile(const std::filesystem::path &path) {
    return TranscriptJSONDecoder().decodeDocuments(QByteArray::fromStdString(readFile(path)));
}

QString qpath(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }

class DocumentStoreTest : public ::testing::Test {
protected:
    void SetUp() override { tests::testApplication(); }
    testsupport::TemporaryDirectory folder{"quillon-store"};
    std::filesystem::path storeFile = folder / "Quillon" / "transcripts.json";
};

} // namespace

TEST_F(DocumentStoreTest, MissingFileIsAFirstStartAndTheFirstSaveCreatesFolderAndFile) {
    DocumentStore store(qpath(storeFile));
    EXPECT_EQ(store.load().outcome, DocumentStore::LoadResult::Outcome::missing);
    store.save(snapshotOf({titled("One")}));
    store.flush();
    ASSERT_TRUE(std::filesystem::exists(storeFile));
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "One");
}

TEST_F(DocumentStoreTest, LoadCasesOfHandwrittenFiles) {
    struct Case {
        const char *name;
        std::string content;
        DocumentStore::LoadResult::Outcome outcome;
        std::size_t count;
    };
    const std::string good = R"({"id":"6F1C3A2E-8D4B-4C1E-9A7F-0B2D4E6F8A1C","title":"Kept","createdAt":"2024-05-01T13:07:42Z",
        "languageCode":"en-US","sourceKind":"Audio file","duration":3,"segments":[]})";
    const std::vector<Case> cases = {
        {"empty list", "[]", DocumentStore::LoadResult::Outcome::loaded, 0},
        {"one document", "[" + good + "]", DocumentStore::LoadResult::Outcome::loaded, 1},
        {"one undecodable document among good ones",
         "[" + good + R"(,{"id":"not a uuid","title":"x"}])", DocumentStore::LoadResult::Outcome::unreadable, 0},
        {"not JSON", "{{{", DocumentStore::LoadResult::Outcome::unreadable, 0},
        {"empty file", "", DocumentStore::LoadResult::Outcome::unreadable, 0},
        {"an object, not a list", "{}", DocumentStore::LoadResult::Outcome::unreadable, 0},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        folder.write("Quillon/transcripts.json", item.content);
        DocumentStore store(qpath(storeFile));
        const auto loaded = store.load();
        EXPECT_EQ(loaded.outcome, item.outcome);
        EXPECT_EQ(loaded.documents.size(), item.count);
        EXPECT_EQ(loaded.setAsidePath.isEmpty(), item.outcome != DocumentStore::LoadResult::Outcome::unreadable);
    }
}

TEST_F(DocumentStoreTest, MediaAddressesOtherThanLocalFilesAreDroppedOnLoad) {
    folder.write("Quillon/transcripts.json", R"([
        {"id":"6F1C3A2E-8D4B-4C1E-9A7F-0B2D4E6F8A1C","title":"Remote","createdAt":"2024-05-01T13:07:42Z",
         "languageCode":"en-US","sourceKind":"Audio file","duration":3,"segments":[],"sourceURL":"https://example.invalid/a.mp3"},
        {"id":"7F1C3A2E-8D4B-4C1E-9A7F-0B2D4E6F8A1C","title":"Local","createdAt":"2024-05-01T13:07:42Z",
         "languageCode":"en-US","sourceKind":"Audio file","duration":3,"segments":[],"sourceURL":"file:///tmp/a.mp3"}])");
    DocumentStore store(qpath(storeFile));
    const auto loaded = store.load();
    ASSERT_EQ(loaded.documents.size(), 2u);
    EXPECT_FALSE(loaded.documents[0].sourceURL.has_value());
    EXPECT_EQ(loaded.documents[1].sourceURL, QUrl::fromLocalFile("/tmp/a.mp3"));
}

TEST_F(DocumentStoreTest, UnreadableFileIsMovedAsideAtLoadAndNeverOverwritten) {
    const std::string corrupt = "[{\"id\": broken";
    folder.write("Quillon/transcripts.json", corrupt);
    DocumentStore store(qpath(storeFile));
    const auto loaded = store.load();
    ASSERT_EQ(loaded.outcome, DocumentStore::LoadResult::Outcome::unreadable);
    EXPECT_TRUE(loaded.setAsidePath.startsWith(qpath(storeFile) + ".unreadable-"));
    EXPECT_EQ(readFile(loaded.setAsidePath.toStdString()), corrupt) << "moved where the load says, at once";
    EXPECT_FALSE(std::filesystem::exists(storeFile));

    store.save(snapshotOf({titled("New")}));
    store.save(snapshotOf({titled("Newer")}));
    store.flush();
    EXPECT_EQ(readFile(loaded.setAsidePath.toStdString()), corrupt);
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "Newer");
}

TEST_F(DocumentStoreTest, AFileWithMembersOfANewerVersionIsCopiedAsideAtLoadAndThenRewritten) {
    nlohmann::json file = nlohmann::json::parse(TranscriptJSONEncoder().encode(std::vector{titled("Newer")}).toStdString());
    file[0]["summaries"] = nlohmann::json::array(
        {{{"style", "Summary"}, {"text", "Short"}, {"generatedAt", "2024-05-01T13:07:42Z"}, {"tone", "formal"}}});
    const std::string written = file.dump(4);
    folder.write("Quillon/transcripts.json", written);
    DocumentStore store(qpath(storeFile));
    const auto loaded = store.load();
    ASSERT_EQ(loaded.outcome, DocumentStore::LoadResult::Outcome::loaded);
    EXPECT_TRUE(loaded.writtenByNewerVersion);
    ASSERT_EQ(loaded.documents.size(), 1u);
    EXPECT_TRUE(loaded.setAsidePath.startsWith(qpath(storeFile) + ".newer-version-"));
    EXPECT_EQ(readFile(loaded.setAsidePath.toStdString()), written);
    EXPECT_EQ(readFile(storeFile), written) << "the store itself stays until the first write replaces it";

    store.save(snapshotOf(loaded.documents));
    store.flush();
    EXPECT_EQ(readFile(loaded.setAsidePath.toStdString()), written);
    EXPECT_EQ(readFile(storeFile).find("tone"), std::string::npos);
}

TEST_F(DocumentStoreTest, SavesAreWrittenInOrderAndEachCarriesItsOwnSnapshot) {
    DocumentStore store(qpath(storeFile));
    std::vector<TranscriptDocument> documents{titled("First")};
    auto first = snapshotOf(documents);
    store.save(first);
    documents.front().title = "Second"; // a change after the save must not reach the first write
    EXPECT_EQ(first->front().title, "First");
    store.save(snapshotOf(documents));
    store.flush();
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "Second");
}

TEST_F(DocumentStoreTest, ARemovedDataFolderIsRecreatedByTheNextSave) {
    DocumentStore store(qpath(storeFile));
    store.save(snapshotOf({titled("One")}));
    store.flush();
    std::filesystem::remove_all(storeFile.parent_path());
    store.save(snapshotOf({titled("Two")}));
    store.flush();
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "Two");
}

TEST_F(DocumentStoreTest, AWriteThatKeepsFailingIsReportedOnceUntilOneSucceeds) {
    // A folder where the file should be makes every write fail.
    std::filesystem::create_directories(storeFile);
    DocumentStore store(qpath(storeFile));
    QSignalSpy failed(&store, &DocumentStore::writeFailed);
    QSignalSpy recovered(&store, &DocumentStore::writeRecovered);
    for (int attempt = 0; attempt < 3; ++attempt)
        store.save(snapshotOf({titled("Lost")}));
    store.flush();
    std::filesystem::remove(storeFile);
    store.save(snapshotOf({titled("Saved")}));
    store.flush();
    EXPECT_TRUE(waitUntil([&] { return recovered.count() == 1; }));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "Saved");
}

TEST_F(DocumentStoreTest, DestroyingTheStoreWritesEveryPendingSnapshot) {
    {
        DocumentStore store(qpath(storeFile));
        for (int index = 0; index < 50; ++index)
            store.save(snapshotOf({titled(QStringLiteral("Edit %1").arg(index))}));
    }
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "Edit 49");
}

TEST_F(DocumentStoreTest, ChangesSavedDuringASlowWriteWaitAsOneSnapshotAndTheFileEndsAtTheLast) {
    // A folder where the file goes makes the first write fail, and the writer announces that from
    // inside the write; a direct connection holds the writer there for as long as the test needs,
    // and takes the folder away so that the next write succeeds.
    std::filesystem::create_directories(storeFile);
    DocumentStore store(qpath(storeFile));
    std::promise<void> entered;
    std::promise<void> release;
    QObject::connect(
        &store, &DocumentStore::writeFailed, &store,
        [&, releasing = release.get_future().share()] {
            entered.set_value();
            releasing.wait();
            std::filesystem::remove(storeFile);
        },
        Qt::DirectConnection);

    store.save(snapshotOf({titled("First")}));
    entered.get_future().wait();
    std::size_t mostWaiting = 0;
    for (int keystroke = 1; keystroke <= 200; ++keystroke) {
        store.save(snapshotOf({titled(QStringLiteral("Typed %1").arg(keystroke))}));
        mostWaiting = std::max(mostWaiting, store.waitingSnapshotCount());
    }
    EXPECT_EQ(mostWaiting, 1u) << "a newer snapshot replaces the one waiting";
    release.set_value();
    store.flush();
    EXPECT_EQ(store.writeCount(), 2u) << "the slow write, then one write of the newest state";
    EXPECT_EQ(store.waitingSnapshotCount(), 0u);
    EXPECT_EQ(decodeFile(storeFile).at(0).title, "Typed 200");
}
