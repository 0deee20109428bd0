/*
 * Turns one decoded audio window into timed transcription segments, then gives those segments word
 * timings. segmentWindow cuts the token list at pairs of adjacent timestamp tokens and returns the
 * sample position where the next window starts. addWordTimings copies the alignment weights into
 * packed half-precision rows and runs dynamic time warping over them. It then splits the path into
 * the tokenizer's words, clamps overlong words beside sentence ends, merges punctuation words and
 * hands the words out to the segments in token order. The median and maximum word duration from
 * wordDurationLimits feed both the clamping and the final bound adjustments.
 */
#include "Murmelo/Decoding/SegmentSeeker.h"

#include "Murmelo/Decoding/Float16.h"
#include "Murmelo/Engine/WhisperError.h"
#include "VentrixCore/Core/Logging.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmelo {

namespace {

// One timestamp step and one alignment frame each last 0.02 s, so timestamp token timeToken + 150
// lies at 150 × 0.02 = 3.0 s into the window.
constexpr float kSecondsPerTimestamp = 0.02f;
// Used only by attachWordsToSegments to turn seek samples into seconds; segmentWindow uses its
// sampleRate argument instead.
constexpr float kSampleRate = 16000.0f;

// With skipSpecialTokens, every id at or above specialTokenBegin is dropped before decoding;
// timestamp ids are at or above it too, so they vanish as well.
std::string textOf(std::span<const int64_t> tokens, bool skipSpecialTokens, const WhisperTokenizer &tokenizer) {
    if (!skipSpecialTokens) return tokenizer.decode(tokens);
    const int64_t specialBegin = tokenizer.specialTokens().specialTokenBegin;
    std::vector<int64_t> textTokens;
    for (int64_t token : tokens) {
        if (token < specialBegin) textTokens.push_back(token);
    }
    return tokenizer.decode(textTokens);
}

// Rounds to hundredths, e.g. 1.236 becomes 1.24, within float precision.
float round2(float value) { return std::round(value * 100.0f) / 100.0f; }

// Exact whole-string match against full stop, exclamation and question mark in ASCII and
// full-width forms; a word carrying a leading blank such as " ." does not match.
bool isSentenceEnd(const std::string &text) {
    return text == "." || text == "\u3002" || text == "!" || text == "\uFF01" || text == "?" || text == "\uFF1F";
}

// Whitespace of the merge rules: the Unicode space separators and the tab, not line breaks.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Only the first UTF-8 code point is decoded; a malformed lead sequence yields a negative c and
// counts as not blank.
bool startsWithBlank(std::string_view text) {
    if (text.empty()) return false;
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), offset, int32_t(text.size()), c);
    return c >= 0 && isBlank(c);
}

// Walks UTF-8 code points forward from the start, then backward from the end, stopping at the
// first non-blank or malformed one. The result is a view into text and lives only as long as text.
std::string_view trimBlanks(std::string_view text) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    int32_t begin = 0;
    const int32_t length = int32_t(text.size());
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isBlank(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    return text.substr(size_t(begin), size_t(end - begin));
}

// Contained in a punctuation set: a substring of the set's text; the empty text never is.
bool containedIn(std::string_view text, std::string_view set) {
    // Any substring of the set matches, so two marks that sit next to each other in the set also
    // match when they arrive as one word.
    return !text.empty() && set.find(text) != std::string_view::npos;
}

// trace is a row-major (rows+1)×(columns+1) grid. The walk runs from the bottom-right cell to the
// origin and records each cell as the zero-based pair (i-1, j-1) before stepping. The origin
// itself is never recorded, and cells on the border record -1 in one index. Reversing puts the
// path in forward order.
SegmentSeeker::WarpPath backtrace(const std::vector<int8_t> &trace, int64_t rows, int64_t columns) {
    SegmentSeeker::WarpPath path;
    int64_t i = rows;
    int64_t j = columns;
    const int64_t width = columns + 1;
    while (i > 0 || j > 0) {
        path.textIndices.push_back(i - 1);
        path.timeIndices.push_back(j - 1);
        switch (trace[size_t(i * width + j)]) {
        case 0: --i; --j; break;
        case 1: --i; break;
        case 2: --j; break;
        default: // never on a visited cell; leave rather than loop
            i = 0;
            j = 0;
            break;
        }
    }
    std::reverse(path.textIndices.begin(), path.textIndices.end());
    std::reverse(path.timeIndices.begin(), path.timeIndices.end());
    return path;
}

} // namespace

