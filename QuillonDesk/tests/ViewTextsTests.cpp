// The rules the views show, as tables: speaker colours, export names and types, the live control,
// the empty transcript's headline, the header's facts, the playback bar and the level meter.
#include "QStringPrinting.h"
#include "QtTestApplication.h"

#include "QuillonDesk/Model/TranscriptDocument.h"
#include "QuillonDesk/Services/PlaybackService.h"
#include "QuillonDesk/Views/AudioMeter.h"
#include "QuillonDesk/Views/EmptyTranscriptState.h"
#include "QuillonDesk/Views/LiveControlAppearance.h"
#include "QuillonDesk/Views/MainWindow.h"
#include "QuillonDesk/Views/SegmentRowState.h"
#include "QuillonDesk/Views/SidebarRowText.h"
#include "QuillonDesk/Views/SpeakerColor.h"
#include "QuillonDesk/Views/SpeakerRenameForm.h"
#include "QuillonDesk/Views/TranscriptFacts.h"
#include "QuillonDesk/Views/TranscriptFileDocument.h"

#include "testing/TemporaryDirectory.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace quillon;

namespace {

TEST(SpeakerColor, NumberedLabelsTakeThePaletteInOrderAndOtherLabelsAreHashed) {
    struct Case {
        QString label;
        const char *colour;
    };
    const Case cases[] = {
        {"Speaker 1", "blue"},     {"Speaker 2", "purple"},         {"Speaker 8", "mint"},
        {"Speaker 9", "blue"},     {"Speaker 12", "green"},         {"Speaker 0", "blue"},
        {"Speaker -3", "blue"},    {"Speaker +4", "green"},         {"Speaker  3", "orange"},
        {"Speaker 1 2", "purple"}, {"Speaker 2 (guest)", "orange"}, {"Speaker", "mint"},
        {"Bob", "teal"},           {"", "blue"},                    {"speaker 2", nullptr},
        {"Speaker 99999999999999999999", nullptr},
    };
    for (const Case &item : cases) {
        const int index = SpeakerColor::paletteIndex(item.label);
        const int hashed = static_cast<int>(SpeakerColor::stableHash(item.label) % 8);
        if (item.colour)
            EXPECT_STREQ(SpeakerColor::palette()[static_cast<std::size_t>(index)].name, item.colour)
                << item.label.toStdString();
        else
            EXPECT_EQ(index, hashed) << item.label.toStdString() << " is hashed";
        EXPECT_EQ(SpeakerColor::color(item.label), SpeakerColor::palette()[static_cast<std::size_t>(index)].color);
    }
    EXPECT_EQ(SpeakerColor::stableHash("Speaker"), 1803614175u);
    EXPECT_EQ(SpeakerColor::stableHash("Bob"), 66965u);
    EXPECT_EQ(SpeakerColor::stableHash(""), 0u);
    // Code points, not UTF-16 units: one character outside the basic plane counts once.
    EXPECT_EQ(SpeakerColor::stableHash(QString::fromUcs4(U"\U0001F600")), 0x1F600u);
    const std::array<const char *, 8> order{"blue", "purple", "orange", "green", "pink", "teal", "indigo", "mint"};
    for (std::size_t index = 0; index < order.size(); ++index)
        EXPECT_STREQ(SpeakerColor::palette()[index].name, order[index]);
}

TEST(TranscriptFileDocument, ProposesTheTitleWithTheFormatsExtensionAndNeverAnotherFolder) {
    TranscriptDocument document;
    struct Case {
        std::optional<QString> title;
        ExportFormat format;
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, ExportFormat::srt, "Transcript.srt"},
        {std::nullopt, ExportFormat::docx, "Transcript.docx"},
        {"Board meeting", ExportFormat::txt, "Board meeting.txt"},
        {"Board meeting", ExportFormat::vtt, "Board meeting.vtt"},
        {"", ExportFormat::json, "Transcript.json"},
        {"  spaced  ", ExportFormat::rtf, "  spaced  .rtf"},
        {"Q1/Q2 review", ExportFormat::txt, "Q1-Q2 review.txt"},
        {"../../.bashrc", ExportFormat::txt, "..-..-.bashrc.txt"},
        {"/etc/passwd", ExportFormat::json, "-etc-passwd.json"},
        {QString("a") + QChar(u'\0') + "b", ExportFormat::srt, "a-b.srt"},
        {"Budget \"Q3\" review", ExportFormat::txt, "Budget -Q3- review.txt"},
        {"Möte: 3 <x> & \"y\" | *", ExportFormat::txt, "Möte: 3 <x> & -y- | *.txt"},
    };
    for (const Case &item : cases) {
        std::optional<TranscriptDocument> selected;
        if (item.title) {
            document.title = *item.title;
            selected = document;
        }
        EXPECT_EQ(TranscriptFileDocument::defaultExportFilename(selected, item.format), item.expected);
    }
    EXPECT_EQ(TranscriptFileDocument::exportContentTypes(),
              (QStringList{"text/plain", "application/rtf",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                           "application/x-subrip", "text/vtt", "application/json"}));
}

