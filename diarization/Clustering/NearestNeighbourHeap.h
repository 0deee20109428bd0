#pragma once

#include <cstddef>
#include <vector>

namespace voxtrel {

/// Min-heap of (cluster index, distance to its nearest neighbour) with a position table, so that
/// the agglomerative clustering can change one cluster's key in O(log n).
class NearestNeighbourHeap {
public:
    struct Entry {
        int index;
        float key;
    };

    /// Entries for the clusters 0..keys.size()-1 with the given keys.
    explicit NearestNeighbourHeap(const std::vector<float> &keys);

    bool empty() const { return entries_.empty(); }
    const Entry &top() const { return entries_.front(); }
    void removeTop();
    /// Sets the key of a cluster still in the heap.
    void updateKey(int index, float key);

private:
    void siftDown(int position);
    void siftUp(int position);
    void swapEntries(int a, int b);

    std::vector<Entry> entries_;
    std::vector<int> positions_;
};

} // namespace voxtrel
