/*
 * Tests SummaryService against a scripted system language model and, in one test, a locally
 * installed model runtime. It covers transcript chunking, note merging, language names, and
 * generate with its errors, cancellation and token budgets. The fixture runs generate in the
 * background and waits for it, so exceptions thrown there reach the test. The scripted model
 * records each request's instructions, prompt and options and answers from a queue or a responder,
 * which the tests inspect afterwards. Failures are expected both as exceptions and as text left in
 * lastError.
 */
#include "EventLoopWaiting.h"
#include "LocalLanguageModelTesting.h"
#include "QuillonDesk/AI/SummaryService.h"
#include "QuillonDesk/AI/SummaryServiceError.h"
#include "VentrixCore/Core/Cancellation.h"
#include "testing/ScriptedSystemLanguageModel.h"

#include <QSignalSpy>

namespace {

using platform::ai::Availability;
using platform::ai::UnavailableReason;
using quillon::SummaryService;
using quillon::SummaryServiceError;
using quillon::SummaryStyle;
using quillon::TranscriptDocument;
using quillon::TranscriptSegment;
using quillon::tests::finish;
using quillon::tests::runInBackground;
using testsupport::ScriptedSystemLanguageModel;

QString words(int count, const QString &word = QStringLiteral("word"), const QString &end = QStringLiteral(".")) {
    QStringList list;
    for (int index = 0; index < count; ++index)
        list << word;
    return list.join(' ') + end;
}

// The default "sv_SE" makes the service write in Swedish.
TranscriptDocument documentWith(std::vector<TranscriptSegment> segments, const QString &language = "sv_SE") {
    TranscriptDocument document;
    document.title = "Weekly sync";
    document.languageCode = language;
    document.segments = std::move(segments);
    return document;
}

TEST(SummaryChunks, MakeLinesOfSpeakersAndTextsAndPackThemIntoChunks) {
    // Text is trimmed while the speaker is kept as given before ": ", so " Anna " gives " Anna :
    // ". Whitespace-only segments are dropped, and lines are joined with "\n".
    std::vector<TranscriptSegment> segments{TranscriptSegment(0, 1, "  hello there \n", QString(" Anna ")),
                                            TranscriptSegment(1, 2, " \n "), TranscriptSegment(2, 3, "no speaker")};
    EXPECT_EQ(SummaryService::transcriptChunks(segments), QStringList{" Anna : hello there\nno speaker"});

    // Chunks hold at most 7000 characters, line breaks included: 3500 + 1 + 3499 = 7000 fits, but
    // 3500 + 1 + 3500 = 7001 splits between the lines.
    const QString line(3500, 'a');
    const auto fits =
        SummaryService::transcriptChunks({TranscriptSegment(0, 1, line), TranscriptSegment(1, 2, QString(3499, 'b'))});
    EXPECT_EQ(fits.size(), 1) << "7000 characters with the line break";
    const auto over =
        SummaryService::transcriptChunks({TranscriptSegment(0, 1, line), TranscriptSegment(1, 2, QString(3500, 'b'))});
    EXPECT_EQ(over, (QStringList{line, QString(3500, 'b')}));

    // One line of about 21000 characters is cut at word boundaries into three pieces of at most
    // 7000.
    const QString prose = words(3000, "prose\n");
    const auto pieces = SummaryService::transcriptChunks({TranscriptSegment(0, 1, prose)});
    ASSERT_EQ(pieces.size(), 3);
    for (const auto &piece : pieces) {
        EXPECT_LE(piece.size(), 7000);
        EXPECT_FALSE(piece.contains('\n')) << "a long line's breaks become single spaces";
    }
    // A single 8000-character word cannot be split, so it is kept whole above the limit.
    EXPECT_EQ(SummaryService::transcriptChunks({TranscriptSegment(0, 1, QString(8000, 'x'))}),
              QStringList{QString(8000, 'x')});
    EXPECT_TRUE(SummaryService::splitIntoWordChunks(" \n\t ", 2).isEmpty());
    // "one two" is exactly 7 characters, so "three" starts the next chunk; whitespace alone yields
    // no chunk.
    EXPECT_EQ(SummaryService::splitIntoWordChunks("one two three", 7), (QStringList{"one two", "three"}));
}

TEST(SummaryChunks, MergeNotesInPiecesUntilTheyFitAndStopWhenAPassDoesNotShortenThem) {
    int requests = 0;
    const auto shortening = [&](const QString &prompt, int budget) {
        ++requests;
        EXPECT_EQ(budget, 1400);
        EXPECT_TRUE(
            prompt.startsWith("Combine the following partial notes into one factual source document in Swedish."));
        return QStringLiteral("merged");
    };
    // Notes that already fit are labelled "PART n" and joined by the separator with no request.
    EXPECT_EQ(SummaryService::mergeNotes({"first", "second"}, shortening, "Swedish"),
              "PART 1:\nfirst\n\n---\n\nPART 2:\nsecond");
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(SummaryService::mergeNotes({}, shortening, "Swedish"), "");

    // Two 1200-word notes take one request each, and the merged replies are joined by the
    // separator without labels.
    EXPECT_EQ(SummaryService::mergeNotes({words(1200), words(1200)}, shortening, "Swedish"), "merged\n\n---\n\nmerged");
    EXPECT_EQ(requests, 2);

    int echoes = 0;
    // Returning the prompt makes each reply longer than its input. After one pass of two requests,
    // merging stops and the labelled notes are returned.
    const auto echoing = [&](const QString &prompt, int) {
        ++echoes;
        return prompt; // longer than what it was given
    };
    const QString notes = SummaryService::mergeNotes({words(1200), words(1200)}, echoing, "Swedish");
    EXPECT_EQ(echoes, 2) << "one pass, then the loop gives up on a model that does not shorten";
    EXPECT_TRUE(notes.startsWith("PART 1:\n"));
}

TEST(SummaryChunks, NameLanguagesInEnglish) {
    // The region is ignored, and an unknown code comes back unchanged.
    EXPECT_EQ(SummaryService::languageName("sv"), "Swedish");
    EXPECT_EQ(SummaryService::languageName("de_AT"), "German");
    EXPECT_EQ(SummaryService::languageName("is"), "Icelandic");
    EXPECT_EQ(SummaryService::languageName("qq"), "qq");
}

class SummaryServiceTest : public quillon::tests::LocalLanguageModelTest {
  protected:
    // The model is shared with the service, so tests can queue replies and change availability
    // after construction.
    std::shared_ptr<ScriptedSystemLanguageModel> systemModel = std::make_shared<ScriptedSystemLanguageModel>();
    SummaryService summary{systemModel};

