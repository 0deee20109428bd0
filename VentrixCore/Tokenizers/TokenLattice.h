#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// The candidate pieces of one text for the Unigram model, and the Viterbi pass that picks the
/// covering with the highest total score. Offsets and lengths count characters (code points) of
/// the text. Scores are summed in double precision, so that paths whose totals tie exactly in the
/// vocabulary's own numbers tie here too and the earlier predecessor wins.
class TokenLattice {
public:
    struct Node {
        int tokenId;
        int startOffset;
        int length;
        double score;
        int prev = -1; ///< index of the best predecessor, -1 for none
        double backtraceScore = 0;
    };

    /// `characterOffsets` are the byte offsets of the text's character boundaries (count + 1).
    TokenLattice(std::string_view sentence, std::vector<std::size_t> characterOffsets, int bosTokenId, int eosTokenId);

    void insert(int startOffset, int length, double score, int tokenId);

    /// The best path as node indexes, in text order (begin and end nodes not included).
    std::vector<int> viterbi();
    /// The texts of the nodes of the best path.
    std::vector<std::string> tokens();
    std::vector<int> tokenIds();

    int count() const { return static_cast<int>(characterOffsets_.size()) - 1; }
    const Node &node(int index) const { return nodes_[index]; }
    std::string_view piece(const Node &node) const;

private:
    std::string_view sentence_;
    std::vector<std::size_t> characterOffsets_;
    std::vector<Node> nodes_;
    std::vector<std::vector<int>> beginNodes_;
    std::vector<std::vector<int>> endNodes_;
};

} // namespace ventrix
