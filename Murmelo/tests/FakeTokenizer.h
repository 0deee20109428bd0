/*
 * Provides an in-memory tokenizer for tests. It registers fixed text pieces and special tokens in
 * two maps and answers encode, decode and lookups from them. makeFakeTokenizer wraps it in a
 * WhisperTokenizerWrapper, and timeToken maps seconds to a timestamp id of the same layout.
 */
#pragma once

#include "Murmelo/Decoding/WhisperTokenizerWrapper.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace murmelo::testing {

/// A small vocabulary laid out like the decoder's: text pieces below 50257, then the end token,
/// the start of transcript, language tokens, tasks, and timestamps from 50364 ("<|0.00|>") on.
/// Decoding joins the pieces' bytes and shows invalid UTF-8 as U+FFFD, as byte-level vocabularies do.
class FakeCoreTokenizer : public WhisperTokenizerWrapper::CoreTokenizer {
public:
    FakeCoreTokenizer() {
        const std::map<int64_t, std::string> text = {
            {1, " Hello"}, {2, " world"}, {3, ","}, {4, "."}, {5, "!"}, {6, " ("}, {7, "hello"}, {8, ")"},
            {9, " How"}, {10, " are"}, {11, " you"}, {12, "?"}, {13, " wonder"}, {14, "ful"}, {15, " the"},
            {16, " end"}, {17, " again"}, {20, "\xE4\xBD"}, {21, "\xA0"}, {22, "\xE5\xA5\xBD"}, {23, " Guten"},
            {24, " Tag"}, {220, " "},
        };
        // Ids 0, 18, 19 and 25..219 get no piece, and decode skips them.
        for (const auto &[id, piece] : text) add(id, piece);
        add(50257, "<|endoftext|>");
        add(50258, "<|startoftranscript|>");
        const char *languages[] = {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "xx"};
        // The nine language tokens take ids 50259..50267. Ids from there up to 50358 have no
        // piece.
        int64_t id = 50259;
        for (const char *code : languages) add(id++, std::string("<|") + code + "|>");
        add(50358, "<|translate|>");
        add(50359, "<|transcribe|>");
        add(50360, "<|startoflm|>");
        add(50361, "<|startofprev|>");
        add(50362, "<|nospeech|>");
        add(50363, "<|notimestamps|>");
        // There are 1501 timestamps, one for each 0.02 s step from 0.00 to 30.00, at ids
        // 50364..51864.
        for (int i = 0; i <= 1500; ++i) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "<|%.2f|>", i * 0.02);
            add(50364 + i, buffer);
        }
    }

    // Finds the longest match among text pieces only (ids below 50257), so it never produces
    // special tokens. The map iterates in id order and only a strictly longer piece replaces the
    // best, so among equal lengths the lowest id wins. At the first position where no piece
    // matches, encoding stops and the rest of the text is dropped without error.
    std::vector<int64_t> encode(const std::string &text) const override {
        std::vector<int64_t> ids;
        size_t position = 0;
        while (position < text.size()) {
            int64_t best = -1;
            size_t bestLength = 0;
            for (const auto &[id, piece] : pieces) {
                if (id < 50257 && piece.size() > bestLength && text.compare(position, piece.size(), piece) == 0) {
                    best = id;
                    bestLength = piece.size();
                }
            }
            if (best < 0) break;
            ids.push_back(best);
            position += bestLength;
        }
        return ids;
    }

    // The joined bytes are repaired only once, at the end. A multibyte sequence split over two
    // pieces therefore survives when both pieces are decoded together.
    std::string decode(std::span<const int64_t> tokens) const override {
        std::string bytes;
        for (auto token : tokens) {
            const auto found = pieces.find(token);
            if (found != pieces.end()) bytes += found->second;
        }
        return sanitize(bytes);
    }

    std::optional<int64_t> convertTokenToId(const std::string &token) const override {
        const auto found = ids.find(token);
        if (found == ids.end()) return std::nullopt;
        return found->second;
    }

    std::optional<std::string> convertIdToToken(int64_t id) const override {
        const auto found = pieces.find(id);
        if (found == pieces.end()) return std::nullopt;
        return found->second;
    }

    std::map<int64_t, std::string> pieces;
    std::map<std::string, int64_t> ids;

private:
    // ids keeps the first id registered for a piece, because emplace does not overwrite an
    // existing key.
    void add(int64_t id, const std::string &piece) {
        pieces[id] = piece;
        ids.emplace(piece, id);
    }

    // Invalid or incomplete UTF-8 sequences become U+FFFD, one per broken sequence.
    static std::string sanitize(const std::string &bytes) {
        std::string out;
        size_t i = 0;
        while (i < bytes.size()) {
            const auto lead = static_cast<unsigned char>(bytes[i]);
            // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and
            // 11110xxx 4. A stray continuation byte or any other lead gives 0 and counts as
            // broken. For the bytes E5 A5 41, the lead asks for 3 but 41 is no continuation byte,
            // so one U+FFFD is written, E5 and A5 are skipped and 41 is kept.
            size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
            bool valid = length > 0 && i + length <= bytes.size();
            for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
            if (valid) {
                out.append(bytes, i, length);
                i += length;
            } else {
                out += "\xEF\xBF\xBD";
                ++i;
                while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) >> 6) == 2) ++i;
            }
        }
        return out;
    }
};

inline std::shared_ptr<WhisperTokenizerWrapper> makeFakeTokenizer() {
    return std::make_shared<WhisperTokenizerWrapper>(std::make_shared<FakeCoreTokenizer>());
}

inline constexpr int64_t kTimeBegin = 50364;
// Rounds to the nearest 0.02 s step, so 1.0 s gives 50364 + 50 = 50414. There is no bound, so
// times past 30 s give ids that have no piece.
inline int64_t timeToken(double seconds) { return kTimeBegin + int64_t(seconds / 0.02 + 0.5); }

} // namespace murmelo::testing
