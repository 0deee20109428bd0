/*
 * Turns a diarization result into RTTM records. Without recognized text, each speaker turn becomes
 * one line with "<NA>" as its orthography. With text, the speaker-tagged words are flattened in
 * order and grouped into runs of one speaker. Anonymous helpers clean the file id, map speaker ids
 * to letter names and trim word blanks before `description()` lays out the fixed columns.
 */
#include "diarization/Results/RTTMLine.h"

#include <fmt/format.h>

namespace voxtrel {

namespace {

std::string fieldOf(const std::string &text) {
    std::string field = text;
    for (char &c : field)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '_';
    return field;
}

std::string nameOf(int64_t speakerId) {
    // Every negative id is named "UNKNOWN", not only -1.
    if (speakerId < 0) return "UNKNOWN";
    // Names wrap after 26 speakers: id 27 gives 'A' + 1, that is 'B'.
    return std::string(1, static_cast<char>('A' + speakerId % 26));
}

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Example: for "  hi " first is 2 and last is 3, so substr(2, 2) gives "hi".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

RTTMLine::RTTMLine(const std::string &fileId, int64_t speakerId, float startTime, float duration,
                   std::string orthography)
    : fileId(fieldOf(fileId)), startTime(startTime), duration(duration), orthography(std::move(orthography)),
      speakerName(nameOf(speakerId)) {}

std::string RTTMLine::description() const {
    return "SPEAKER " + fileId + " 1 " + fmt::format("{:.3f}", startTime) + " " + fmt::format("{:.3f}", duration) +
           " " + orthography + " <NA> " + speakerName + " <NA> <NA>";
}

std::vector<RTTMLine> RTTMLine::linesFromWords(const std::vector<WordWithSpeaker> &words, const std::string &fileId) {
    std::vector<RTTMLine> lines;
    std::optional<int64_t> current;
    bool open = false;
    std::vector<std::string> group;
    float groupStart = 0, lastEnd = 0;
    auto emit = [&] {
        // A run is emitted only if a word has started it and its speaker is set. Leading words
        // without a speaker never open a run, because they equal the initial empty `current`, and
        // later speakerless runs are skipped here.
        if (!open || !current) return;
        std::string text;
        for (size_t i = 0; i < group.size(); ++i) text += (i ? " " : "") + group[i];
        lines.emplace_back(fileId, *current, groupStart, lastEnd - groupStart, std::move(text));
    };
    for (const auto &word : words) {
        if (word.speaker != current) {
            emit();
            open = true;
            groupStart = word.wordTiming.start;
            group = {trimmed(word.wordTiming.word)};
            current = word.speaker;
        } else {
            group.push_back(trimmed(word.wordTiming.word));
        }
        // `lastEnd` follows every word, so a line spans from its first word's start to its last
        // word's end.
        lastEnd = word.wordTiming.end;
    }
    emit();
    return lines;
}

std::vector<RTTMLine>
generateRTTMLines(const DiarizationResult &result, const SpeakerInfoStrategy &strategy,
                  const std::optional<std::vector<std::shared_ptr<murmelo::TranscriptionResult>>> &transcription,
                  const std::string &fileName) {
    if (!transcription) {
        // Works on a copy, so the caller's result keeps its segments unchanged.
        DiarizationResult copy = result;
        copy.updateSegments(0.0f);
        std::vector<RTTMLine> lines;
        for (const auto &segment : copy.segments)
            lines.emplace_back(fileName, segment.speaker().speakerId().value_or(-1), segment.startTime(),
                               segment.endTime() - segment.startTime(), "<NA>");
        return lines;
    }
    std::vector<WordWithSpeaker> words;
    for (const auto &list : result.addSpeakerInfo(*transcription, strategy))
        for (const auto &segment : list)
            for (const auto &word : segment.speakerWords())
                words.push_back({word.wordTiming, word.speaker.speakerId()});
    return RTTMLine::linesFromWords(words, fileName);
}

} // namespace voxtrel
