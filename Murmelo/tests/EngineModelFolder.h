#pragma once

#include "ScriptedDecoderModel.h"

#include "testing/ProjectPaths.h"
#include "testing/models/ModelArchiveBuilder.h"

#include <filesystem>
#include <string>

namespace murmelo::testing {

/// A model folder as the model repository lays it out: "MelSpectrogram", "AudioEncoder" and
/// "TextDecoder" compiled models with the real feature names and shapes, and (unless left out) the
/// real multilingual tokenizer files beside them. The mel stage gives zeros plus the first sample,
/// the encoder gives zeros of `encoderWidth` channels, the decoder follows `decoder`'s script; an
/// encoder width of 768 with the multilingual vocabulary makes the engine detect "small".
struct EngineModelFolder {
    ScriptedDecoderModel decoder;
    int64_t encoderWidth = 768;
    bool withTokenizer = true;
    bool packages = false; // write ".mlpackage" folders instead of compiled ".mlmodelc" ones

    std::filesystem::path write(const std::filesystem::path &folder) const {
        std::filesystem::create_directories(folder);
        const auto w = std::to_string(encoderWidth);
        auto mel = testsupport::ModelArchiveBuilder(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"melspectrogram_features": torch.zeros([1, 80, 1, 3000]) + inputs["audio"][0]}
)")
                       .input("audio", "float16", {480000})
                       .output("melspectrogram_features", "float16", {1, 80, 1, 3000});
        auto encoder = testsupport::ModelArchiveBuilder(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"encoder_output_embeds": torch.zeros([1, )" + w + R"(, 1, 1500]) + inputs["melspectrogram_features"][0, 0, 0, 0]}
)")
                           .input("melspectrogram_features", "float16", {1, 80, 1, 3000})
                           .output("encoder_output_embeds", "float16", {1, encoderWidth, 1, 1500});
        auto script = decoder;
        script.encoderWidth = encoderWidth;
        if (packages) {
            mel.writePackage(folder, "MelSpectrogram");
            encoder.writePackage(folder, "AudioEncoder");
            const auto compiled = script.write(folder / ".decoder");
            std::filesystem::create_directories(folder / "TextDecoder.mlpackage/Data/com.apple.CoreML");
            std::filesystem::rename(compiled / "model.pt", folder / "TextDecoder.mlpackage/Data/com.apple.CoreML/model.mlmodel");
            std::filesystem::remove_all(folder / ".decoder");
        } else {
            mel.writeCompiledModel(folder, "MelSpectrogram");
            encoder.writeCompiledModel(folder, "AudioEncoder");
            script.write(folder);
        }
        if (withTokenizer) {
            const auto source = testsupport::sharedFixtures() / "tokenizers" / "whisper-small";
            for (const auto &name : {"tokenizer.json", "tokenizer_config.json"}) {
                std::filesystem::copy_file(source / name, folder / name, std::filesystem::copy_options::overwrite_existing);
            }
        }
        return folder;
    }
};

} // namespace murmelo::testing
