#pragma once

#include "VentrixCore/Tokenizers/Trie.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// Finds the added tokens of a tokenizer in a text, in one pass with a prefix tree of their texts.
///
/// It finds what the alternation of the tokens as escaped literals finds, in the order given
/// ("\s*(A)|(B)\s*|..." for A with "lstrip" and B with "rstrip"): the leftmost position where any
/// token matches, and there the first token in the order that matches; a token with "lstrip"
/// also matches at the first of the blanks before it, and one with "rstrip" takes the blanks after
/// it into its match. Only positions where a token's first byte (or, with "lstrip", white space)
/// stands are looked at, so text without such characters costs one table look-up per byte.
class AddedTokenMatcher {
public:
    struct Token {
        std::string content;
        bool lstrip = false;
        bool rstrip = false;
    };
    struct Match {
        std::size_t begin = 0; ///< start of the whole match, white space before the token included
        std::size_t end = 0;   ///< end of the whole match, white space after the token included
        std::size_t tokenBegin = 0;
        std::size_t tokenEnd = 0;
    };

    /// `tokens` in the order of preference. A token with an empty text never matches.
    explicit AddedTokenMatcher(std::vector<Token> tokens);

    bool empty() const { return tokens_.empty(); }

    /// The first match at or after `from`; false when there is none.
    bool find(std::string_view text, std::size_t from, Match &match) const;

    /// The text cut at the added tokens: the text between matches when not empty and, for each
    /// match, the token alone (without the white space its match took). The whole text when
    /// nothing matches.
    std::vector<std::string> split(std::string_view text) const;

private:
    static constexpr int none = -1;
    enum class Which { any, lstripOnly, plainOnly };

    /// The preferred token (lowest index) among those of `which` whose text starts at `position`,
    /// or `better` when that one comes earlier; none when there is neither.
    int preferredAt(std::string_view text, std::size_t position, Which which, int better) const;
    /// Matches starting inside the run of white space [position, runEnd).
    bool findInWhiteSpace(std::string_view text, std::size_t position, std::size_t runEnd, Match &match) const;
    /// Fills `match` for token `index` whose text starts at `tokenBegin`, the match at `begin`.
    void complete(std::string_view text, std::size_t begin, std::size_t tokenBegin, int index, Match &match) const;

    std::vector<Token> tokens_;
    Trie trie_;                            ///< token texts; the value is the text's group
    std::vector<std::vector<int>> groups_; ///< per distinct text, its tokens in order of preference
    std::array<bool, 256> worthALook_{};   ///< first bytes of tokens and, when needed, of white space
    bool anyLstrip_ = false;
    bool textStartsWithSpace_ = false; ///< some token's text itself begins with white space
};

} // namespace ventrix