// A token at or above timeToken counts as a timestamp. Each adjacent timestamp pair closes a
// segment at its second token. Example: tokens [T0, a, b, T150, T150, c, T200] give one slice end
// at index 4, so one segment of 0.0–3.0 s, and seek advances by 3.0 × sampleRate. The tokens c and
// T200 after it belong to no segment.
std::pair<int64_t, std::optional<std::vector<TranscriptionSegment>>>
SegmentSeeker::segmentWindow(const DecodingResult &result, const DecodingOptions &options, int64_t allSegmentsCount,
                             int64_t seek, int64_t segmentSize, int64_t sampleRate, int64_t timeToken, int64_t,
                             const WhisperTokenizer &tokenizer) const {
    // Skipped as silent only when a noSpeechThreshold is set and exceeded, and the average
    // log-probability does not rise above a set logProbThreshold; a confident decode overrides the
    // silence vote.
    if (options.noSpeechThreshold && result.noSpeechProb > *options.noSpeechThreshold &&
        !(options.logProbThreshold && result.avgLogProb > *options.logProbThreshold)) {
        return {seek + segmentSize, std::nullopt};
    }
    const auto &tokens = result.tokens;
    const int64_t count = int64_t(tokens.size());
    // Window start in seconds, e.g. seek 480000 at 16000 Hz gives 30.0 s.
    const float timeOffset = float(seek) / float(sampleRate);
    std::vector<bool> isTimestamp(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) isTimestamp[size_t(i)] = tokens[size_t(i)] >= timeToken;

    bool singleTimestampEnding = false;
    bool noTimestampEnding = false;
    // The two endings are read from the last three tokens; with fewer than three tokens both stay
    // false.
    if (count >= 3) {
        const bool a = isTimestamp[size_t(count - 3)], b = isTimestamp[size_t(count - 2)], c = isTimestamp[size_t(count - 1)];
        singleTimestampEnding = !a && b && !c;
        noTimestampEnding = !a && !b && !c;
    }
    // Holds the index of the second token of each adjacent timestamp pair; the first timestamp of
    // a pair ends one slice and the second opens the next.
    std::vector<int64_t> consecutive;
    for (int64_t i = 1; i < count; ++i) {
        if (isTimestamp[size_t(i - 1)] && isTimestamp[size_t(i)]) consecutive.push_back(i);
    }

    auto makeSegment = [&](int64_t id, float start, float end, int64_t from, int64_t to) {
        TranscriptionSegment segment;
        segment.id = id;
        segment.seek = seek;
        segment.start = start;
        segment.end = end;
        const std::span<const int64_t> slice(tokens.data() + from, size_t(to - from));
        segment.text = textOf(slice, options.skipSpecialTokens, tokenizer);
        segment.tokens.assign(slice.begin(), slice.end());
        // Log-probability maps are copied only for positions that exist in result.tokenLogProbs,
        // so a shorter list leaves the segment with fewer maps than tokens.
        const int64_t logProbEnd = std::min<int64_t>(to, int64_t(result.tokenLogProbs.size()));
        for (int64_t k = from; k < logProbEnd; ++k) segment.tokenLogProbs.push_back(result.tokenLogProbs[size_t(k)]);
        segment.temperature = result.temperature;
        segment.avgLogprob = result.avgLogProb;
        segment.compressionRatio = result.compressionRatio;
        segment.noSpeechProb = result.noSpeechProb;
        return segment;
    };

    std::vector<TranscriptionSegment> segments;
    // Without any adjacent pair the whole window is one segment. It ends at the last timestamp
    // strictly above timeToken, or after the full segmentSize, e.g. 480000 samples at 16000 Hz
    // give 30 s.
    if (consecutive.empty()) {
        float duration = float(segmentSize) / float(sampleRate);
        for (int64_t i = count - 1; i >= 0; --i) {
            if (tokens[size_t(i)] > timeToken) {
                duration = float(tokens[size_t(i)] - timeToken) * kSecondsPerTimestamp;
                break;
            }
        }
        segments.push_back(makeSegment(allSegmentsCount, timeOffset, timeOffset + duration, 0, count));
        return {seek + segmentSize, std::move(segments)};
    }

    // noTimestampEnding appends count so the trailing text forms a final slice;
    // singleTimestampEnding appends count-1, so that slice ends before the last token.
    std::vector<int64_t> sliceEnds = consecutive;
    if (singleTimestampEnding) {
        sliceEnds.push_back(count - 1);
    } else if (noTimestampEnding) {
        sliceEnds.push_back(count);
    }
    int64_t sliceStart = 0;
    for (int64_t sliceEnd : sliceEnds) {
        // first and last take the first and last timestamp ids inside the slice; a slice without
        // timestamps gets start and end both at timeOffset.
        int64_t first = -1, last = -1;
        for (int64_t k = sliceStart; k < sliceEnd; ++k) {
            if (isTimestamp[size_t(k)]) {
                if (first < 0) first = tokens[size_t(k)];
                last = tokens[size_t(k)];
            }
        }
        const float start = first < 0 ? timeOffset : timeOffset + float(first - timeToken) * kSecondsPerTimestamp;
        const float end = last < 0 ? timeOffset : timeOffset + float(last - timeToken) * kSecondsPerTimestamp;
        segments.push_back(makeSegment(allSegmentsCount + int64_t(segments.size()), start, end, sliceStart, sliceEnd));
        sliceStart = sliceEnd;
    }

    // Trailing untimed text means the window was used to its end, so seek moves a whole
    // segmentSize.
    if (noTimestampEnding) return {seek + segmentSize, std::move(segments)};
    const int64_t lastSliceEnd = sliceEnds.back();
    // The resume point is the timestamp that closed the last slice: for singleTimestampEnding that
    // is the lone timestamp at count-2, otherwise the second token of the last pair.
    const int64_t position = singleTimestampEnding ? lastSliceEnd - 1 : lastSliceEnd;
    const float resumeSamples =
        float(tokens[size_t(position)] - timeToken) * kSecondsPerTimestamp * float(sampleRate);
    return {seek + int64_t(resumeSamples), std::move(segments)};
}

