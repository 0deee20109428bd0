#pragma once

#include "VentrixCore/Tokenizers/StringReplacePattern.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

class Config;

/// Rewrites a piece of input text before it is pre-tokenized. Immutable once built.
class Normalizer {
public:
    virtual ~Normalizer() = default;
    virtual std::string normalize(std::string_view text) const = 0;
    std::string operator()(std::string_view text) const { return normalize(text); }
};

/// Builds the normalizer a "normalizer" member describes: none without a configuration or without
/// a string "type"; throws TokenizerError ("Unsupported Normalizer type: …") for an unknown type.
std::shared_ptr<const Normalizer> makeNormalizer(const std::optional<Config> &config);

class NormalizerSequence : public Normalizer {
public:
    explicit NormalizerSequence(const Config &config);
    std::string normalize(std::string_view text) const override;

private:
    std::vector<std::shared_ptr<const Normalizer>> normalizers_;
};

class PrependNormalizer : public Normalizer {
public:
    explicit PrependNormalizer(const Config &config);
    std::string normalize(std::string_view text) const override;

private:
    std::string prepend_;
};

class ReplaceNormalizer : public Normalizer {
public:
    explicit ReplaceNormalizer(const Config &config);
    std::string normalize(std::string_view text) const override;

private:
    std::optional<StringReplacePattern> pattern_;
};

class LowercaseNormalizer : public Normalizer {
public:
    explicit LowercaseNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

class NFDNormalizer : public Normalizer {
public:
    explicit NFDNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

class NFCNormalizer : public Normalizer {
public:
    explicit NFCNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

class NFKDNormalizer : public Normalizer {
public:
    explicit NFKDNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

class NFKCNormalizer : public Normalizer {
public:
    explicit NFKCNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

/// Text cleaning, blanks around Chinese characters, accent removal and lower-casing, each optional.
class BertNormalizer : public Normalizer {
public:
    explicit BertNormalizer(const Config &config);
    std::string normalize(std::string_view text) const override;

    static bool isChineseCharacter(char32_t scalar);

private:
    bool shouldCleanText_;
    bool shouldHandleChineseChars_;
    bool shouldStripAccents_;
    bool shouldLowercase_;
};

/// The fixed normalisation of sentence-piece models: control characters dropped, odd spaces made
/// blanks, then NFKC (keeping the fullwidth tilde).
class PrecompiledNormalizer : public Normalizer {
public:
    explicit PrecompiledNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

/// Despite its name, gives NFKC exactly as NFKCNormalizer does.
class StripAccentsNormalizer : public Normalizer {
public:
    explicit StripAccentsNormalizer(const Config &) {}
    std::string normalize(std::string_view text) const override;
};

class StripNormalizer : public Normalizer {
public:
    explicit StripNormalizer(const Config &config);
    std::string normalize(std::string_view text) const override;

private:
    bool leftStrip_;
    bool rightStrip_;
};

} // namespace ventrix
