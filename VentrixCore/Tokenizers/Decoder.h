#pragma once

#include "VentrixCore/Tokenizers/RegularExpression.h"
#include "VentrixCore/Tokenizers/TransparentStringHash.h"
#include "VentrixCore/Tokenizers/StringReplacePattern.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace ventrix {

class Config;

/// Turns the token strings of a decoded id sequence back into text pieces. Immutable once built.
class Decoder {
public:
    using Tokens = std::vector<std::string>;
    virtual ~Decoder() = default;
    virtual Tokens decode(const Tokens &tokens) const = 0;
    Tokens operator()(const Tokens &tokens) const { return decode(tokens); }
};

/// Builds the decoder a "decoder" member describes: none without a configuration or a string
/// "type"; throws TokenizerError ("Unsupported Decoder type: …") for an unknown type. The added
/// tokens go to a byte-level decoder only.
std::shared_ptr<const Decoder> makeDecoder(const std::optional<Config> &config,
                                           const std::optional<std::set<std::string>> &addedTokens = std::nullopt);

class DecoderSequence : public Decoder {
public:
    explicit DecoderSequence(const Config &config);
    Tokens decode(const Tokens &tokens) const override;

private:
    std::vector<std::shared_ptr<const Decoder>> decoders_;
};

class WordPieceDecoder : public Decoder {
public:
    explicit WordPieceDecoder(const Config &config);
    Tokens decode(const Tokens &tokens) const override;

private:
    std::string cleanedUp(const std::string &text) const;
    std::string prefix_;
    bool cleanup_;
    std::shared_ptr<const RegularExpression> re_;
};

/// Turns runs of byte-level characters back into UTF-8 text; added tokens pass unchanged.
class ByteLevelDecoder : public Decoder {
public:
    explicit ByteLevelDecoder(const Config &config, std::set<std::string> addedTokens = {});
    Tokens decode(const Tokens &tokens) const override;

    /// The bytes the characters of `text` stand for, read as UTF-8 (bad sequences become U+FFFD).
    static std::string bytesToText(std::string_view text);

private:
    std::unordered_set<std::string, TransparentStringHash, std::equal_to<>> addedTokens_;
};

class ReplaceDecoder : public Decoder {
public:
    explicit ReplaceDecoder(const Config &config);
    Tokens decode(const Tokens &tokens) const override;

private:
    std::optional<StringReplacePattern> pattern_;
};

/// Collects runs of "<0xHH>" byte tokens into UTF-8 text.
class ByteFallbackDecoder : public Decoder {
public:
    explicit ByteFallbackDecoder(const Config &) {}
    Tokens decode(const Tokens &tokens) const override;

    /// The byte value of a "<0xHH>" token, or -1.
    static int byteValue(std::string_view token);
};

class FuseDecoder : public Decoder {
public:
    explicit FuseDecoder(const Config &) {}
    Tokens decode(const Tokens &tokens) const override;
};

class StripDecoder : public Decoder {
public:
    explicit StripDecoder(const Config &config);
    Tokens decode(const Tokens &tokens) const override;

private:
    std::string content_;
    long long start_;
    long long stop_;
};

class MetaspaceDecoder : public Decoder {
public:
    explicit MetaspaceDecoder(const Config &config);
    Tokens decode(const Tokens &tokens) const override;

private:
    bool addPrefixSpace_;
    std::string replacement_;
};

/// Text made valid UTF-8: every ill-formed sequence becomes U+FFFD.
std::string repairedUTF8(std::string_view bytes);

} // namespace ventrix