// All segments' tokens are flattened into one window list, whose order must match the weight rows.
// A log-probability is kept only where a token's own map holds its id, so windowLogProbs can be
// shorter than windowTokens.
std::optional<std::vector<TranscriptionSegment>>
SegmentSeeker::addWordTimings(std::vector<TranscriptionSegment> segments, const platform::ml::MLMultiArray &weights,
                              const WhisperTokenizer &tokenizer, int64_t seek, int64_t,
                              std::string_view prependPunctuations, std::string_view appendPunctuations,
                              float lastSpeechTimestamp, const DecodingOptions &, const TranscriptionTimings &) const {
    std::vector<int64_t> windowTokens;
    std::vector<float> windowLogProbs;
    for (const auto &segment : segments) {
        for (size_t k = 0; k < segment.tokens.size(); ++k) {
            const int64_t token = segment.tokens[k];
            windowTokens.push_back(token);
            if (k < segment.tokenLogProbs.size()) {
                const auto found = segment.tokenLogProbs[k].find(token);
                if (found != segment.tokenLogProbs[k].end()) windowLogProbs.push_back(found->second);
            }
        }
    }
    // A window without tokens (one skipped as silent has no segments at all) has no words to time.
    if (windowTokens.empty())
        return attachWordsToSegments(std::move(segments), {}, seek, tokenizer, lastSpeechTimestamp, 0, 0);
    // The last dimension is frames, and rows available are the element count divided by frames:
    // shape [1, 12, 300] holds 3600 / 300 = 12 rows.
    const auto &shape = weights.shape();
    if (shape.empty()) throw WhisperError::segmentingFailed("Invalid shape in alignmentWeights");
    const int64_t frames = shape.back();
    const int64_t rows = int64_t(windowTokens.size());
    const int64_t availableRows = frames > 0 ? weights.count() / frames : 0;
    // Reading past the weights would read foreign memory: too few rows or another element type is
    // reported like any other unusable shape.
    if (rows < 1 || frames < 1 || rows > availableRows ||
        weights.dataType() != platform::ml::MLMultiArrayDataType::float16) {
        throw WhisperError::segmentingFailed("Invalid shape in alignmentWeights");
    }
    const int64_t rank = int64_t(shape.size());
    // Elements are addressed through the strides of the last two dimensions with every leading
    // index at zero. For a rank-1 array the row stride falls back to frames.
    const int64_t columnStride = weights.strides().back();
    const int64_t rowStride = rank >= 2 ? weights.strides()[size_t(rank - 2)] : frames;
    const auto *source = weights.data<uint16_t>();
    // The rows are repacked contiguously so the overload over halves can index row × frames +
    // column.
    std::vector<uint16_t> matrix(size_t(rows * frames));
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t j = 0; j < frames; ++j) matrix[size_t(r * frames + j)] = source[r * rowStride + j * columnStride];
    }
    ventrix::Logging::debug("Alignment weights shape: [" + std::to_string(rows) + ", " + std::to_string(frames) + "]");

    // The order matters: the limits come from the unclamped alignment, and punctuation is merged
    // after clamping, so merged words carry the clamped times.
    const auto path = dynamicTimeWarping(matrix, rows, frames);
    auto alignment = alignWords(windowTokens, path, windowLogProbs, tokenizer);
    const auto limits = wordDurationLimits(alignment);
    alignment = clampWordsAtSentenceEnds(std::move(alignment), limits.maximum);
    if (!alignment.empty()) alignment = mergePunctuationWords(alignment, prependPunctuations, appendPunctuations);
    return attachWordsToSegments(std::move(segments), alignment, seek, tokenizer, lastSpeechTimestamp, limits.median,
                                 limits.maximum);
}

