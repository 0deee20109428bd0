/*
 * Produces a compiled decoder archive whose forward function ignores the caches and the encoder
 * output and answers only from `cache_length` and `input_ids`. The public fields fix the archive's
 * tensor shapes and per-step tables. `write` pads the tables to `sequenceLength`, stores them as
 * buffers, builds the scripted source with the sizes spliced in as literals, and declares the
 * inputs and outputs the decoder expects. A test sets fields first and calls `write` once per
 * folder.
 */
#pragma once

#include "testing/models/ModelArchiveBuilder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace murmelo::testing {

/// A "TextDecoder" model archive whose outputs are known: at step i (its cache_length) the logits
/// are `background` everywhere and `strength[i]` at token `script[i]`; the key update of every
/// channel is the fed input id and the value update the step index; the alignment weights are one
/// at frame `frames[i]` and zero elsewhere.
struct ScriptedDecoderModel {
    // The token given the strong logit at each step; steps past its end target token 0.
    std::vector<int64_t> script;
    std::vector<float> strength;  // per step; 10 when missing
    std::vector<int64_t> frames;  // per step; 0 when missing
    // Logit value of every vocabulary entry except the step's target.
    float background = -3.0f;
    int64_t vocabulary = 51865;
    int64_t embedDim = 4;
    // Number of cache positions, and also the number of steps the tables cover.
    int64_t sequenceLength = 224;
    // Width of each alignment row; every entry of `frames` must be below it.
    int64_t encoderFrames = 1500;
    int64_t encoderWidth = 2;
    // When false, the archive has no alignment output.
    bool withAlignment = true;

    std::filesystem::path write(const std::filesystem::path &folder, const std::string &name = "TextDecoder") const {
        // The tables get one entry per cache position, so any `cache_length` the decoder can feed
        // has a value. Longer script, strength or frames vectors are cut at this length.
        const int64_t steps = sequenceLength;
        std::vector<float> scriptValues(size_t(steps), 0.0f), strengthValues(size_t(steps), 10.0f),
            frameValues(size_t(steps), 0.0f);
        // Buffers hold floats, so token ids and frames are stored as float and turned back into
        // ints by the forward function.
        for (size_t i = 0; i < script.size() && i < size_t(steps); ++i) scriptValues[i] = float(script[i]);
        for (size_t i = 0; i < strength.size() && i < size_t(steps); ++i) strengthValues[i] = strength[i];
        for (size_t i = 0; i < frames.size() && i < size_t(steps); ++i) frameValues[i] = float(frames[i]);
        const std::string v = std::to_string(vocabulary), e = std::to_string(embedDim), w = std::to_string(encoderFrames);
        // Keys are the fed id in every channel and values the step index, so a test can read back
        // from the caches which token was fed at each position.
        std::string source = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    step = int(inputs["cache_length"][0].item())
    token = float(inputs["input_ids"][0].item())
    logits = torch.full([1, 1, )" + v + R"(], self.background[0].item())
    target = int(self.script[step].item())
    logits[0, 0, target] = self.strength[step]
    keys = torch.zeros([1, )" + e + R"(, 1, 1]) + token
    values = torch.zeros([1, )" + e + R"(, 1, 1]) + float(step)
    align = torch.zeros([1, )" + w + R"(])
    align[0, int(self.frames[step].item())] = 1.0
    return {"logits": logits, "key_cache_updates": keys, "value_cache_updates": values)";
        // The returned dictionary is closed here, with or without the alignment entry.
        source += withAlignment ? ", \"alignment_heads_weights\": align}\n" : "}\n";
        testsupport::ModelArchiveBuilder builder(source);
        // Declared shapes follow the fields; for example, with the defaults the key cache is [1,
        // 4, 1, 224] and the encoder output is [1, 2, 1, 1500].
        builder.buffer("script", {steps}, scriptValues)
            .buffer("strength", {steps}, strengthValues)
            .buffer("frames", {steps}, frameValues)
            .buffer("background", {1}, {background})
            .input("input_ids", "int32", {1})
            .input("cache_length", "int32", {1})
            .input("key_cache", "float16", {1, embedDim, 1, sequenceLength})
            .input("value_cache", "float16", {1, embedDim, 1, sequenceLength})
            .input("kv_cache_update_mask", "int32", {1, sequenceLength})
            .input("encoder_output_embeds", "float16", {1, encoderWidth, 1, encoderFrames})
            .input("decoder_key_padding_mask", "float16", {1, sequenceLength})
            .output("logits", "float16", {1, 1, vocabulary})
            .output("key_cache_updates", "float16", {1, embedDim, 1, 1})
            .output("value_cache_updates", "float16", {1, embedDim, 1, 1});
        // The alignment output is declared only when the source returns it.
        if (withAlignment) builder.output("alignment_heads_weights", "float16", {1, encoderFrames});
        return builder.writeCompiledModel(folder, name);
    }
};

} // namespace murmelo::testing