TEST(TranscriptFileDocument, WritesExactlyTheExportsBytesAndReportsAFileItCannotWrite) {
    quillon::tests::testApplication();
    testsupport::TemporaryDirectory folder("quillon-export");
    TranscriptDocument document;
    document.title = "Interview";
    document.segments.emplace_back(0, 2.5, "Hello there.", QStringLiteral("Speaker 1"));
    document.segments.emplace_back(2.5, 5, "Räksmörgås & <b>bold</b>", QStringLiteral("Anna"));
    document.duration = 5;
    for (ExportFormat format : allExportFormats) {
        const TranscriptFileDocument file{document, format};
        const QString path = QString::fromStdString((folder / ("out." + TranscriptFileDocument::fileExtension(format).toStdString())).string());
        file.write(path);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), document.exportData(format)) << rawValue(format).toStdString();
    }
    const TranscriptFileDocument file{document, ExportFormat::txt};
    EXPECT_THROW(file.write(QString::fromStdString((folder / "missing" / "out.txt").string())), std::runtime_error);
    document.duration = std::numeric_limits<double>::infinity();
    document.segments.front().endTime = std::numeric_limits<double>::quiet_NaN();
    const TranscriptFileDocument broken{document, ExportFormat::json};
    const QString path = QString::fromStdString((folder / "broken.json").string());
    QFile::remove(path);
    EXPECT_ANY_THROW(broken.write(path));
    EXPECT_FALSE(QFile::exists(path)) << "a failed export leaves no file behind";
}

TEST(LiveControlAppearance, FollowsTheFirstStateThatApplies) {
    struct Case {
        AppStatus status;
        bool starting;
        bool stopping;
        const char *title;
        const char *subtitle;
        bool recording;
        bool enabled;
    };
    const Case cases[] = {
        {AppStatus::idle(), false, false, "Transcribe Live", "From your microphone", false, true},
        {AppStatus::failed("x"), false, false, "Transcribe Live", "From your microphone", false, true},
        {AppStatus::transcribing(0.5), false, false, "Transcribe Live", "From your microphone", false, true},
        {AppStatus::recording(), false, false, "Stop Live", "Listening through the microphone", true, true},
        {AppStatus::recordingWithoutPreview(), false, false, "Stop Live", "Listening through the microphone", true,
         true},
        {AppStatus::idle(), true, false, "Starting live…", "Checking permissions", false, false},
        {AppStatus::recording(), false, true, "Finishing live…", "Saving and post-processing", true, false},
        {AppStatus::recording(), true, true, "Starting live…", "Checking permissions", true, false},
    };
    for (const Case &item : cases) {
        const auto appearance = LiveControlAppearance::of(item.status, item.starting, item.stopping);
        EXPECT_EQ(appearance.title, item.title) << describe(item.status).toStdString();
        EXPECT_EQ(appearance.subtitle, item.subtitle);
        EXPECT_EQ(appearance.isRecording, item.recording);
        EXPECT_EQ(appearance.symbol, item.recording ? "stop.fill" : "mic.fill");
        EXPECT_EQ(appearance.isEnabled, item.enabled);
    }
}

TEST(EmptyTranscriptState, ShowsTheRunningWorksHeadlineOnlyForTheSelectedDocument) {
    const QUuid shown = QUuid::createUuid();
    struct Case {
        AppStatus status;
        bool working;
        QString headline;
    };
    const Case cases[] = {
        {AppStatus::idle(), false, ""},
        {AppStatus::failed("It broke"), false, ""},
        {AppStatus::preparing("Copying the media…"), true, "Copying the media…"},
        {AppStatus::transcribing(), true, "Transcribing…"},
        {AppStatus::transcribing(0.42), true, "Transcribing…"},
        {AppStatus::recording(), true, "Listening…"},
        {AppStatus::recordingWithoutPreview(), true, "Recording – text will be created when you stop…"},
    };
    for (const Case &item : cases) {
        const auto state = EmptyTranscriptState::of(item.status, shown, shown);
        EXPECT_EQ(state.isWorking, item.working) << describe(item.status).toStdString();
        EXPECT_EQ(state.headline, item.headline);
        EXPECT_FALSE(EmptyTranscriptState::of(item.status, QUuid::createUuid(), shown).isWorking);
    }
}