// Accepts exactly rank 2, float16, with both dimensions at least 1; elements are gathered by
// stride into packed rows, then the span overload does the work.
SegmentSeeker::WarpPath SegmentSeeker::dynamicTimeWarping(const platform::ml::MLMultiArray &matrix) {
    const auto &shape = matrix.shape();
    if (shape.size() != 2 || matrix.dataType() != platform::ml::MLMultiArrayDataType::float16 || shape[0] < 1 ||
        shape[1] < 1) {
        throw WhisperError::segmentingFailed("Invalid alignment matrix shape");
    }
    std::vector<uint16_t> packed(size_t(shape[0] * shape[1]));
    const auto *source = matrix.data<uint16_t>();
    for (int64_t i = 0; i < shape[0]; ++i) {
        for (int64_t j = 0; j < shape[1]; ++j) {
            packed[size_t(i * shape[1] + j)] = source[i * matrix.strides()[0] + j * matrix.strides()[1]];
        }
    }
    return dynamicTimeWarping(packed, shape[0], shape[1]);
}

// Each cell adds the negated weight to the cheapest of its three predecessors, so heavy weights
// make cheap paths. The origin costs 0 and the other border cells are infinite. The first cell
// therefore always takes the diagonal: its cost is 0 - x, against infinity on the other two.
SegmentSeeker::WarpPath SegmentSeeker::dynamicTimeWarping(std::span<const uint16_t> halves, int64_t rows,
                                                          int64_t columns) {
    if (rows < 1 || columns < 1 || int64_t(halves.size()) < rows * columns) {
        throw WhisperError::segmentingFailed("Invalid alignment matrix shape");
    }
    const int64_t width = columns + 1;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> cost(size_t((rows + 1) * width), infinity);
    std::vector<int8_t> trace(size_t((rows + 1) * width), -1);
    cost[0] = 0;
    // Border traces point straight along the edge (left on row 0, up on column 0), so a backtrace
    // reaching an edge walks directly to the origin.
    for (int64_t j = 1; j <= columns; ++j) trace[size_t(j)] = 2;
    for (int64_t i = 1; i <= rows; ++i) trace[size_t(i * width)] = 1;
    for (int64_t i = 1; i <= rows; ++i) {
        const uint16_t *row = halves.data() + (i - 1) * columns;
        double *above = cost.data() + (i - 1) * width;
        double *here = cost.data() + i * width;
        int8_t *traceHere = trace.data() + i * width;
        for (int64_t j = 1; j <= columns; ++j) {
            const double x = double(float16::toFloat(row[j - 1]));
            const double c0 = above[j - 1] - x;
            const double c1 = above[j] - x;
            const double c2 = here[j - 1] - x;
            double c;
            int8_t t;
            // Diagonal (0) wins only when strictly below both others, and up (1) only when
            // strictly below both. Every other case goes left (2): c0 = c1 = c2 gives 2, and so
            // does c0 = c1 < c2.
            if (c0 < c1 && c0 < c2) {
                c = c0;
                t = 0;
            } else if (c1 < c0) {
                if (c1 < c2) {
                    c = c1;
                    t = 1;
                } else {
                    c = c2;
                    t = 2;
                }
            } else {
                c = c2;
                t = 2;
            }
            here[j] = c;
            traceHere[j] = t;
        }
    }
    return backtrace(trace, rows, columns);
}

