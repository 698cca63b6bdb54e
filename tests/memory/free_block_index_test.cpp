/*
 * Exercises a tree that orders free arena blocks by the size of their free payload, newest first
 * among equals, and the pool that supplies its nodes. Tests build bare block headers, insert them,
 * and then ask for the best fit or walk the blocks with first and next. A null answer from
 * checkStructure means the tree is consistent. Node leaks show when the pool's free nodes are
 * compared with the nodes of all its regions. A long random run compares the index with a simple
 * list searched from end to end.
 */
#include "memory/free_block_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace sk {
namespace {

// Free blocks that live only as headers in a test array; the index never
// looks past a block's header.
class FreeBlockIndexTest : public ::testing::Test {
protected:
    // The key has to be in place before the block is inserted, since the index sorts by it. The
    // fixture keeps ownership: removing a block from the index does not delete it, TearDown does.
    ArenaBlock* block(uint32_t key) {
        blocks_.push_back(new ArenaBlock{});
        ArenaBlock* b = blocks_.back();
        b->state = kBlockFree;
        b->freePayload = key;
        return b;
    }
    void TearDown() override {
        for (ArenaBlock* b : blocks_)
            delete b;
    }
    std::vector<ArenaBlock*> inOrder() const {
        std::vector<ArenaBlock*> out;
        for (ArenaBlock* b = index_.first(); b != nullptr; b = index_.next(b))
            out.push_back(b);
        return out;
    }

    // Declared before the index, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the pool outlives the index.
    NodePool pool_;
    FreeBlockIndex index_{pool_};
    std::vector<ArenaBlock*> blocks_;
};

TEST_F(FreeBlockIndexTest, EmptyIndexHasNoFit) {
    EXPECT_TRUE(index_.empty());
    EXPECT_EQ(index_.findFit(0), nullptr);
    EXPECT_EQ(index_.first(), nullptr);
    EXPECT_EQ(index_.checkStructure(), nullptr);
}

TEST_F(FreeBlockIndexTest, FindsTheSmallestKeyAtLeastTheRequest) {
    ArenaBlock* b40 = block(40);
    ArenaBlock* b100 = block(100);
    ArenaBlock* b64 = block(64);
    for (ArenaBlock* b : {b40, b100, b64})
        index_.insert(b);
    // An exact key matches itself, and one byte more moves on to the next larger key: 40 finds 40,
    // but 41 finds 64. Above the largest key, 100, there is no fit.
    struct Case {
        uint32_t request;
        ArenaBlock* expected;
    } cases[] = {{0, b40}, {40, b40}, {41, b64}, {64, b64}, {65, b100}, {100, b100}, {101, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(index_.findFit(c.request), c.expected) << "request " << c.request;
    EXPECT_EQ(index_.largestKey(), 100u);
}

TEST_F(FreeBlockIndexTest, EqualKeysGiveTheNewestFirstAcrossSplits) {
    // Enough equal keys to fill several leaves, with smaller and larger
    // neighbours around them.
    index_.insert(block(8));
    index_.insert(block(200));
    std::vector<ArenaBlock*> same;
    for (int i = 0; i < 40; ++i) {
        same.push_back(block(64));
        index_.insert(same.back());
        ASSERT_EQ(index_.findFit(64), same.back()) << "after insert " << i;
        // A request of 9 just misses the key 8, so it must also arrive at the newest of the 64s,
        // even when they spread over several leaves.
        ASSERT_EQ(index_.findFit(9), same.back());
    }
    ASSERT_EQ(index_.checkStructure(), nullptr);
    const std::vector<ArenaBlock*> order = inOrder();
    // The 40 equal blocks lie between the keys 8 and 200. Position 1 therefore holds same[39] and
    // position 40 holds same[0].
    ASSERT_EQ(order.size(), 42u);
    for (size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(order[1 + i], same[same.size() - 1 - i]) << "position " << i;
    // Taking the newest away exposes the one inserted before it.
    for (size_t i = same.size(); i-- > 1;) {
        index_.remove(same[i]);
        ASSERT_EQ(index_.findFit(64), same[i - 1]);
    }
    EXPECT_EQ(index_.checkStructure(), nullptr);
}

TEST_F(FreeBlockIndexTest, AFullLeafSplitsWithTheFirstFourInANewLeafBeforeIt) {
    std::vector<ArenaBlock*> added;
    for (uint32_t key = 1; key <= 8; ++key) {
        added.push_back(block(key * 8));
        index_.insert(added.back());
    }
    // Eight entries still fit into a single leaf, which is then the whole tree.
    EXPECT_EQ(index_.height(), 1u);
    IndexNode* leaf = added[0]->leaf;
    for (ArenaBlock* b : added)
        EXPECT_EQ(b->leaf, leaf);

    // The ninth entry forces the split: keys 8 to 32 move to the new leaf, while 40 to 72 stay in
    // the old one. The leaf pointers of the moved blocks must be updated too.
    added.push_back(block(9 * 8));
    index_.insert(added.back());
    EXPECT_EQ(index_.height(), 2u);
    IndexNode* left = added[0]->leaf;
    EXPECT_NE(left, leaf);
    EXPECT_EQ(left->next, leaf) << "the new leaf goes before the old one";
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(added[i]->leaf, i < 4 ? left : leaf) << "entry " << i;
    EXPECT_EQ(index_.checkStructure(), nullptr);
}

TEST_F(FreeBlockIndexTest, RemovingEveryEntryReturnsEveryNodeToThePool) {
    std::vector<ArenaBlock*> added;
    // The fixed seed gives the same keys in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
        added.push_back(block(random() % 1000));
        index_.insert(added.back());
    }
    ASSERT_EQ(index_.checkStructure(), nullptr);
    EXPECT_GE(index_.height(), 3u);
    EXPECT_LT(pool_.freeNodes(), pool_.regions() * NodePool::kNodesPerRegion);

    // Removal in an order unrelated to insertion empties nodes all over the tree, not just at one
    // end.
    std::shuffle(added.begin(), added.end(), random);
    for (size_t i = 0; i < added.size(); ++i) {
        index_.remove(added[i]);
        if (i % 50 == 0) {
            ASSERT_EQ(index_.checkStructure(), nullptr) << "after " << i << " removals";
        }
    }
    EXPECT_TRUE(index_.empty());
    EXPECT_EQ(index_.height(), 0u);
    // Equal numbers mean that no node is still in use, neither a leaf nor an inner one.
    EXPECT_EQ(pool_.freeNodes(), pool_.regions() * NodePool::kNodesPerRegion);
}

// The index against a plain model: keys ascending, newest first among
// equals.
TEST_F(FreeBlockIndexTest, RandomOperationsMatchASortedModel) {
    struct Entry {
        uint32_t key;
        uint32_t serial;
        ArenaBlock* b;
    };
    std::vector<Entry> model;
    // Finds the smallest key that is large enough and, among equal keys, the highest serial, which
    // is the newest block.
    auto modelFit = [&](uint32_t request) -> ArenaBlock* {
        const Entry* best = nullptr;
        for (const Entry& e : model) {
            if (e.key >= request &&
                (best == nullptr || e.key < best->key || (e.key == best->key && e.serial > best->serial)))
                best = &e;
        }
        return best != nullptr ? best->b : nullptr;
    };
    std::mt19937 random(12345);
    uint32_t serial = 0;
    for (int step = 0; step < 6000; ++step) {
        const uint32_t choice = random() % 10;
        // Of ten choices, five insert, three remove and two search. An empty model forces an
        // insert, which also keeps the modulo by its size below from dividing by zero.
        if (choice < 5 || model.empty()) {
            // Few distinct keys, so ties are common.
            ArenaBlock* b = block((random() % 40) * 4);
            index_.insert(b);
            model.push_back({b->freePayload, serial++, b});
        } else if (choice < 8) {
            const size_t victim = random() % model.size();
            index_.remove(model[victim].b);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(victim));
        } else {
            // Keys end at 39 * 4 = 156 and requests at 169, so some searches must find nothing.
            const uint32_t request = random() % 170;
            ASSERT_EQ(index_.findFit(request), modelFit(request)) << "step " << step;
        }
        ASSERT_EQ(index_.size(), model.size());
        if (step % 500 == 0) {
            ASSERT_EQ(index_.checkStructure(), nullptr) << "step " << step;
        }
    }
    ASSERT_EQ(index_.checkStructure(), nullptr);
    std::vector<Entry> sorted = model;
    // Serials sort downwards among equal keys, to match the newest-first order of the index.
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.serial > b.serial;
    });
    const std::vector<ArenaBlock*> order = inOrder();
    ASSERT_EQ(order.size(), sorted.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], sorted[i].b) << "position " << i;
}