TEST(TranscriptFacts, CountsWordsAndSpeakersAndNamesTheLanguageAndEngine) {
    TranscriptDocument document;
    document.languageCode = "sv-SE";
    document.duration = 3725.9;
    document.sourceKind = TranscriptDocument::SourceKind::video;
    TranscriptFacts facts = TranscriptFacts::of(document);
    EXPECT_EQ(facts.sourceText, "Video");
    EXPECT_EQ(facts.sourceSymbol, "film");
    EXPECT_EQ(facts.durationText, "62:05");
    EXPECT_EQ(facts.wordsText, "0 words");
    EXPECT_EQ(facts.speakersText, "0 speakers");
    EXPECT_EQ(facts.languageText, "Swedish (Sweden)");
    EXPECT_FALSE(facts.engineText);

    document.segments.emplace_back(0, 1, "Hej", QStringLiteral("Anna"));
    document.engineName = "Apple Speech";
    facts = TranscriptFacts::of(document);
    EXPECT_EQ(facts.wordsText, "1 words");
    EXPECT_EQ(facts.speakersText, "1 speaker");
    EXPECT_EQ(facts.engineText, "System Speech");
    EXPECT_EQ(facts.engineSymbol, "apple.logo");

    document.segments.emplace_back(1, 2, "e.g., this\tand\u00A0that\u2003too\nnew line", QStringLiteral("anna"));
    document.segments.emplace_back(2, 3, "  ", std::nullopt);
    document.engineName = "Whisper";
    document.modelIdentifier = "large-v3-v20240930_626MB";
    document.languageCode = "xx-unknown";
    document.sourceKind = TranscriptDocument::SourceKind::live;
    facts = TranscriptFacts::of(document);
    EXPECT_EQ(facts.wordsText, "8 words");
    EXPECT_EQ(facts.speakersText, "2 speakers") << "names differing in case are two speakers";
    EXPECT_EQ(facts.engineText, "Whisper · large-v3-v20240930_626MB");
    EXPECT_EQ(facts.engineSymbol, "cpu");
    EXPECT_EQ(facts.languageText, "xx-unknown");
    EXPECT_EQ(facts.sourceText, "Live");
    document.engineName = "Apple Speech + Whisper";
    EXPECT_EQ(TranscriptFacts::of(document).engineText, "System Speech + Whisper · large-v3-v20240930_626MB");
}

TEST(TranscriptFacts, CountsWordsLikeASplitAtEveryKindOfWhiteSpace) {
    // Texts long enough to be read in blocks, with white space and other scripts at block edges.
    const QStringList texts{
        "",
        "        ",
        "one",
        "exactly8",
        "exactly8 exactly8\texactly8\r\nexactly8",
        "  leading and trailing blanks  ",
        "räksmörgås och kaffe, tack så mycket för i går kväll",
        "a\u00A0b\u2003c\u3000d\u2028e\u2029f\u0085g\u000Bh\u000Ci",
        "ascii run of some length then ünïcödé then ascii run again for a while",
        QString("word ").repeated(37) + "end",
        "\U0001F600 emoji \U0001F600\U0001F600 pairs",
    };
    for (const QString &text : texts) {
        int expected = 0;
        bool inWord = false;
        for (const QChar character : text) {
            expected += !character.isSpace() && !inWord;
            inWord = !character.isSpace();
        }
        TranscriptDocument document;
        document.segments.emplace_back(0, 1, text);
        EXPECT_EQ(TranscriptFacts::wordCount(document), expected) << text.toStdString();
    }
}

