/*
 * Cuts a transcript into chunks of bounded length, shortens per-chunk notes through repeated model
 * passes, and builds the prompt texts sent to the model. Every length is measured in
 * user-perceived characters by TextCharacters, and both transcriptChunks and mergeNotes depend on
 * splitIntoWordChunks to keep pieces within a limit. mergeNotes calls the caller's request
 * function once per piece and checks the stop token before each call. The prompt builders only
 * join fixed instructions with the given language name, title, counts and text.
 */
#include "QuillonDesk/AI/SummaryService.h"

#include "QuillonDesk/AI/TextCharacters.h"
#include "QuillonDesk/Model/LanguageCodes.h"
#include "QuillonDesk/Model/LocaleText.h"
#include "VentrixCore/Core/Cancellation.h"

namespace quillon {

namespace {

// Placed between labelled notes before merging, and between the model's merged outputs after each
// pass.
const QString noteSeparator = QStringLiteral("\n\n---\n\n");
/// Merge passes over notes that stay too long; each pass normally halves them or better, so more
/// passes only spend time on a model that does not shorten its input.
constexpr int maximumMergePasses = 4;

} // namespace

// Each trimmed, non-empty segment becomes one line, prefixed with its speaker when present. Lines
// longer than chunkCharacters are first split at words, and the pieces are then packed into chunks
// joined by newlines. For example, with chunkCharacters 10, pieces of 4 and 5 characters fit
// together (4 + 1 + 5 = 10). A further piece of 1 character would make 12, so it starts a new
// chunk. An empty or all-blank segment list gives no chunks.
QStringList SummaryService::transcriptChunks(const std::vector<TranscriptSegment> &segments) {
    QStringList chunks;
    QString current;
    int currentLength = 0;
    for (const auto &segment : segments) {
        const QString text = segment.text.trimmed();
        if (text.isEmpty()) continue;
        const QString line = segment.speaker ? *segment.speaker + QStringLiteral(": ") + text : text;
        for (const auto &piece : splitIntoWordChunks(line, chunkCharacters)) {
            const int pieceLength = TextCharacters::count(piece);
            if (current.isEmpty()) {
                current = piece;
                currentLength = pieceLength;
            } else if (currentLength + 1 + pieceLength > chunkCharacters) {
                chunks.append(current);
                current = piece;
                currentLength = pieceLength;
            } else {
                current += QLatin1Char('\n') + piece;
                currentLength += 1 + pieceLength;
            }
        }
    }
    if (!current.isEmpty()) chunks.append(current);
    return chunks;
}

// Text within the limit comes back whole as one item, even when it is empty. Longer text is cut at
// whitespace, and any run of whitespace becomes one space. A single word longer than maxCharacters
// still forms its own piece, so such a piece can exceed the limit.
QStringList SummaryService::splitIntoWordChunks(const QString &text, int maxCharacters) {
    if (TextCharacters::count(text) <= maxCharacters) return {text};
    QStringList pieces;
    QString piece;
    int pieceLength = 0;
    qsizetype wordStart = -1;
    const auto addWord = [&](const QString &word) {
        const int wordLength = TextCharacters::count(word);
        if (piece.isEmpty()) {
            piece = word;
            pieceLength = wordLength;
        } else if (pieceLength + 1 + wordLength <= maxCharacters) {
            piece += QLatin1Char(' ') + word;
            pieceLength += 1 + wordLength;
        } else {
            pieces.append(piece);
            piece = word;
            pieceLength = wordLength;
        }
    };
    // Runs one position past the end, so that the final word is closed as if a space followed it.
    for (qsizetype position = 0; position <= text.size(); ++position) {
        const bool space = position == text.size() || text.at(position).isSpace();
        if (!space && wordStart < 0) wordStart = position;
        if (space && wordStart >= 0) {
            addWord(text.mid(wordStart, position - wordStart));
            wordStart = -1;
        }
    }
    if (!piece.isEmpty()) pieces.append(piece);
    return pieces;
}

// Numbers each note from 1, for example "PART 1:" and "PART 2:", so the model can keep the parts
// in order. The labelled text comes back unchanged when it already fits within mergeCharacters.
QString SummaryService::mergeNotes(const QStringList &notes, const Request &request, const QString &languageName,
                                   std::stop_token stop) {
    QStringList labelled;
    for (qsizetype part = 0; part < notes.size(); ++part) {
        labelled.append(QStringLiteral("PART ") + QString::number(part + 1) + QStringLiteral(":\n") + notes[part]);
    }
    QString text = labelled.join(noteSeparator);
    int length = TextCharacters::count(text);
    // Each pass re-splits the current text at words and replaces it with the joined model outputs.
    // Passes stop when the text fits, after maximumMergePasses passes, or when a pass does not
    // shorten it.
    for (int pass = 0; pass < maximumMergePasses && length > mergeCharacters; ++pass) {
        QStringList merged;
        for (const auto &piece : splitIntoWordChunks(text, mergeCharacters)) {
            ventrix::throwIfCancelled(stop);
            // A cancellation thrown here leaves any pass in progress unfinished, and nothing is
            // returned.
            merged.append(request(mergePrompt(languageName, piece), mergeTokenBudget));
        }
        const QString next = merged.join(noteSeparator);
        const int nextLength = TextCharacters::count(next);
        // A model that does not shorten its input would otherwise keep the loop going forever.
        if (nextLength >= length) break;
        text = next;
        length = nextLength;
    }
    return text;
}

// When LocaleText gives back the primary subtag itself, no English name is treated as known, and
// the full code given is used in the prompt instead.
QString SummaryService::languageName(const QString &languageCode) {
    const QString primary = primarySubtag(languageCode);
    const QString name = LocaleText::englishLanguageName(primary);
    return name == primary ? languageCode : name;
}

QString SummaryService::notesPrompt(int part, int partCount, const QString &languageName, const QString &chunk) {
    return QStringLiteral("Create dense, factual working notes from part ") + QString::number(part) +
           QStringLiteral(" of ") + QString::number(partCount) +
           QStringLiteral(" in a longer transcript.\nWrite exclusively in ") + languageName +
           QStringLiteral(", regardless of the transcript's language. Process the entire part from beginning to end. "
                          "Preserve important facts, viewpoints, named speakers, decisions, actions, responsible "
                          "people, and deadlines, including material at the end. Mark anything uncertain. Maximum 300 "
                          "words.\n\nTRANSCRIPT:\n") +
           chunk;
}

QString SummaryService::mergePrompt(const QString &languageName, const QString &piece) {
    return QStringLiteral("Combine the following partial notes into one factual source document in ") + languageName +
           QStringLiteral(". Write exclusively in that language, even if the source material uses another language. "
                          "Cover every part in order from beginning to end. Remove repetition while preserving "
                          "important facts, nuances, decisions, actions, responsible people, and deadlines. Maximum "
                          "600 words. Do not invent anything or omit the final part.\n\nPARTIAL NOTES:\n") +
           piece;
}

// finalSourceCheck follows the source material under its own heading. The text states that it is
// already part of the source, so that the model weighs it without repeating it.
QString SummaryService::draftPrompt(SummaryStyle style, std::optional<int> targetWordCount, const QString &languageName,
                                    const QString &title, const QString &sourceMaterial, const QString &sourceKind,
                                    const QString &finalSourceCheck) {
    return QStringLiteral("Create ") + styleInstruction(style, targetWordCount) + QStringLiteral(" in ") +
           languageName + QStringLiteral(" for \u201C") + title + QStringLiteral("\u201D. The source material is a ") +
           sourceKind + QStringLiteral(".\nWrite the entire generated text exclusively in ") + languageName +
           QStringLiteral(", even if the source is in another language. Accurately cover the complete source from "
                          "beginning to end. The summary must include the concluding material and end with a complete "
                          "sentence and a finished thought. Do not invent information or add an introductory comment "
                          "about the task. Write plain text without Markdown characters such as #, *, or **.\n\n"
                          "SOURCE MATERIAL:\n") +
           sourceMaterial +
           QStringLiteral("\n\nFINAL SOURCE CHECK (already part of the source above):\nEnsure that the final summary "
                          "paragraph reflects any important conclusion, action, decision, deadline, follow-up, or "
                          "logistics stated here. Do not mention this check in the answer.\n") +
           finalSourceCheck;
}

// A fixed text that is independent of the request, the language and the style.
QString SummaryService::instructions() {
    return QStringLiteral("Summarize transcripts accurately and faithfully. Never invent facts, decisions, names, "
                          "responsible people, or deadlines. Clearly distinguish between what is explicitly stated and "
                          "what is uncertain. Always follow the requested output language.");
}

} // namespace quillon