TEST(NodePoolTest, FillsARegionAtATimeAndReusesGivenNodesInOrder) {
    NodePool pool;
    EXPECT_EQ(NodePool::kNodesPerRegion, 42u);
    std::vector<IndexNode*> taken;
    for (uint32_t i = 0; i < NodePool::kNodesPerRegion; ++i)
        taken.push_back(pool.take());
    EXPECT_EQ(pool.regions(), 1u);
    EXPECT_EQ(pool.freeNodes(), 0u);
    for (IndexNode* node : taken) {
        // Offsets are unsigned and start at the first node taken. A node below it would wrap to a
        // huge value and fail the check, so the first one must have the lowest address.
        const auto offset = reinterpret_cast<uintptr_t>(node) - reinterpret_cast<uintptr_t>(taken[0]);
        EXPECT_LE(offset + sizeof(IndexNode), NodePool::kRegionBytes) << "node lies within 4095 bytes";
    }
    // Given nodes queue at the tail: the first given is taken first.
    pool.give(taken[5]);
    pool.give(taken[2]);
    EXPECT_EQ(pool.take(), taken[5]);
    EXPECT_EQ(pool.take(), taken[2]);
    // An empty free list commits a further region.
    IndexNode* fresh = pool.take();
    EXPECT_EQ(pool.regions(), 2u);
    // All 42 nodes of the first region are out again, so this take opens a second region and
    // leaves 41 nodes free.
    EXPECT_EQ(pool.freeNodes(), NodePool::kNodesPerRegion - 1);
    EXPECT_EQ(fresh->count, 0u);
}

}  // namespace
}  // namespace sk
