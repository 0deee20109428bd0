/*
 * Builds the Unigram lattice and finds its best path. The constructor adds begin and end nodes at
 * character offsets 0 and n, and insert adds candidate pieces indexed by where they start and end.
 * viterbi walks the offsets left to right, linking each node to its best-scoring predecessor. Each
 * call to tokens or tokenIds reruns viterbi, which overwrites the nodes' prev and backtraceScore.
 */
#include "VentrixCore/Tokenizers/TokenLattice.h"

#include <algorithm>

namespace ventrix {

TokenLattice::TokenLattice(std::string_view sentence, std::vector<std::size_t> characterOffsets, int bosTokenId,
                           int eosTokenId)
    : sentence_(sentence), characterOffsets_(std::move(characterOffsets)) {
    const int n = count();
    beginNodes_.resize(static_cast<std::size_t>(n) + 1);
    endNodes_.resize(static_cast<std::size_t>(n) + 1);
    // Node 0 is the begin node, registered as ending at offset 0; node 1 is the end node,
    // registered as beginning at n.
    nodes_.push_back(Node{bosTokenId, 0, 0, 0.0});
    nodes_.push_back(Node{eosTokenId, n, 0, 0.0});
    beginNodes_[n].push_back(1);
    endNodes_[0].push_back(0);
}

void TokenLattice::insert(int startOffset, int length, double score, int tokenId) {
    int index = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{tokenId, startOffset, length, score});
    // startOffset + length must not exceed count(); neither index is checked here.
    beginNodes_[startOffset].push_back(index);
    endNodes_[startOffset + length].push_back(index);
}

// Example with pieces a(0,1,−1), b(1,1,−2) and ab(0,2,−2.5): b gets −3 via a, and the end node
// picks ab (−2.5) over b (−3), so the path is [ab].
std::vector<int> TokenLattice::viterbi() {
    const int n = count();
    for (int offset = 0; offset <= n; ++offset) {
        // An offset with no node starting there makes the whole result empty.
        if (beginNodes_[offset].empty()) return {};
        for (int r : beginNodes_[offset]) {
            Node &right = nodes_[r];
            right.prev = -1;
            double bestScore = 0;
            int best = -1;
            // Ties keep the node inserted first.
            for (int l : endNodes_[offset]) {
                double score = nodes_[l].backtraceScore + right.score;
                if (best < 0 || score > bestScore) {
                    best = l;
                    bestScore = score;
                }
            }
            right.prev = best;
            right.backtraceScore = best < 0 ? 0.0 : bestScore;
        }
    }
    // The end node is first in beginNodes_[n], because the constructor pushed it before any
    // insert.
    const Node &end = nodes_[beginNodes_[n].front()];
    std::vector<int> path;
    // Walking back stops at the begin node, whose prev is −1, so that node is left out.
    for (int current = end.prev; current >= 0 && nodes_[current].prev >= 0; current = nodes_[current].prev)
        path.push_back(current);
    std::reverse(path.begin(), path.end());
    return path;
}

std::string_view TokenLattice::piece(const Node &node) const {
    std::size_t begin = characterOffsets_[node.startOffset];
    std::size_t end = characterOffsets_[node.startOffset + node.length];
    return sentence_.substr(begin, end - begin);
}

std::vector<std::string> TokenLattice::tokens() {
    std::vector<std::string> result;
    for (int index : viterbi()) result.emplace_back(piece(nodes_[index]));
    return result;
}

std::vector<int> TokenLattice::tokenIds() {
    std::vector<int> result;
    for (int index : viterbi()) result.push_back(nodes_[index].tokenId);
    return result;
}

} // namespace ventrix