TEST(SegmentRowState, NamesTheSpeakerAndFindsTheRowAtThePlaybackPosition) {
    EXPECT_EQ(SegmentRowState::badgeName(std::nullopt), "Speaker");
    EXPECT_EQ(SegmentRowState::renameTitle(std::nullopt), "Rename speaker…");
    EXPECT_EQ(SegmentRowState::renameTitle(QStringLiteral("Speaker 2")), "Rename Speaker 2…");
    EXPECT_EQ(SegmentRowState::playToolTip(65), "Play from 01:05");
    EXPECT_EQ(SegmentRowState::playToolTip(3725.9), "Play from 62:05");
    EXPECT_EQ(SegmentRowState::speakerNumberChoices(),
              (QStringList{"Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4", "Speaker 5", "Speaker 6", "Speaker 7",
                           "Speaker 8"}));

    TranscriptDocument document;
    for (double start : {0.0, 60.0, 90.0})
        document.segments.emplace_back(start, start + 10, "text");
    const auto at = [&](std::optional<QUuid> loaded, double time) {
        return SegmentRowState::currentSegmentID(document, loaded, time);
    };
    EXPECT_EQ(at(document.id, 75), document.segments[1].id) << "a paused player highlights its position too";
    EXPECT_EQ(at(document.id, 95), document.segments[2].id);
    EXPECT_EQ(at(document.id, 0), document.segments[0].id);
    EXPECT_EQ(at(QUuid::createUuid(), 75), std::nullopt) << "another document loaded";
    EXPECT_EQ(at(std::nullopt, 75), std::nullopt);
    document.segments.erase(document.segments.begin());
    EXPECT_EQ(at(document.id, 2), document.segments[0].id) << "before the first start: the first row";

    const QUuid shown = document.id;
    EXPECT_TRUE(SegmentRowState::isTextLocked(AppStatus::recording(), shown, shown));
    EXPECT_TRUE(SegmentRowState::isTextLocked(AppStatus::recordingWithoutPreview(), shown, shown));
    EXPECT_FALSE(SegmentRowState::isTextLocked(AppStatus::recording(), QUuid::createUuid(), shown));
    EXPECT_FALSE(SegmentRowState::isTextLocked(AppStatus::transcribing(), shown, shown));
}

TEST(SpeakerRenameForm, AcceptsAnyDraftWithSomethingBesidesWhiteSpace) {
    for (const QString &draft : {QString(), QString("   "), QString("\n\t "), QString("\u2003")})
        EXPECT_FALSE(SpeakerRenameForm::isValid(draft)) << draft.toStdString();
    for (const QString &draft : {QString("Anna"), QString("  Anna  "), QString("Speaker 1"), QString("x")})
        EXPECT_TRUE(SpeakerRenameForm::isValid(draft)) << draft.toStdString();
}

TEST(SidebarRowText, ShowsTheDayAndMonthInTheLocalesOrderAndTheLength) {
    const QDateTime created(QDate(2024, 3, 14), QTime(23, 30), Qt::UTC);
    TranscriptDocument document;
    document.createdAt = created;
    document.duration = 3725.9;
    // The day depends on the local time zone; both orders are asked of the same instant.
    const QString day = QString::number(created.toLocalTime().date().day());
    EXPECT_EQ(SidebarRowText::detail(document, "en-GB"), day + " Mar · 62:05");
    EXPECT_EQ(SidebarRowText::detail(document, "en-US"), "Mar " + day + " · 62:05");
    EXPECT_EQ(SidebarRowText::symbol(TranscriptDocument::SourceKind::live), "mic.fill");
    EXPECT_EQ(SidebarRowText::symbol(TranscriptDocument::SourceKind::audio), "waveform");
    EXPECT_EQ(SidebarRowText::symbol(TranscriptDocument::SourceKind::video), "film");
    EXPECT_NE(SidebarRowText::symbolColor(TranscriptDocument::SourceKind::live),
              SidebarRowText::symbolColor(TranscriptDocument::SourceKind::audio));
}

TEST(AudioMeter, LightsTheBarsBelowSevenTimesTheLevel) {
    quillon::tests::testApplication();
    const std::pair<float, int> cases[] = {{0.0f, 0},  {0.1f, 0},  {0.2f, 1},   {0.5f, 3},
                                           {0.99f, 6}, {1.0f, 6},  {3.0f, 6},   {-1.0f, 0},
                                           {std::numeric_limits<float>::quiet_NaN(), 0},
                                           {std::numeric_limits<float>::infinity(), 0}};
    for (const auto &[level, lit] : cases)
        EXPECT_EQ(std::min(AudioMeter::litBars(level), AudioMeter::barCount), lit) << level;
    AudioMeter meter;
    meter.setLevel(0.5f);
    EXPECT_EQ(meter.litBars(), 3);
    EXPECT_EQ(meter.sizeHint(), QSize(6 * 3 + 5 * 2, 13));
}

TEST(MainWindowTexts, TheAlertShowsTheFailuresOwnTextAndTheImporterOffersMediaTypes) {
    EXPECT_EQ(MainWindow::failureMessage(AppStatus::failed("The microphone is busy.")), "The microphone is busy.");
    EXPECT_EQ(MainWindow::failureMessage(AppStatus::failed("")), "") << "an empty failure shows an empty message";
    EXPECT_EQ(MainWindow::failureMessage(AppStatus::idle()), "An unexpected error occurred.");
    const QStringList filters = MainWindow::mediaNameFilters();
    ASSERT_EQ(filters.size(), 1);
    for (const char *pattern : {"*.mp3", "*.wav", "*.m4a", "*.mp4", "*.mov"})
        EXPECT_TRUE(filters.front().contains(pattern)) << pattern;
}

} // namespace
