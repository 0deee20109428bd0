// The copies the playback service makes for media the player would seek in wrongly, on a data
// folder whose volume has little room: what the copies' folder holds, what the playback bar says,
// whether the store can still write beside them, and how long the caller of a load or a deletion
// waits while a copy is being made.
#include "ViewFixture.h"

#include "EventLoopWaiting.h"

#include "testing/MediaTools.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <set>

using namespace quillon;
using namespace quillon::tests;
namespace fs = std::filesystem;

namespace {

/// Bytes held by the regular files under `folder`; files that go while it counts are skipped.
qint64 bytesUnder(const fs::path &folder) {
    qint64 total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code sizeError;
        if (entry->is_regular_file(sizeError))
            total += qint64(entry->file_size(sizeError));
    }
    return total;
}

bool holdsPartial(const fs::path &folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().ends_with(".partial"))
            return true;
    return false;
}

/// The volume of the data folder, as small as a test makes it: its free room is what the test gave
/// it less everything the data folder holds, as the system counts a volume the data folder has to
/// itself. Asked while a finished copy waits to be kept, it can be made to answer late, as a busy
/// disk does.
class SmallVolume {
public:
    explicit SmallVolume(fs::path dataRoot) : dataRoot_(std::move(dataRoot)) {}

    /// Leaves `bytes` free beside what the data folder holds now.
    void leaveFree(qint64 bytes) { capacity_ = bytesUnder(dataRoot_) + bytes; }
    qint64 freeBytes() const { return capacity_ - bytesUnder(dataRoot_); }
    int readings() const { return readings_; }

    /// What the system says of the volume's free room, as the copies read it.
    static PlaybackCopies::FreeSpaceReader readerOf(std::shared_ptr<SmallVolume> volume) {
        return [volume](const QString &folder) -> std::optional<qint64> { return volume->read(folder.toStdString()); };
    }

    /// The next reading taken once a copy is written in full (before it is kept) answers only when
    /// released.
    void holdWhenWritten() {
        std::lock_guard lock(mutex_);
        holdingNext_ = true;
        held_ = released_ = false;
    }
    bool isHeld() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    qint64 read(const fs::path &copies) {
        ++readings_;
        std::unique_lock lock(mutex_);
        if (holdingNext_ && holdsPartial(copies)) {
            holdingNext_ = false;
            held_ = true;
            // Long enough that a caller waiting for the copy shows; a caller that does not wait
            // releases it at once.
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        }
        return freeBytes();
    }

    fs::path dataRoot_;
    std::atomic<qint64> capacity_ = std::numeric_limits<qint64>::max() / 2;
    std::atomic<int> readings_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdingNext_ = false;
    bool held_ = false;
    bool released_ = false;
};

class PlaybackCopyRoomTest : public AppModelTest {
protected:
    PlaybackCopyRoomTest() {
        service = std::make_shared<PlaybackService>(
            [this] {
                auto made = std::make_unique<ScriptedPlayer>();
                player = made.get();
                return made;
            },
            PlaybackCopies(PlaybackCopies::folderIn(dataRoot()), storePath(), SmallVolume::readerOf(volume)));
    }
    ~PlaybackCopyRoomTest() override { volume->release(); }

    void adjustServices(AppServices &services) override { services.playback = service; }

    QString storePath() const { return QString::fromStdString(dataPath("transcripts.json").string()); }
    fs::path copiesFolder() const { return PlaybackCopies::folderIn(dataRoot()).toStdString(); }

    /// The titles of the documents whose copies the folder holds ("no document" for a copy of none),
    /// and "partial" for each copy being written.
    std::multiset<std::string> copies() const {
        std::multiset<std::string> held;
        std::error_code error;
        for (fs::directory_iterator entry(copiesFolder(), error), end; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            // ".<id>-<stamp>.<…>.partial" while a copy is written, "<id>-<stamp>.<extension>" once kept
            const auto title = titles.find(QUuid::fromString(QString::fromStdString(name.substr(0, 36))));
            held.insert(name.ends_with(".partial") ? "partial" : title != titles.end() ? title->second : "no document");
        }
        return held;
    }