    QString generate(const TranscriptDocument &document, SummaryStyle style, std::optional<int> target,
                     std::optional<QString> language = std::nullopt, bool local = false, std::stop_token stop = {}) {
        // Passing the fixture's local service selects the downloaded model, and nullptr selects
        // the system model. Arguments are captured by reference, which holds because finish waits
        // for the work before returning.
        auto work = runInBackground(
            [&] { return summary.generate(document, style, target, language, local ? &service() : nullptr, stop); });
        return finish(work);
    }

    std::vector<QString> prompts() const {
        std::vector<QString> result;
        for (const auto &request : systemModel->requests())
            result.push_back(QString::fromStdString(request.prompt));
        return result;
    }
};

TEST_F(SummaryServiceTest, RefusesEmptyTranscriptsAndAnUnavailableSystemModelBeforeChangingAnything) {
    // Both refusals must come before any state change: no isGeneratingChanged signal, no lastError
    // and no model session.
    QSignalSpy generating(&summary, &SummaryService::isGeneratingChanged);
    try {
        generate(documentWith({}), SummaryStyle::shortBrief, 200);
        ADD_FAILURE() << "summarized";
    } catch (const SummaryServiceError &error) {
        EXPECT_STREQ(error.what(), "The transcript contains no text to summarize.");
    }
    systemModel->setAvailability(Availability::unavailable(UnavailableReason::modelNotReady));
    EXPECT_THROW(generate(documentWith({TranscriptSegment(0, 1, "hej")}), SummaryStyle::shortBrief, 200),
                 SummaryServiceError);
    EXPECT_EQ(generating.count(), 0);
    EXPECT_FALSE(summary.lastError());
    EXPECT_EQ(systemModel->sessionCount(), 0);
}

TEST_F(SummaryServiceTest, SummarizesAShortTranscriptInOneDraftRequest) {
    const QString answer = words(200, "ord", "\u00BB");
    // 200 words with a closing guillemet are inside 180..220 and finished, so no rewrite follows;
    // the trailing newline is trimmed off.
    systemModel->queue(answer.toStdString() + "\n");
    const auto document = documentWith({TranscriptSegment(0, 1, "Vi bestämmer budgeten.", QString("Anna"))});

    EXPECT_EQ(generate(document, SummaryStyle::shortBrief, 200, QString("transcript")), answer);

    const auto requests = systemModel->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(QString::fromStdString(requests[0].instructions), SummaryService::instructions());
    EXPECT_FALSE(requests[0].guided);
    // System-model requests are unguided and set neither a temperature nor a response token limit.
    EXPECT_FALSE(requests[0].options.temperature || requests[0].options.maximumResponseTokens);
    const QString prompt = QString::fromStdString(requests[0].prompt);
    EXPECT_EQ(prompt, SummaryService::draftPrompt(SummaryStyle::shortBrief, 200, "Swedish", "Weekly sync",
                                                  "Anna: Vi bestämmer budgeten.", "transcript",
                                                  "Anna: Vi bestämmer budgeten."));
    EXPECT_TRUE(prompt.startsWith("Create a focused summary in continuous prose of approximately 200 words"));
    EXPECT_TRUE(prompt.contains(" in Swedish for \u201CWeekly sync\u201D. The source material is a transcript.\n"));
    EXPECT_FALSE(summary.isGenerating());
}

TEST_F(SummaryServiceTest, ReducesALongTranscriptToNotesAndChecksItsEnd) {
    systemModel->setResponder([](const ScriptedSystemLanguageModel::Request &request) {
        const QString prompt = QString::fromStdString(request.prompt);
        if (prompt.startsWith("Create dense")) return ScriptedSystemLanguageModel::Reply(std::string("note"));
        return ScriptedSystemLanguageModel::Reply(std::string("Minutes."));
    });
    // 4000 + 1 + 3008 characters exceed 7000, so the transcript becomes two note chunks. "de"
    // overrides the document's en-US, so the notes are written in German.
    const auto document = documentWith(
        {TranscriptSegment(0, 1, QString(4000, 'a')), TranscriptSegment(1, 2, QString(3000, 'b') + " the end")},
        "en-US");
    EXPECT_EQ(generate(document, SummaryStyle::meetingMinutes, std::nullopt, QString("de")), "Minutes.");

    const auto sent = prompts();
    ASSERT_EQ(sent.size(), 3u) << "two notes and the draft; no rewrite for meeting minutes";
    EXPECT_TRUE(sent[0].startsWith("Create dense, factual working notes from part 1 of 2 in a longer transcript.\n"
                                   "Write exclusively in German, regardless of the transcript's language."));
    EXPECT_TRUE(sent[1].startsWith("Create dense, factual working notes from part 2 of 2"));
    EXPECT_TRUE(sent[2].startsWith("Create clear meeting minutes of no more than 500 words."));
    EXPECT_TRUE(sent[2].contains("The source material is a working notes from the complete transcript.\n"));
    EXPECT_TRUE(sent[2].contains("SOURCE MATERIAL:\nPART 1:\nnote\n\n---\n\nPART 2:\nnote\n\nFINAL SOURCE CHECK"));
    // The draft prompt ends with the transcript's last 2500 characters: 2492 b's plus " the end".
    EXPECT_TRUE(sent[2].endsWith(QString(2492, 'b') + " the end"));
    EXPECT_EQ(systemModel->sessionCount(), 3) << "a fresh session for every request";
}

TEST_F(SummaryServiceTest, LeavesEveryLaterFailureInLastError) {
    const auto document = documentWith({TranscriptSegment(0, 1, "hej")});
    struct Case {
        const char *what;
        std::function<void()> prepare;
        QString message;
    };
    // The cases share one model and run in order. The second restores the "sv" locale that the
    // first removed, so that its empty reply and the third case's failure are reached.
    const std::vector<Case> cases{
        {"a language the system model does not write", [&] { systemModel->setSupportedLocales({"en"}); },
         "The local AI model does not currently support Swedish."},
        {"an empty reply",
         [&] {
             systemModel->setSupportedLocales({"sv"});
             systemModel->queue(std::string(" \n "));
         },
         "The local AI model did not create a summary. Try again."},
        {"a failing request", [&] { systemModel->queue(ScriptedSystemLanguageModel::Failure{"The model is busy."}); },
         "The model is busy."},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.what);
        item.prepare();
        // Meeting minutes are used so that no rewrite request follows the failed draft.
        EXPECT_ANY_THROW(generate(document, SummaryStyle::meetingMinutes, std::nullopt));
        EXPECT_EQ(summary.lastError(), item.message);
        EXPECT_FALSE(summary.isGenerating());
    }
    summary.clearLastError();
    EXPECT_FALSE(summary.lastError());
}

