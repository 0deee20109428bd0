#include "QuillonDesk/Speech/VoiceSampleLibrary.h"

#include "QtTestApplication.h"
#include "testing/TemporaryDirectory.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon;
using testsupport::TemporaryDirectory;

namespace {

class VoiceSampleLibraryTest : public ::testing::Test {
protected:
    VoiceSampleLibraryTest() { tests::testApplication(); }

    std::unique_ptr<VoiceSampleLibrary> open() {
        return std::make_unique<VoiceSampleLibrary>(QString::fromStdString(library.string()));
    }
    QString clip(const std::string &name) const { return QString::fromStdString(dir.write("clips/" + name, "RIFF....").string()); }
    static QStringList names(const VoiceSampleLibrary &library) {
        QStringList result;
        for (const auto &sample : library.samples()) result.append(sample.name);
        return result;
    }
    nlohmann::json catalog() const {
        std::ifstream in(library / "voice-samples.json");
        return nlohmann::json::parse(in);
    }
    /// What each catalogue set aside holds, in the order of their names.
    std::vector<std::string> setAside() const {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(library, error)) {
            if (entry.path().filename().string().starts_with("voice-samples.json.unreadable")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> contents;
        for (const auto &file : files) {
            std::ifstream in(file);
            contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return contents;
    }
    void removeSetAside() const {
        for (const auto &entry : std::filesystem::directory_iterator(library)) {
            if (entry.path().filename().string().starts_with("voice-samples.json.unreadable")) std::filesystem::remove(entry.path());
        }
    }

    TemporaryDirectory dir;
    std::filesystem::path library = dir / "VoiceSamples";
};

} // namespace

TEST_F(VoiceSampleLibraryTest, ImportsCopiesUnderNewNamesWithUniqueDisplayNamesInNameOrder) {
    auto samples = open();
    EXPECT_FALSE(std::filesystem::exists(library)) << "created on the first write only";
    QSignalSpy changes(samples.get(), &VoiceSampleLibrary::samplesChanged);

    const auto interview = samples->importSample(clip("Interview.WAV"), "  ");
    EXPECT_EQ(interview.name, "Interview");
    EXPECT_TRUE(interview.filename.endsWith(".wav"));
    EXPECT_EQ(QUuid(interview.filename.chopped(4)).toString(QUuid::WithoutBraces).toUpper(), interview.filename.chopped(4));
    EXPECT_NE(QUuid(interview.filename.chopped(4)), interview.id);
    EXPECT_EQ(samples->filePath(interview.id), QString::fromStdString((library / interview.filename.toStdString()).string()));

    EXPECT_TRUE(samples->importSample(clip("noextension"), "Plain").filename.endsWith(".audio"));
    samples->importSample(clip("a.wav"), "Anna");
    EXPECT_EQ(samples->importSample(clip("b.wav"), "anna").name, "anna 2");
    EXPECT_EQ(samples->importSample(clip("c.wav"), "ANNA").name, "ANNA 3");
    samples->importSample(clip("d.wav"), "bertil");
    samples->importSample(clip("e.wav"), "Adam");
    samples->importSample(clip("f.wav"), "Cecilia");
    EXPECT_EQ(names(*samples), (QStringList{"Adam", "Anna", "anna 2", "ANNA 3", "bertil", "Cecilia", "Interview", "Plain"}));
    EXPECT_EQ(changes.size(), 8);

    // What was written reads back the same.
    auto reopened = open();
    EXPECT_EQ(reopened->samples(), samples->samples());
    const auto stored = catalog();
    const double createdAt = stored["samples"][0]["createdAt"].get<double>();
    EXPECT_NEAR(createdAt, double(QDateTime::currentSecsSinceEpoch() - 978307200), 120.0);
}

TEST_F(VoiceSampleLibraryTest, ReadsEveryGoodEntryOfADamagedCatalogue) {
    std::filesystem::create_directories(library);
    const std::string good = "11111111-2222-3333-4444-555555555555";
    const std::string other = "66666666-7777-8888-9999-AAAAAAAAAAAA";
    dir.write("VoiceSamples/" + good + ".wav", "x");
    dir.write("VoiceSamples/" + other + ".m4a", "x");
    dir.write("x", "outside");
    struct Case {
        const char *name;
        nlohmann::json catalog;
        QStringList expectedNames;
        int preferred;
    };
    auto sample = [](std::string id, std::string name, std::string file) {
        return nlohmann::json{{"id", std::move(id)}, {"name", std::move(name)}, {"filename", std::move(file)}, {"createdAt", 787000000.5}};
    };
    const nlohmann::json map{{"Anna", good}, {"Bo", "not-a-uuid"}};
    const std::vector<Case> cases{
        {"valid", {{"samples", {sample(good, "A", good + ".wav"), sample(other, "B", other + ".m4a")}}, {"preferredSampleIDsBySpeaker", map}}, {"A", "B"}, 1},
        {"missing map", {{"samples", {sample(good, "A", good + ".wav")}}}, {"A"}, 0},
        {"bad UUID", {{"samples", {sample("nope", "A", good + ".wav"), sample(other, "B", other + ".m4a")}}, {"preferredSampleIDsBySpeaker", map}}, {"B"}, 1},
        {"missing clip", {{"samples", {sample(good, "A", "99999999-2222-3333-4444-555555555555.wav"), sample(other, "B", other + ".m4a")}}, {"preferredSampleIDsBySpeaker", map}}, {"B"}, 1},
        {"outside path", {{"samples", {sample(good, "A", "../x"), sample(other, "B", other + ".m4a")}}, {"preferredSampleIDsBySpeaker", map}}, {"B"}, 1},
        {"date as text", {{"samples", {{{"id", good}, {"name", "A"}, {"filename", good + ".wav"}, {"createdAt", "2024-01-01T00:00:00Z"}}, sample(other, "B", other + ".m4a")}}, {"preferredSampleIDsBySpeaker", map}}, {"B"}, 1},
    };
    for (const auto &item : cases) {
        std::ofstream(library / "voice-samples.json") << item.catalog.dump();
        auto samples = open();
        EXPECT_EQ(names(*samples), item.expectedNames) << item.name;
        EXPECT_EQ(samples->preferredSampleIDsBySpeaker().size(), item.preferred) << item.name;
    }
    std::ofstream(library / "voice-samples.json") << nlohmann::json{{"samples", {sample(good, "A", good + ".wav")}}}.dump();
    EXPECT_EQ(open()->samples().front().createdAt, QDateTime::fromMSecsSinceEpoch(978307200000LL + 787000000500LL, Qt::UTC));
}

TEST_F(VoiceSampleLibraryTest, KeepsAnUnreadableCatalogueAsideBeforeWriting) {
    std::filesystem::create_directories(library);
    std::ofstream(library / "voice-samples.json") << "{ not json";
    auto samples = open();
    EXPECT_TRUE(samples->samples().isEmpty());
    samples->setPreferredSample(QUuid::createUuid(), "Anna");
    EXPECT_EQ(setAside(), std::vector<std::string>{"{ not json"});
    EXPECT_EQ(catalog()["preferredSampleIDsBySpeaker"].size(), 1u);
}

// A catalogue can become unreadable again after one was set aside (a newer version wrote it, a
// disk damaged it): what an earlier one kept may be the only listing of a clip still on disk.
TEST_F(VoiceSampleLibraryTest, EveryCatalogueSetAsideKeepsAFileOfItsOwn) {
    std::filesystem::create_directories(library);
    const std::vector<std::string> unreadable{"{ the first unreadable catalogue", "{ the second", "{ the third"};
    for (const auto &text : unreadable) {
        std::ofstream(library / "voice-samples.json") << text;
        open()->setPreferredSample(QUuid::createUuid(), "Anna");
    }
    auto kept = setAside();
    std::sort(kept.begin(), kept.end());
    auto expected = unreadable;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(catalog()["preferredSampleIDsBySpeaker"].size(), 1u);
}

// An entry left out for anything but a missing clip may name a clip that is still on disk: the
// catalogue as it was is kept aside before the first write, as an unreadable one is.
TEST_F(VoiceSampleLibraryTest, KeepsACatalogueAsideBeforeWritingWhenAnEntryWasLeftOut) {
    std::filesystem::create_directories(library);
    const std::string good = "11111111-2222-3333-4444-555555555555";
    const std::string other = "66666666-7777-8888-9999-AAAAAAAAAAAA";
    dir.write("VoiceSamples/" + good + ".wav", "x");
    dir.write("VoiceSamples/" + other + ".m4a", "x");
    const nlohmann::json kept{{"id", other}, {"name", "B"}, {"filename", other + ".m4a"}, {"createdAt", 1.0}};
    auto entry = [&](const char *member, nlohmann::json value) {
        nlohmann::json sample{{"id", good}, {"name", "A"}, {"filename", good + ".wav"}, {"createdAt", 2.0}};
        sample[member] = std::move(value);
        return sample;
    };
    struct Case {
        const char *name;
        nlohmann::json entry;
        bool keptAside;
    };
    const std::vector<Case> cases{
        {"date as text", entry("createdAt", "2024-01-01T00:00:00Z"), true},
        {"name as number", entry("name", 7), true},
        {"bad UUID", entry("id", "nope"), true},
        {"file name outside the library", entry("filename", "../x"), true},
        {"id listed before", entry("id", other), true},
        {"missing clip", entry("filename", "99999999-2222-3333-4444-555555555555.wav"), false},
    };
    for (const auto &item : cases) {
        removeSetAside();
        const std::string original = nlohmann::json{{"samples", {kept, item.entry}}, {"preferredSampleIDsBySpeaker", nlohmann::json::object()}}.dump();
        std::ofstream(library / "voice-samples.json") << original;
        auto samples = open();
        EXPECT_EQ(names(*samples), QStringList{"B"}) << item.name;
        samples->setPreferredSample(QUuid(QString::fromStdString(other)), "Anna");
        EXPECT_EQ(catalog()["samples"].size(), 1u) << item.name;
        EXPECT_EQ(catalog()["preferredSampleIDsBySpeaker"].size(), 1u) << item.name;
        ASSERT_EQ(setAside().size(), item.keptAside ? 1u : 0u) << item.name;
        if (item.keptAside) {
            EXPECT_EQ(setAside().front(), original) << item.name;
            // Only the first write sets the catalogue aside; later ones keep what it holds.
            samples->setPreferredSample(std::nullopt, "Anna");
            EXPECT_EQ(setAside(), std::vector<std::string>{original}) << item.name;
        }
    }
}

TEST_F(VoiceSampleLibraryTest, OfEntriesSharingAnIdTheFirstCountsAndDeletingItKeepsTheOthersClip) {
    std::filesystem::create_directories(library);
    const std::string id = "11111111-2222-3333-4444-555555555555";
    const std::string firstClip = "AAAAAAAA-2222-3333-4444-555555555555.wav";
    const std::string secondClip = "BBBBBBBB-2222-3333-4444-555555555555.wav";
    dir.write("VoiceSamples/" + firstClip, "x");
    dir.write("VoiceSamples/" + secondClip, "x");
    std::ofstream(library / "voice-samples.json")
        << nlohmann::json{{"samples",
                           {{{"id", id}, {"name", "First"}, {"filename", firstClip}, {"createdAt", 1.0}},
                            {{"id", "11111111-2222-3333-4444-555555555555"}, {"name", "Second"}, {"filename", secondClip}, {"createdAt", 2.0}}}},
                          {"preferredSampleIDsBySpeaker", {{"Anna", id}}}}
               .dump();
    auto samples = open();
    ASSERT_EQ(names(*samples), QStringList{"First"});
    EXPECT_EQ(samples->filePath(QUuid(QString::fromStdString(id))),
              QString::fromStdString((library / firstClip).string()));

    samples->deleteSample(samples->samples().front());
    EXPECT_FALSE(std::filesystem::exists(library / firstClip));
    EXPECT_TRUE(std::filesystem::exists(library / secondClip));
    EXPECT_TRUE(catalog()["samples"].empty());
    ASSERT_EQ(setAside().size(), 1u);
    EXPECT_NE(setAside().front().find(secondClip), std::string::npos) << "the second entry is kept in the catalogue set aside";
}

TEST_F(VoiceSampleLibraryTest, ReadsDatesOutOfRangeAsTheNearestDateItCanWrite) {
    std::filesystem::create_directories(library);
    const std::string id = "11111111-2222-3333-4444-555555555555";
    dir.write("VoiceSamples/" + id + ".wav", "x");
    struct Case {
        double stored;
        const char *expected;
    };
    const std::vector<Case> cases{
        {1e17, "9999-12-31T23:59:59Z"},
        {1e308, "9999-12-31T23:59:59Z"},
        {-1e17, "0001-01-01T00:00:00Z"},
        {-1e308, "0001-01-01T00:00:00Z"},
        {787000000.0, "2025-12-09T19:06:40Z"},
    };
    for (const auto &item : cases) {
        std::ofstream(library / "voice-samples.json")
            << nlohmann::json{{"samples", {{{"id", id}, {"name", "A"}, {"filename", id + ".wav"}, {"createdAt", item.stored}}}},
                              {"preferredSampleIDsBySpeaker", nlohmann::json::object()}}
                   .dump();
        auto samples = open();
        ASSERT_EQ(samples->samples().size(), 1) << item.stored;
        EXPECT_EQ(samples->samples().front().createdAt.toString(Qt::ISODate), item.expected) << item.stored;
        samples->setPreferredSample(std::nullopt, "Anna");
        // What is written back reads as the same date.
        EXPECT_EQ(open()->samples().front().createdAt, samples->samples().front().createdAt) << item.stored;
        EXPECT_EQ(catalog()["samples"][0]["createdAt"].get<double>() >= 0, item.stored >= 0) << item.stored;
    }
}

TEST_F(VoiceSampleLibraryTest, PreferredSamplesBelongToExactLabelsAndGoWithTheirSample) {
    auto samples = open();
    const auto first = samples->importSample(clip("one.wav"), "One");
    const auto second = samples->importSample(clip("two.wav"), "Two");
    samples->setPreferredSample(first.id, "Anna");
    samples->setPreferredSample(first.id, "Bo");
    samples->setPreferredSample(second.id, "Cleo");
    EXPECT_EQ(samples->preferredSampleID("Anna"), first.id);
    EXPECT_FALSE(samples->preferredSampleID("anna"));
    EXPECT_FALSE(samples->preferredSampleID("Anna "));

    samples->setPreferredSample(std::nullopt, "Cleo");
    EXPECT_EQ(samples->preferredSampleIDsBySpeaker().keys(), (QStringList{"Anna", "Bo"}));

    samples->deleteSample(first);
    EXPECT_TRUE(samples->preferredSampleIDsBySpeaker().isEmpty());
    EXPECT_EQ(names(*samples), QStringList{"Two"});
    EXPECT_FALSE(std::filesystem::exists(library / first.filename.toStdString()));

    // A clip removed behind the library's back: no preferred sample, and deleting still works.
    samples->setPreferredSample(second.id, "Dan");
    std::filesystem::remove(library / second.filename.toStdString());
    EXPECT_FALSE(samples->preferredSampleID("Dan"));
    EXPECT_FALSE(samples->filePath(second.id));
    samples->deleteSample(second);
    EXPECT_TRUE(samples->samples().isEmpty());
    EXPECT_TRUE(open()->samples().isEmpty());
}

TEST_F(VoiceSampleLibraryTest, AFailedImportLeavesTheLibraryAsItWas) {
    auto samples = open();
    samples->importSample(clip("one.wav"), "One");
    EXPECT_THROW(samples->importSample(QString::fromStdString((dir / "missing.wav").string()), "Gone"), std::runtime_error);

    // A catalogue that cannot be replaced: the copy is removed again.
    std::filesystem::remove(library / "voice-samples.json");
    std::filesystem::create_directory(library / "voice-samples.json");
    EXPECT_THROW(samples->importSample(clip("two.wav"), "Two"), std::runtime_error);
    EXPECT_EQ(names(*samples), QStringList{"One"});
    int clips = 0;
    for (const auto &entry : std::filesystem::directory_iterator(library)) clips += entry.is_regular_file();
    EXPECT_EQ(clips, 1);
}

// "Save New…" runs on the GUI thread: a named pipe chosen as the clip would wait for a writer
// that never comes and freeze the application.
TEST_F(VoiceSampleLibraryTest, RefusesANamedPipeBeforeOpeningItAsTheLibrarysFilesDo) {
    auto samples = open();
    samples->importSample(clip("one.wav"), "One");
    const auto pipe = dir / "clips" / "voice.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    auto import = std::async(std::launch::async, [&]() -> std::string {
        try {
            samples->importSample(QString::fromStdString(pipe.string()), "Pipe");
            return "imported";
        } catch (const std::runtime_error &error) {
            return error.what();
        }
    });
    if (import.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the import waited for a writer of the pipe";
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)); // lets it go on
    }
    EXPECT_EQ(import.get(), "Could not copy " + pipe.string() + ": it is a named pipe, and only regular files can be copied.");
    EXPECT_EQ(names(*samples), QStringList{"One"});
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(library)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2) << "one clip and the catalogue";
}