// Rows and columns come from the outer size and the first row's length, each minus one. Short rows
// are padded with -1, which ends the walk in backtrace. An empty trace yields an empty path.
SegmentSeeker::WarpPath SegmentSeeker::backtraceWarpPath(const std::vector<std::vector<int>> &trace) {
    if (trace.empty()) return {};
    const int64_t rows = int64_t(trace.size()) - 1;
    const int64_t columns = int64_t(trace[0].size()) - 1;
    std::vector<int8_t> flat;
    flat.reserve(size_t((rows + 1) * (columns + 1)));
    for (const auto &row : trace) {
        for (int64_t j = 0; j <= columns; ++j) flat.push_back(j < int64_t(row.size()) ? int8_t(row[size_t(j)]) : -1);
    }
    return backtrace(flat, rows, columns);
}

// Each change of text index along the path marks the start time of the next token. starts opens at
// 0 and ends closes at the last frame's time, so token k spans starts[k]..ends[k]. Example: text
// indices [0,0,1,1,2] over frames [0,1,2,3,4] give starts [0, 0.04, 0.08] and ends [0.04, 0.08,
// 0.08].
std::vector<WordTiming> SegmentSeeker::alignWords(std::span<const int64_t> wordTokenIds, const WarpPath &path,
                                                  std::span<const float> tokenLogProbs,
                                                  const WhisperTokenizer &tokenizer) {
    const auto split = tokenizer.splitIntoWords(wordTokenIds);
    // With fewer than two words the alignment is empty, and the caller then attaches no words.
    if (split.words.size() < 2) return {};
    std::vector<float> starts = {0.0f};
    std::vector<float> ends;
    for (size_t k = 1; k < path.textIndices.size(); ++k) {
        if (path.textIndices[k] != path.textIndices[k - 1]) {
            const float t = float(path.timeIndices[k]) * kSecondsPerTimestamp;
            starts.push_back(t);
            ends.push_back(t);
        }
    }
    ends.push_back(path.timeIndices.empty() ? 1500 * kSecondsPerTimestamp
                                            : float(path.timeIndices.back()) * kSecondsPerTimestamp);

    std::vector<WordTiming> alignment;
    size_t position = 0;
    for (size_t w = 0; w < split.words.size(); ++w) {
        const auto &ids = split.wordTokens[w];
        const size_t n = ids.size();
        // Token positions past the warping path or the log-probabilities would read outside them;
        // such words cannot be timed and end the alignment.
        if (n == 0 || position + n > starts.size() || position + n > ends.size()) break;
        float sum = 0;
        size_t counted = 0;
        // The mean covers only positions that tokenLogProbs holds; a word with none gets
        // probability exp(0) = 1.
        for (size_t p = position; p < position + n && p < tokenLogProbs.size(); ++p, ++counted) sum += tokenLogProbs[p];
        const float mean = counted > 0 ? sum / float(counted) : 0.0f;
        alignment.push_back(WordTiming{split.words[w], ids, starts[position], ends[position + n - 1], std::exp(mean)});
        position += n;
    }
    return alignment;
}