    /// A video document whose Matroska media (3 s, the player cannot seek in it as it is) lies in the
    /// media folder, as an import keeps it; added to the model.
    TranscriptDocument addVideo(const QString &title, const std::string &extension = "mkv") {
        const fs::path made = folder / ("screen." + extension);
        if (!fs::exists(made))
            testsupport::MediaTools::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f",
                                             "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a",
                                             extension == "mkv" ? "libvorbis" : "aac", made.string()});
        TranscriptDocument document = documentWithSegments(title, {"Hello"});
        titles[document.id] = title.toStdString();
        document.sourceKind = TranscriptDocument::SourceKind::video;
        document.duration = 3;
        const fs::path media =
            dataPath("Media/" + document.id.toString(QUuid::WithoutBraces).toStdString() + "." + extension);
        fs::copy_file(made, media);
        document.sourceURL = QUrl::fromLocalFile(QString::fromStdString(media.string()));
        std::vector<TranscriptDocument> documents = model().documents();
        documents.push_back(document);
        model().setDocuments(std::move(documents));
        return document;
    }

    /// A click on the first row's time of `document`, as the row's time button plays it.
    void play(const TranscriptDocument &document) {
        service->play(document.id, *document.sourceURL, document.duration, 0);
    }
    std::string playedFile() const { return player->url.toLocalFile().toStdString(); }

    /// Seconds `call` takes on the GUI thread, timed once the store has written what came before,
    /// so that its writer takes no time from the call.
    template <typename Call> double secondsOf(Call &&call) {
        EXPECT_TRUE(waitUntil([&] { return storedDocuments().size() == model().documents().size(); }));
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::shared_ptr<SmallVolume> volume = std::make_shared<SmallVolume>(dataPath(""));
    std::shared_ptr<PlaybackService> service;
    ScriptedPlayer *player = nullptr;
    std::map<QUuid, std::string> titles;
};

} // namespace

