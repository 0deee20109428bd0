/*
 * Keeps a binary min-heap in an array and, in positions_, the slot where each cluster index
 * currently sits. Every move goes through swapEntries so the two stay in step. That is what lets
 * updateKey find an entry directly and sift it either way.
 */
#include "diarization/Clustering/NearestNeighbourHeap.h"

#include <cstddef>
#include <utility>

namespace voxtrel {

NearestNeighbourHeap::NearestNeighbourHeap(const std::vector<float> &keys) {
    const int count = static_cast<int>(keys.size());
    entries_.reserve(keys.size());
    positions_.resize(keys.size());
    for (int i = 0; i < count; ++i) {
        entries_.push_back({i, keys[static_cast<std::size_t>(i)]});
        positions_[static_cast<std::size_t>(i)] = i;
    }
    // Bottom-up heapify from the last parent down to the root.
    for (int p = count / 2 - 1; p >= 0; --p) siftDown(p);
}

void NearestNeighbourHeap::swapEntries(int a, int b) {
    std::swap(entries_[static_cast<std::size_t>(a)], entries_[static_cast<std::size_t>(b)]);
    positions_[static_cast<std::size_t>(entries_[static_cast<std::size_t>(a)].index)] = a;
    positions_[static_cast<std::size_t>(entries_[static_cast<std::size_t>(b)].index)] = b;
}

void NearestNeighbourHeap::siftDown(int position) {
    const int count = static_cast<int>(entries_.size());
    for (;;) {
        const int left = 2 * position + 1;
        const int right = left + 1;
        int smallest = position;
        if (left < count) {
            int child = left;
            // All comparisons use <, so a NaN key never counts as smaller and is not moved ahead
            // of others.
            if (right < count && entries_[static_cast<std::size_t>(right)].key < entries_[static_cast<std::size_t>(left)].key)
                child = right;
            if (entries_[static_cast<std::size_t>(child)].key < entries_[static_cast<std::size_t>(position)].key)
                smallest = child;
        }
        if (smallest == position) return;
        swapEntries(position, smallest);
        position = smallest;
    }
}

void NearestNeighbourHeap::siftUp(int position) {
    while (position > 0) {
        const int parent = (position - 1) / 2;
        // The negated < stops on equal keys and on NaN.
        if (!(entries_[static_cast<std::size_t>(position)].key < entries_[static_cast<std::size_t>(parent)].key)) return;
        swapEntries(position, parent);
        position = parent;
    }
}

void NearestNeighbourHeap::removeTop() {
    if (entries_.empty()) return;
    if (entries_.size() == 1) {
        entries_.clear();
        return;
    }
    // The last entry fills the root and sinks. The removed index's positions_ entry is not
    // touched, so it must not be passed to updateKey afterwards.
    entries_.front() = entries_.back();
    entries_.pop_back();
    positions_[static_cast<std::size_t>(entries_.front().index)] = 0;
    siftDown(0);
}

void NearestNeighbourHeap::updateKey(int index, float key) {
    const int position = positions_[static_cast<std::size_t>(index)];
    const float old = entries_[static_cast<std::size_t>(position)].key;
    entries_[static_cast<std::size_t>(position)].key = key;
    // A smaller key can only move up and any other key only down; an equal key leaves the heap as
    // it is.
    if (key < old)
        siftUp(position);
    else
        siftDown(position);
}

} // namespace voxtrel