TEST_F(SummaryServiceTest, StopsBeforeTheNextNoteOnceCancelled) {
    // Two 5000-character segments become two note chunks. The stop is requested during the first,
    // so the second is never sent.
    std::stop_source stop;
    systemModel->setResponder([&](const ScriptedSystemLanguageModel::Request &) {
        stop.request_stop();
        return ScriptedSystemLanguageModel::Reply(std::string("note"));
    });
    const auto document =
        documentWith({TranscriptSegment(0, 1, QString(5000, 'a')), TranscriptSegment(1, 2, QString(5000, 'b'))});
    EXPECT_THROW(generate(document, SummaryStyle::shortBrief, 200, std::nullopt, false, stop.get_token()),
                 ventrix::CancellationError);
    EXPECT_EQ(systemModel->requests().size(), 1u);
    EXPECT_EQ(summary.lastError(), "The operation was cancelled.");
    EXPECT_FALSE(summary.isGenerating());
}

TEST_F(SummaryServiceTest, WritesWithTheDownloadedModelWithinItsTokenBudgets) {
    try {
        generate(documentWith({TranscriptSegment(0, 1, "hello")}), SummaryStyle::shortBrief, 200, QString("en"), true);
        ADD_FAILURE() << "summarized without a model";
    } catch (const quillon::LocalLanguageModelError &error) {
        EXPECT_EQ(error.code(), quillon::LocalLanguageModelError::Code::modelNotInstalled);
    }
    // Without an installed model, lastError tells the user to download it in Settings.
    EXPECT_EQ(summary.lastError(), "Gemma 3 · 1B has not been downloaded. Download the model in Settings > Models.");

    installSelectedModel();
    auto &cli = installRuntime();
    // Replies are keyed by call number: a 300-word draft, then a 200-word rewrite that fits.
    cli.setReply(words(300).toStdString(), 1);
    cli.setReply(words(200).toStdString(), 2);
    EXPECT_EQ(
        generate(documentWith({TranscriptSegment(0, 1, "hello")}), SummaryStyle::shortBrief, 200, QString("en"), true),
        words(200));
    const auto calls = cli.calls();
    ASSERT_EQ(calls.size(), 2u) << "the draft and one rewrite";
    // Argument 6 carries the token budget and argument 4 the prompt. 386 is the full English
    // budget for 200 words, and 295 matches compressionTokenBudget(200, 300, "en").
    EXPECT_EQ(calls[0].at(6), "386");
    EXPECT_EQ(calls[1].at(6), "295") << "a compressing rewrite of a 300-word draft";
    EXPECT_TRUE(QString::fromStdString(calls[1].at(4)).startsWith("Rewrite the draft"));

    cli.setReply("Minutes.", 3);
    generate(documentWith({TranscriptSegment(0, 1, "hello")}), SummaryStyle::meetingMinutes, 700, QString("en"), true);
    // The minutes draft with a 700-word target is the third call, and its budget is expected to be
    // 1300.
    EXPECT_EQ(cli.calls().back().at(6), "1300");
}

} // namespace
