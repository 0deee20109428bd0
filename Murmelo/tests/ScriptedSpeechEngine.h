#pragma once

#include "EngineModelFolder.h"
#include "FakeTokenizer.h"

#include "Murmelo/Engine/Murmelo.h"
#include "testing/MediaTools.h"

#include <filesystem>
#include <memory>

namespace murmelo::testing {

/// An engine over real model archives whose decoder hears " Hello world" from 0 s to 1 s in every
/// window and then ends the window, so that a file's results tell where each window started.
inline std::shared_ptr<Murmelo> makeScriptedSpeechEngine(const std::filesystem::path &folder, const AudioInputOptions &input) {
    EngineModelFolder models;
    models.decoder.script = {0, 0, 0, 2425 /* " Hello" */, 1002 /* " world" */, timeToken(1.0), 50257 /* end of text */};
    MurmeloConfig config;
    config.modelFolder = models.write(folder / "model").string();
    config.verbose = false;
    config.download = false;
    config.setAudioInputConfig(input);
    return Murmelo::create(config);
}

/// Spoken words followed by `silenceSeconds` of silence, as a WAV file at the speech tool's own rate.
inline std::filesystem::path spokenFile(const std::filesystem::path &folder, const std::string &name, double silenceSeconds) {
    const auto spoken = folder / (name + "-speech.wav");
    testsupport::MediaTools::speak("hello world", spoken);
    const auto path = folder / (name + ".wav");
    testsupport::MediaTools::sox({spoken.string(), path.string(), "pad", "0", std::to_string(silenceSeconds)});
    return path;
}

} // namespace murmelo::testing
