/*
 * Tests that numbers are loaded, stored and appended lowest byte first, at odd addresses too, with
 * whole buffers compared so that a stray write shows.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/LittleEndian.h"

namespace corbelle {
namespace {

TEST(LittleEndianTest, LoadsAndStoresLowestByteFirstAtAnyAddress)
{
    // Offset 1: an odd address, as a field after a one-byte field has.
    std::array<std::uint8_t, 5> bytes{0xEE, 0x00, 0x80, 0xFF, 0xFF};
    // The bytes 00 80 give 0x8000, which is 32768 unsigned and -32768 signed.
    EXPECT_EQ(LoadU16Le(&bytes[1]), 0x8000);
    EXPECT_EQ(LoadI16Le(&bytes[1]), -32768);
    EXPECT_EQ(LoadU32Le(&bytes[1]), 0xFFFF8000u);
    EXPECT_EQ(LoadI32Le(&bytes[1]), -32768);

    StoreU32Le(&bytes[1], 0x12345678u);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{0xEE, 0x78, 0x56, 0x34, 0x12}));
    StoreU16Le(&bytes[1], 0xABCD);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{0xEE, 0xCD, 0xAB, 0x34, 0x12}));
    // -2 is FE followed by FF bytes; with a count of 3 the last two bytes, 34 12, must survive.
    StoreLe(&bytes[0], 3, static_cast<std::uint64_t>(std::int64_t{-2}));  // the low 3 bytes only
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{0xFE, 0xFF, 0xFF, 0x34, 0x12}));
}

TEST(LittleEndianTest, AppendsToStringsAndByteVectorsAlike)
{
    std::string text;
    std::vector<std::uint8_t> vector;
    AppendU32Le(text, 0x80FF0102u);
    AppendU32Le(vector, 0x80FF0102u);
    // Appending continues behind the four bytes already there.
    AppendU16Le(text, 0xFE01);
    EXPECT_EQ(text, std::string("\x02\x01\xFF\x80\x01\xFE", 6));
    EXPECT_EQ(vector, (std::vector<std::uint8_t>{0x02, 0x01, 0xFF, 0x80}));
}

}  // namespace
}  // namespace corbelle
