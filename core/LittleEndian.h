#pragma once

#include <cstdint>

namespace corbelle {

// Little-endian loads and stores at any address: the save pair keeps every
// number in this byte order, whatever the machine's, and a field need not be
// aligned. Signed values are the two's-complement reading of the same bytes.

[[nodiscard]] constexpr std::uint16_t LoadU16Le(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

[[nodiscard]] constexpr std::uint32_t LoadU32Le(const std::uint8_t* p) noexcept
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

[[nodiscard]] constexpr std::int16_t LoadI16Le(const std::uint8_t* p) noexcept
{
    return static_cast<std::int16_t>(LoadU16Le(p));
}

[[nodiscard]] constexpr std::int32_t LoadI32Le(const std::uint8_t* p) noexcept
{
    return static_cast<std::int32_t>(LoadU32Le(p));
}

// The low `size` bytes of bits, lowest first; `size` is at most 8.
constexpr void StoreLe(std::uint8_t* p, int size, std::uint64_t bits) noexcept
{
    for (int i = 0; i < size; ++i, bits >>= 8) p[i] = static_cast<std::uint8_t>(bits);
}

constexpr void StoreU16Le(std::uint8_t* p, std::uint16_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void StoreU32Le(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Appends v's four bytes, lowest first, to a byte string or vector (char or
// uint8_t elements): how an index file or a test's record is built.
template <typename Bytes>
void AppendU32Le(Bytes& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<typename Bytes::value_type>(v >> shift & 0xFF));
}

template <typename Bytes>
void AppendU16Le(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<typename Bytes::value_type>(v & 0xFF));
    out.push_back(static_cast<typename Bytes::value_type>(v >> 8));
}

}  // namespace corbelle