TEST_F(PlaybackCopyRoomTest, CopiesAreMadeOnlyForTheLoadedDocumentOneAtATimeAndNeverInTheStoresRoom) {
    QUILLON_REQUIRE_TOOL("ffmpeg");
    // A library whose store is a few megabytes, so that the room its next write needs (a new file
    // beside the old one) is more than a short video's copy.
    QStringList lines;
    for (int line = 0; line < 20000; ++line)
        lines << QStringLiteral("Line %1 of a long transcript, as a meeting of some hours has it.").arg(line);
    model().setDocuments({documentWithSegments("Library", lines)});
    const QUuid library = model().documents().front().id;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(storePath()) && !storedDocuments().empty(); }));
    const qint64 storeBytes = QFileInfo(storePath()).size();
    const qint64 mediaBytes = [&] {
        const TranscriptDocument probe = addVideo("Probe");
        const qint64 bytes = QFileInfo(probe.sourceURL->toLocalFile()).size();
        model().deleteDocuments(probe);
        return bytes;
    }();

    // What the rows' callers are measured against: deleting a loaded document whose media plays as
    // it is, with no copy being made.
    std::vector<double> plainDeletes;
    for (int round = 0; round < 3; ++round) {
        const TranscriptDocument plain = addVideo("Plain", "mp4");
        play(plain);
        ASSERT_NE(service->player(), nullptr);
        plainDeletes.push_back(secondsOf([&] { model().deleteDocuments(model().documents().back()); }));
    }
    std::sort(plainDeletes.begin(), plainDeletes.end());
    const double plainDelete = plainDeletes[1];

    struct Outcome {
        /// The documents whose finished copies the folder holds in the end; never a partial copy.
        std::multiset<std::string> copies;
        /// The bar says that there is no room for the copy.
        bool saysNoRoom = false;
        /// How long the caller of the row's load or deletion waited, where the row times one.
        std::optional<double> callerSeconds;
    };
    struct Row {
        std::string name;
        std::function<Outcome()> act;
    };
    const std::vector<Row> rows = {
        {"second document loaded during the first's copy",
         [&] {
             const TranscriptDocument first = addVideo("First");
             const TranscriptDocument second = addVideo("Second");
             volume->holdWhenWritten();
             play(first);
             EXPECT_TRUE(waitUntil([&] { return volume->isHeld(); }));
             EXPECT_EQ(copies(), std::multiset<std::string>{"partial"}) << "the first copy is written, not kept yet";
             const double seconds = secondsOf([&] { play(second); });
             volume->release();
             EXPECT_TRUE(waitUntil([&] { return !service->isPreparing(); }));
             EXPECT_EQ(service->loadedDocumentID(), second.id);
             return Outcome{{"Second"}, false, seconds};
         }},
        {"copy that does not fit",
         [&] {
             const TranscriptDocument large = addVideo("Large");
             // Room for the store's next write and half the copy: the copy would take the room the
             // store needs.
             volume->leaveFree(2 * storeBytes + mediaBytes / 2);
             play(large);
             EXPECT_TRUE(waitUntil([&] { return !service->isPreparing(); }));
             EXPECT_EQ(playedFile(), large.sourceURL->toLocalFile().toStdString()) << "the media plays as it is";
             EXPECT_TRUE(player->playing);
             // Shown again: no second try while the room stays as it is.
             const int readings = volume->readings();
             service->unload();
             play(large);
             EXPECT_FALSE(service->isPreparing());
             EXPECT_EQ(playedFile(), large.sourceURL->toLocalFile().toStdString());
             QCoreApplication::processEvents();
             EXPECT_EQ(volume->readings(), readings);
             return Outcome{{}, true, std::nullopt};
         }},
        {"copy that fits",
         [&] {
             const TranscriptDocument earlier = addVideo("Earlier");
             const TranscriptDocument shown = addVideo("Shown");
             volume->leaveFree(8 * mediaBytes + 8 * storeBytes + (qint64(256) << 20));
             play(earlier);
             EXPECT_TRUE(waitUntil([&] { return !service->isPreparing(); }));
             EXPECT_EQ(copies(), std::multiset<std::string>{"Earlier"});
             play(shown);
             EXPECT_TRUE(waitUntil([&] { return !service->isPreparing(); }));
             EXPECT_EQ(fs::path(playedFile()).parent_path(), copiesFolder()) << "plays through its copy";
             return Outcome{{"Shown"}, false, std::nullopt};
         }},
        {"orphan at start",
         [&] {
             const TranscriptDocument older = addVideo("Older");
             const TranscriptDocument newer = addVideo("Newer");
             // What an earlier run left: a copy for each of two documents, the older one first, a
             // copy whose document was deleted while the application was not running, and partial
             // copies of a run that ended in the middle.
             const PlaybackCopies earlierRun(PlaybackCopies::folderIn(dataRoot()));
             const fs::path olderCopy = earlierRun.make(older.id, older.sourceURL->toLocalFile(), {}).toStdString();
             fs::last_write_time(olderCopy, fs::last_write_time(olderCopy) - std::chrono::hours(1));
             const fs::path newerCopy = earlierRun.make(newer.id, newer.sourceURL->toLocalFile(), {}).toStdString();
             const fs::path gone =
                 earlierRun.make(QUuid::createUuid(), older.sourceURL->toLocalFile(), {}).toStdString();
             for (const fs::path &made : {newerCopy, gone})
                 fs::copy_file(made, copiesFolder() / ("." + made.stem().string() + ".5d0c.partial"));
             restart();
             return Outcome{{"Newer"}, false, std::nullopt};
         }},
        {"delete during a copy",
         [&] {
             const TranscriptDocument deleted = addVideo("Deleted");
             volume->holdWhenWritten();
             play(deleted);
             EXPECT_TRUE(waitUntil([&] { return volume->isHeld(); }));
             const double seconds = secondsOf([&] { model().deleteDocuments(*model().document(deleted.id)); });
             volume->release();
             EXPECT_EQ(service->loadedDocumentID(), std::nullopt);
             return Outcome{{}, false, seconds};
         }},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        service->unload();
        fs::remove_all(copiesFolder());
        volume->leaveFree(qint64(1) << 40);
        const Outcome outcome = row.act();

        // What the folder holds once the copies that were stopped have ended.
        waitUntil([&] { return copies() == outcome.copies; });
        EXPECT_EQ(copies(), outcome.copies);
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(copies(), outcome.copies) << "and goes on holding";

        if (outcome.saysNoRoom) {
            const QString message = service->errorMessage().value_or(QString());
            EXPECT_TRUE(message.startsWith(PlaybackService::copyFailedMessage)) << message.toStdString();
            EXPECT_TRUE(message.contains("not enough free space")) << message.toStdString();
        } else {
            EXPECT_EQ(service->errorMessage(), std::nullopt);
        }

        // The store writes beside the copies: its next file fits next to the one it replaces.
        const QString title = QString::fromStdString("Renamed after " + row.name);
        model().modifyDocument(library, [&](TranscriptDocument &document) { document.title = title; });
        EXPECT_TRUE(waitUntil([&] {
            const auto stored = storedDocuments();
            return std::any_of(stored.begin(), stored.end(),
                               [&](const TranscriptDocument &document) { return document.title == title; });
        }));
        EXPECT_FALSE(model().status().isFailed()) << model().status().message.toStdString();
        EXPECT_GE(volume->freeBytes(), 2 * QFileInfo(storePath()).size())
            << "room for the store's next write";

        // The copy is held for 20 s: a caller that waited for it would take thousands of times as
        // long as a deletion without a copy; one that does not, about as long, give or take the
        // machine's load.
        if (outcome.callerSeconds) {
            EXPECT_LT(*outcome.callerSeconds / plainDelete, 100.0)
                << "waited " << *outcome.callerSeconds << " s; a deletion without a copy takes " << plainDelete << " s";
        }
    }
}