// Takes the upper median of the positive durations, capped at 0.7 s, with maximum set to twice the
// median. For [0.2, 0.4] the median is 0.4 at index 1 and the maximum 0.8. Without positive
// durations both are 0.
SegmentSeeker::DurationLimits SegmentSeeker::wordDurationLimits(const std::vector<WordTiming> &alignment) {
    std::vector<float> durations;
    for (const auto &word : alignment) {
        const float duration = word.end - word.start;
        if (duration > 0) durations.push_back(duration);
    }
    std::sort(durations.begin(), durations.end());
    float median = durations.empty() ? 0.0f : durations[durations.size() / 2];
    median = std::min(median, 0.7f);
    return {median, 2 * median};
}

// The first word is never changed. A later word longer than the maximum is cut to start + maximum
// if it is a sentence end, or moved to start at end − maximum if the word before it is one.
// Example: maximum 1.0 and "." spanning 2.0–4.5 become 2.0–3.0.
std::vector<WordTiming> SegmentSeeker::clampWordsAtSentenceEnds(std::vector<WordTiming> alignment,
                                                                float maximumDuration) {
    for (size_t i = 1; i < alignment.size(); ++i) {
        auto &word = alignment[i];
        if (maximumDuration < word.end - word.start) {
            if (isSentenceEnd(word.word)) {
                word.end = word.start + maximumDuration;
            } else if (isSentenceEnd(alignment[i - 1].word)) {
                word.start = word.end - maximumDuration;
            }
        }
    }
    return alignment;
}

std::vector<WordTiming> SegmentSeeker::mergePunctuationWords(const std::vector<WordTiming> &alignment,
                                                             std::string_view prependPunctuations,
                                                             std::string_view appendPunctuations) {
    // The output runs three passes: marks joined forward, marks joined backward, then leftover
    // marks dropped.
    if (alignment.empty()) return {};
    // Opening marks join the word after them. The left side of a merge is the word already in the
    // output (which may itself be a merge), so a run of marks keeps every mark.
    std::vector<WordTiming> prepended;
    if (!containedIn(trimBlanks(alignment[0].word), prependPunctuations)) prepended.push_back(alignment[0]);
    for (size_t i = 1; i < alignment.size(); ++i) {
        const auto &previous = alignment[i - 1];
        const auto &current = alignment[i];
        // The test reads the original previous word, which must begin with a blank. The merged
        // word keeps the following word's start, end and probability. If a first word that is a
        // mark has no blank, it is simply lost.
        if (startsWithBlank(previous.word) && containedIn(trimBlanks(previous.word), prependPunctuations)) {
            const WordTiming &left = prepended.empty() ? previous : prepended.back();
            WordTiming merged = current;
            merged.word = left.word + current.word;
            merged.tokens = left.tokens;
            merged.tokens.insert(merged.tokens.end(), current.tokens.begin(), current.tokens.end());
            if (prepended.empty()) {
                prepended.push_back(std::move(merged));
            } else {
                prepended.back() = std::move(merged);
            }
        } else {
            prepended.push_back(current);
        }
    }
    // Empty only when the input was one word that is itself an opening mark.
    if (prepended.empty()) return {};

    // Closing marks join the word before them; again the left side is the output's last word, so
    // "hello" followed by "," and "." becomes "hello,." rather than losing "hello".
    std::vector<WordTiming> appended = {prepended[0]};
    for (size_t i = 0; i + 1 < prepended.size(); ++i) {
        const auto &next = prepended[i + 1];
        const WordTiming &left = appended.back();
        // A left word ending in a space never takes a closing mark. A merge keeps the left word's
        // times and probability.
        if ((left.word.empty() || left.word.back() != ' ') && containedIn(trimBlanks(next.word), appendPunctuations)) {
            WordTiming merged = left;
            merged.word = left.word + next.word;
            merged.tokens.insert(merged.tokens.end(), next.tokens.begin(), next.tokens.end());
            appended.back() = std::move(merged);
        } else {
            appended.push_back(next);
        }
    }

    std::vector<WordTiming> kept;
    for (auto &word : appended) {
        // The test uses untrimmed text, so a mark that still has a leading blank survives unless
        // the set contains it with that blank.
        if (word.word.empty() || containedIn(word.word, appendPunctuations) ||
            containedIn(word.word, prependPunctuations)) {
            continue;
        }
        kept.push_back(std::move(word));
    }
    return kept;
}

