#pragma once

#include "platform/speech/SpeechTranscription.h"

#include <cstdint>
#include <filesystem>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

namespace platform::speech {

/// The files of one locale's models: the acoustic model folder, the language model and the
/// pronunciation dictionary.
struct PocketSphinxModel {
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;

    /// Finds the three inside a locale folder ("…/model/en-us"); empty paths when one is missing.
    static PocketSphinxModel find(const std::filesystem::path &localeFolder);
    bool isComplete() const { return !acousticModel.empty() && !languageModel.empty() && !dictionary.empty(); }
};

/// One PocketSphinx decoder fed with 16 kHz mono samples. It cuts the audio into utterances at
/// silences, as the decoder's voice-activity detection reports them (and speech that never pauses
/// at quiet moments after 20 s, at the latest after 40 s), so that memory and search stay bounded
/// however long the audio runs; the words of each finished utterance are kept with
/// times on the whole audio's time line. Fillers, silences and sentence markers are dropped, and
/// alternative pronunciations ("read(2)") are reported as the plain word.
///
/// Not thread-safe: one decoder belongs to one recognition task.
class PocketSphinxDecoder {
public:
    /// Loads the models; throws SpeechRecognitionError(recognitionFailed) when they cannot be used.
    explicit PocketSphinxDecoder(const PocketSphinxModel &model);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder &) = delete;
    PocketSphinxDecoder &operator=(const PocketSphinxDecoder &) = delete;

    static constexpr int sampleRate = 16000;

    /// Decodes more samples. True when an utterance ended with them (the kept words changed).
    bool process(const int16_t *samples, size_t count);
    /// Ends the utterance in progress. True when it added words.
    bool endAudio();
    /// The words of every finished utterance.
    const std::vector<SpeechTranscriptionSegment> &words() const { return words_; }
    /// The finished words followed by the decoder's current guess for the utterance in progress.
    std::vector<SpeechTranscriptionSegment> wordsWithPartial();
    /// Samples fed so far.
    int64_t samplesProcessed() const { return samplesProcessed_; }

private:
    static constexpr size_t pieceSamples = 2048;
    static constexpr int64_t softUtteranceSamples = int64_t(sampleRate) * 20;
    static constexpr int64_t hardUtteranceSamples = int64_t(sampleRate) * 40;

    bool processPiece(const int16_t *samples, size_t count);
    /// Appends the words of the decoder's current segmentation to `out`.
    void collect(std::vector<SpeechTranscriptionSegment> &out);
    bool endUtterance();

    ps_decoder_s *decoder_ = nullptr;
    cmd_ln_s *config_ = nullptr;
    double frameRate_ = 100;
    bool utteranceHasSpeech_ = false;
    bool utteranceOpen_ = false;
    int64_t samplesProcessed_ = 0;
    int64_t utteranceSamples_ = 0;
    double utteranceEnergy_ = 0;
    std::vector<SpeechTranscriptionSegment> words_;
};

} // namespace platform::speech
