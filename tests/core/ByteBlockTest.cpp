#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteBlock.h"

namespace corbelle {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes AsVector(const ByteBlock& b)
{
    return Bytes(b.begin(), b.end());
}

// Every change is made to a block and to a std::vector side by side; the two
// must hold the same bytes after each step, including inserts whose source
// lies in the block itself and so moves while the block grows.
TEST(ByteBlockTest, ChangesAsAVectorDoes)
{
    ByteBlock block{1, 2, 3};
    Bytes vector{1, 2, 3};
    auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(AsVector(block), vector);
    };
    block.resize(6);
    vector.resize(6);
    same("resize zero-fills");
    block.resize(8, 0xEE);
    vector.resize(8, 0xEE);
    same("resize with a value");
    block.insert(block.end(), block.begin(), block.begin() + 5);
    const Bytes head(vector.begin(), vector.begin() + 5);
    vector.insert(vector.end(), head.begin(), head.end());
    same("append a slice of itself");
    block.insert(block.begin() + 2, block.begin() + 1, block.begin() + 4);
    const Bytes slice(vector.begin() + 1, vector.begin() + 4);
    vector.insert(vector.begin() + 2, slice.begin(), slice.end());
    same("insert a slice of itself that straddles the gap");
    block.insert(block.begin() + 1, 3, 9);
    vector.insert(vector.begin() + 1, 3, 9);
    same("insert copies of a value");
    block.erase(block.begin() + 2, block.begin() + 7);
    vector.erase(vector.begin() + 2, vector.begin() + 7);
    same("erase a range");
    for (int i = 0; i < 1000; ++i) {
        block.push_back(static_cast<std::uint8_t>(i));
        vector.push_back(static_cast<std::uint8_t>(i));
    }
    same("push_back");
    block.resize(4);
    vector.resize(4);
    block.shrink_to_fit();
    same("cut and shrink");
    EXPECT_EQ(block.capacity(), 4u);
    // Grown past its room for a read to fill: the bytes before stay.
    block.resize_for_overwrite(1 << 20);
    vector.resize(1 << 20);
    for (std::size_t i = 4; i < vector.size(); ++i)
        block[i] = vector[i] = static_cast<std::uint8_t>(i * 7);
    same("resize for overwrite, then written");
    block.resize_for_overwrite(4);
    vector.resize(4);
    same("resize for overwrite to fewer");

    const ByteBlock copy = block;
    EXPECT_EQ(copy, block);
    ByteBlock moved = ByteBlock(copy);
    EXPECT_EQ(moved, block);
    moved[0] ^= 1;
    EXPECT_NE(moved, block);
    EXPECT_EQ(ByteBlock(3, 7), (ByteBlock{7, 7, 7}));
    EXPECT_LT((ByteBlock{1, 2}), (ByteBlock{1, 2, 0}));
    EXPECT_TRUE(ByteBlock().empty());
}

}  // namespace
}  // namespace corbelle