// One index walks the alignment across all segments. A segment takes words until their text-token
// count reaches its own text-token count, so an overshooting word leaves fewer tokens for the next
// segment. Words with only special tokens are skipped, and words that mix kinds are re-decoded
// from their text tokens.
std::vector<TranscriptionSegment> SegmentSeeker::attachWordsToSegments(std::vector<TranscriptionSegment> segments,
                                                                       const std::vector<WordTiming> &alignment,
                                                                       int64_t seek, const WhisperTokenizer &tokenizer,
                                                                       float lastSpeechTimestamp, float median,
                                                                       float maximum) {
    const int64_t specialBegin = tokenizer.specialTokens().specialTokenBegin;
    // The seek offset always assumes 16000 Hz.
    const float offset = float(seek) / kSampleRate;
    size_t index = 0;
    float lastSpeech = lastSpeechTimestamp;
    std::optional<float> previousSegmentEnd;
    std::vector<TranscriptionSegment> output;
    output.reserve(segments.size());
    for (auto &segment : segments) {
        const size_t textTokenCount = size_t(std::count_if(segment.tokens.begin(), segment.tokens.end(),
                                                           [&](int64_t t) { return t < specialBegin; }));
        std::vector<WordTiming> words;
        size_t saved = 0;
        while (index < alignment.size() && saved < textTokenCount) {
            const auto &word = alignment[index++];
            std::vector<int64_t> kept;
            for (int64_t t : word.tokens) {
                if (t < specialBegin) kept.push_back(t);
            }
            if (kept.empty()) continue;
            std::string text = kept.size() != word.tokens.size() ? tokenizer.decode(kept) : word.word;
            float start = round2(offset + word.start);
            const float end = round2(offset + word.end);
            // A word shorter than a quarter of the median starts earlier by up to half the median,
            // but never before the previous word's end, or the previous segment's end for a first
            // word. Example: median 0.4, word 5.00–5.05, previous end 4.70 shifts by min(0.2, 0.3)
            // to start at 4.80.
            if (end - start < 0.25f * median) {
                std::optional<float> previousEnd;
                if (!words.empty()) {
                    previousEnd = words.back().end;
                } else {
                    previousEnd = previousSegmentEnd;
                }
                if (previousEnd && *previousEnd < start) {
                    start = round2(start - std::min(0.5f * median, start - *previousEnd));
                }
            }
            saved += kept.size();
            words.push_back(WordTiming{std::move(text), std::move(kept), start, end, round2(word.probability)});
        }
        if (!words.empty()) {
            auto &first = words.front();
            const size_t n = words.size();
            // A first word ending more than 4 × median after the last speech, and overlong alone
            // or together with the next word, gets start = max(lastSpeech, end − maximum).
            // Example: lastSpeech 0, median 0.5, maximum 1.0 and word 2.0–5.0 become 4.0–5.0.
            if (first.end - lastSpeech > 4 * median &&
                (first.end - first.start > maximum || (n > 1 && words[1].end - first.start > 2 * maximum))) {
                if (n > 1 && words[1].end - words[1].start > maximum) {
                    // When the second word is itself overlong, the boundary between the two moves
                    // to the later of half its end and its end minus maximum.
                    const float boundary = std::max(words[1].end * 0.5f, words[1].end - maximum);
                    first.end = boundary;
                    words[1].start = boundary;
                }
                first.start = std::max(lastSpeech, first.end - maximum);
            }
            // If the first word reaches into the segment but starts more than 0.5 s before it, the
            // word is pulled in to min(segment start, end − median), floored at 0. Otherwise the
            // segment adopts the word's start; the end side mirrors this.
            if (segment.start < first.end && first.start < segment.start - 0.5f) {
                first.start = std::max(0.0f, std::min(segment.start, first.end - median));
            } else {
                segment.start = first.start;
            }
            auto &last = words.back();
            if (last.start < segment.end && segment.end + 0.5f < last.end) {
                last.end = std::max(last.start + median, segment.end);
            } else {
                segment.end = last.end;
            }
            // lastSpeech advances only past segments that received words, while previousSegmentEnd
            // follows every segment, word-less ones included.
            lastSpeech = segment.end;
        }
        previousSegmentEnd = segment.end;
        segment.words = std::move(words);
        output.push_back(std::move(segment));
    }
    return output;
}

} // namespace murmelo
