/*
 * Wraps the PocketSphinx decoder to turn 16-bit audio into timed words. find picks the model files
 * out of a locale folder, and the constructor builds a configuration and decoder from them or
 * throws. process feeds samples in small pieces and opens an utterance whenever none is open. It
 * ends one at the first silence after speech or at length limits, then appends its words to
 * words_. wordsWithPartial adds the open utterance's current hypothesis without ending it.
 * endAudio flushes the last open utterance.
 */
#include "platform/speech/PocketSphinxDecoder.h"

#include "platform/speech/SpeechRecognitionError.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <mutex>

namespace platform::speech {

namespace {

void silenceLibraryLog() {
    // err_set_logfp acts on the whole library, so the first decoder sets it once for all.
    static std::once_flag once;
    // The library logs every setting and statistic to stderr by default; nothing of it is ours.
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool isFiller(const char *word) {
    // Null or empty words, tags starting with '<' or '[', and words starting with "++" are skipped
    // as non-speech.
    return word == nullptr || word[0] == '\0' || word[0] == '<' || word[0] == '[' || (word[0] == '+' && word[1] == '+');
}

/// "read(2)" → "read".
std::string plainWord(const char *word) {
    std::string text(word);
    if (!text.empty() && text.back() == ')') {
        const auto open = text.rfind('(');
        // Requiring the '(' past the first character keeps a word like "(x)" whole.
        if (open != std::string::npos && open > 0) text.erase(open);
    }
    return text;
}

} // namespace

PocketSphinxModel PocketSphinxModel::find(const std::filesystem::path &localeFolder) {
    PocketSphinxModel model;
    std::error_code error;
    // The error_code overloads make a missing or unreadable folder yield an incomplete model
    // instead of throwing. Of several candidates of one kind, the first the directory iteration
    // yields wins.
    for (const auto &entry : std::filesystem::directory_iterator(localeFolder, error)) {
        const auto name = entry.path().filename().string();
        if (entry.is_directory(error) && std::filesystem::exists(entry.path() / "mdef", error)) {
            if (model.acousticModel.empty()) model.acousticModel = entry.path();
        } else if (name.ends_with(".lm.bin") && name.find("phone") == std::string::npos) {
            if (model.languageModel.empty()) model.languageModel = entry.path();
        } else if (name.ends_with(".dict")) {
            if (model.dictionary.empty()) model.dictionary = entry.path();
        }
    }
    return model;
}

PocketSphinxDecoder::PocketSphinxDecoder(const PocketSphinxModel &model) {
    silenceLibraryLog();
    if (!model.isComplete()) {
        throw SpeechRecognitionError(SpeechRecognitionError::Kind::recognitionFailed,
                                     "The speech recognition models for this language are not installed.");
    }
    const std::string acoustic = model.acousticModel.string();
    const std::string language = model.languageModel.string();
    const std::string dictionary = model.dictionary.string();
    // cmd_ln_init returns null for arguments it rejects, and ps_init then never runs.
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(), "-dict",
                          dictionary.c_str(), nullptr);
    if (config_ != nullptr) decoder_ = ps_init(config_);
    if (decoder_ == nullptr) {
        if (config_ != nullptr) cmd_ln_free_r(config_);
        // The constructor throws, so no destructor runs; the config is freed here and nulled.
        config_ = nullptr;
        throw SpeechRecognitionError(SpeechRecognitionError::Kind::recognitionFailed,
                                     "The speech recognition models could not be loaded.");
    }
    // frameRate_ is at least 1, because collect divides frame numbers by it.
    frameRate_ = std::max<int>(1, int(cmd_ln_int32_r(config_, "-frate")));
}

PocketSphinxDecoder::~PocketSphinxDecoder() {
    if (decoder_ != nullptr) {
        // An open utterance is ended before the decoder is freed.
        if (utteranceOpen_) ps_end_utt(decoder_);
        ps_free(decoder_);
    }
    if (config_ != nullptr) cmd_ln_free_r(config_);
}

bool PocketSphinxDecoder::process(const int16_t *samples, size_t count) {
    bool ended = false;
    // Pieces as small as the decoder's own tools feed, so that a silence is noticed promptly.
    for (size_t offset = 0; offset < count; offset += pieceSamples) {
        // The piece is processed before the || so that an earlier true never skips it. The result
        // is true if any piece added words.
        ended = processPiece(samples + offset, std::min(pieceSamples, count - offset)) || ended;
    }
    return ended;
}

bool PocketSphinxDecoder::processPiece(const int16_t *samples, size_t count) {
    // An utterance opens lazily with the first piece after the last one ended, and its counters
    // start again from zero.
    if (!utteranceOpen_) {
        ps_start_utt(decoder_);
        utteranceOpen_ = true;
        utteranceHasSpeech_ = false;
        utteranceSamples_ = 0;
        utteranceEnergy_ = 0;
    }
    ps_process_raw(decoder_, samples, count, FALSE, FALSE);
    samplesProcessed_ += int64_t(count);
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    if (inSpeech) utteranceHasSpeech_ = true;
    // The utterance ends at the first silence after speech; the decoder keeps counting frames
    // across utterances, so word times stay on the whole audio's time line.
    if (!inSpeech && utteranceHasSpeech_) return endUtterance();
    if (!utteranceHasSpeech_) return false;

    // Speech without pauses long enough for the voice-activity detection would make one endless
    // utterance whose search grows without bound: past a soft limit the utterance is cut at the
    // next quiet piece (well below the utterance's mean energy), past a hard limit anywhere.
    double energy = 0;
    // The mean of the squared samples: pieces of 100 and -100 give 10000.
    for (size_t i = 0; i < count; ++i) energy += double(samples[i]) * double(samples[i]);
    energy /= double(std::max<size_t>(1, count));
    utteranceSamples_ += int64_t(count);
    utteranceEnergy_ += energy * double(count);
    const double meanEnergy = utteranceEnergy_ / double(utteranceSamples_);
    // The running mean includes this piece. With a mean of 4000, a piece of energy 900 is quiet,
    // being below 1000.
    const bool quiet = energy < 0.25 * meanEnergy;
    if ((utteranceSamples_ >= softUtteranceSamples && quiet) || utteranceSamples_ >= hardUtteranceSamples) return endUtterance();
    return false;
}

bool PocketSphinxDecoder::endAudio() { return utteranceOpen_ ? endUtterance() : false; }

bool PocketSphinxDecoder::endUtterance() {
    ps_end_utt(decoder_);
    utteranceOpen_ = false;
    const bool hadSpeech = utteranceHasSpeech_;
    utteranceHasSpeech_ = false;
    // An utterance with no speech adds nothing and returns false.
    if (!hadSpeech) return false;
    const size_t before = words_.size();
    collect(words_);
    // An utterance holding only fillers returns false, because no words were appended.
    return words_.size() != before;
}

std::vector<SpeechTranscriptionSegment> PocketSphinxDecoder::wordsWithPartial() {
    // The copy keeps the open utterance's guess out of words_; it may still change.
    std::vector<SpeechTranscriptionSegment> all = words_;
    if (utteranceOpen_ && utteranceHasSpeech_) collect(all);
    return all;
}

void PocketSphinxDecoder::collect(std::vector<SpeechTranscriptionSegment> &out) {
    logmath_t *logmath = ps_get_logmath(decoder_);
    for (ps_seg_t *segment = ps_seg_iter(decoder_); segment != nullptr; segment = ps_seg_next(segment)) {
        const char *word = ps_seg_word(segment);
        if (isFiller(word)) continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        const int32 probability = ps_seg_prob(segment, nullptr, nullptr, nullptr);
        // logmath_exp turns the segment's log probability into a linear value, clamped to the
        // range 0 to 1.
        const double confidence = std::clamp(logmath_exp(logmath, probability), 0.0, 1.0);
        // Frames are inclusive at both ends: frames 100 to 149 make 50 frames. Both times are
        // divided by the frame rate.
        out.push_back({plainWord(word), startFrame / frameRate_, std::max(0, endFrame - startFrame + 1) / frameRate_,
                       float(confidence)});
    }
}

} // namespace platform::speech
