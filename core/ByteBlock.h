#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

namespace corbelle {

// A growable run of bytes with the interface of std::vector<std::uint8_t>,
// held in memory from malloc so that growing it goes through realloc. For a
// large block the allocator then moves the pages instead of copying them, so
// appending to a block of hundreds of megabytes neither copies it nor holds
// two copies at once. Capacity grows by doubling; the room beyond the size is
// never touched, so it costs address space, not memory.
class ByteBlock {
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::uint8_t&;
    using const_reference = const std::uint8_t&;
    using pointer = std::uint8_t*;
    using const_pointer = const std::uint8_t*;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ByteBlock() noexcept = default;
    explicit ByteBlock(size_type n) { resize(n); }
    ByteBlock(size_type n, std::uint8_t value) { assign(n, value); }
    // n zero bytes from calloc: a large block comes from the system already
    // zeroed, so only the pages later written cost memory.
    [[nodiscard]] static ByteBlock Zeroed(size_type n)
    {
        ByteBlock block;
        if (n == 0) return block;
        block.m_data = static_cast<std::uint8_t*>(std::calloc(n, 1));
        if (!block.m_data) throw std::bad_alloc();
        block.m_size = block.m_capacity = n;
        return block;
    }
    template <std::input_iterator It>
    ByteBlock(It first, It last)
    {
        assign(first, last);
    }
    ByteBlock(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    ByteBlock(const ByteBlock& other) { assign(other.begin(), other.end()); }
    ByteBlock(ByteBlock&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    ~ByteBlock() { std::free(m_data); }

    ByteBlock& operator=(const ByteBlock& other)
    {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ByteBlock& operator=(ByteBlock&& other) noexcept
    {
        ByteBlock(std::move(other)).swap(*this);
        return *this;
    }
    ByteBlock& operator=(std::initializer_list<std::uint8_t> bytes)
    {
        assign(bytes.begin(), bytes.end());
        return *this;
    }

    void swap(ByteBlock& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    friend void swap(ByteBlock& a, ByteBlock& b) noexcept { a.swap(b); }

    void assign(size_type n, std::uint8_t value)
    {
        m_size = 0;
        Reserve(n, false);
        if (n) std::memset(m_data, value, n);
        m_size = n;
    }
    template <std::input_iterator It>
    void assign(It first, It last)
    {
        m_size = 0;
        insert(end(), first, last);
    }
    void assign(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }

    pointer data() noexcept { return m_data; }
    const_pointer data() const noexcept { return m_data; }
    size_type size() const noexcept { return m_size; }
    size_type capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }
    static constexpr size_type max_size() noexcept { return PTRDIFF_MAX; }

    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_size; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }
    const_iterator cbegin() const noexcept { return m_data; }
    const_iterator cend() const noexcept { return m_data + m_size; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    reference operator[](size_type i) noexcept { return m_data[i]; }
    const_reference operator[](size_type i) const noexcept { return m_data[i]; }
    reference at(size_type i)
    {
        if (i >= m_size) throw std::out_of_range("ByteBlock::at");
        return m_data[i];
    }
    const_reference at(size_type i) const
    {
        if (i >= m_size) throw std::out_of_range("ByteBlock::at");
        return m_data[i];
    }
    reference front() noexcept { return m_data[0]; }
    const_reference front() const noexcept { return m_data[0]; }
    reference back() noexcept { return m_data[m_size - 1]; }
    const_reference back() const noexcept { return m_data[m_size - 1]; }

    // Exactly n bytes of room, as std::vector::reserve: a reader that knows
    // the final size asks for it once.
    void reserve(size_type n) { Reserve(n, false); }
    void shrink_to_fit()
    {
        if (m_capacity == m_size) return;
        if (m_size == 0) {
            std::free(std::exchange(m_data, nullptr));
            m_capacity = 0;
            return;
        }
        Reallocate(m_size);
    }
    void clear() noexcept { m_size = 0; }

    void resize(size_type n) { resize(n, 0); }
    void resize(size_type n, std::uint8_t value)
    {
        if (n > m_size) {
            // Here as well as in Reserve, so that the compiler sees the
            // bound of the memset (a size that wrapped below zero throws).
            if (n > max_size()) throw std::length_error("ByteBlock");
            Reserve(n, true);
            std::memset(m_data + m_size, value, n - m_size);
        }
        m_size = n;
    }
    // n bytes, the ones past the old size left as the allocator gave them:
    // for a reader that writes every one of them at once, so that no byte is
    // zeroed only to be overwritten. Growing past the capacity goes through
    // realloc exactly as resize does.
    void resize_for_overwrite(size_type n)
    {
        if (n > m_size) Reserve(n, true);
        m_size = n;
    }

    void push_back(std::uint8_t value)
    {
        Reserve(m_size + 1, true);
        m_data[m_size++] = value;
    }
    void pop_back() noexcept { --m_size; }

    iterator insert(const_iterator pos, std::uint8_t value)
    {
        return insert(pos, size_type{1}, value);
    }
    iterator insert(const_iterator pos, size_type n, std::uint8_t value)
    {
        const size_type at = Open(pos, n);
        if (n) std::memset(m_data + at, value, n);
        return m_data + at;
    }
    template <std::input_iterator It>
    iterator insert(const_iterator pos, It first, It last)
    {
        if constexpr (std::forward_iterator<It>) {
            const auto n = static_cast<size_type>(std::distance(first, last));
            if constexpr (std::contiguous_iterator<It> && sizeof(std::iter_value_t<It>) == 1) {
                const auto* from = reinterpret_cast<const std::uint8_t*>(std::to_address(first));
                if (n && m_data && from >= m_data && from < m_data + m_size) {
                    // The source lies in this block, which is about to move.
                    const ByteBlock copy(from, from + n);
                    return insert(pos, copy.begin(), copy.end());
                }
                const size_type at = Open(pos, n);
                if (n) std::memcpy(m_data + at, from, n);
                return m_data + at;
            } else {
                const size_type at = Open(pos, n);
                std::copy(first, last, m_data + at);
                return m_data + at;
            }
        } else {
            const auto at = static_cast<size_type>(pos - m_data);
            size_type i = at;
            for (; first != last; ++first) insert(m_data + i++, static_cast<std::uint8_t>(*first));
            return m_data + at;
        }
    }
    iterator insert(const_iterator pos, std::initializer_list<std::uint8_t> bytes)
    {
        return insert(pos, bytes.begin(), bytes.end());
    }

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const auto at = static_cast<size_type>(first - m_data);
        const auto n = static_cast<size_type>(last - first);
        std::memmove(m_data + at, m_data + at + n, m_size - at - n);
        m_size -= n;
        return m_data + at;
    }

    friend bool operator==(const ByteBlock& a, const ByteBlock& b) noexcept
    {
        return a.m_size == b.m_size &&
               (a.m_size == 0 || std::memcmp(a.m_data, b.m_data, a.m_size) == 0);
    }
    friend std::strong_ordering operator<=>(const ByteBlock& a, const ByteBlock& b) noexcept
    {
        const size_type n = std::min(a.m_size, b.m_size);
        if (n) {
            const int c = std::memcmp(a.m_data, b.m_data, n);
            if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        return a.m_size <=> b.m_size;
    }

private:
    // Room for n bytes; growing, an append doubles the capacity so that a run
    // of appends costs a constant per byte.
    void Reserve(size_type n, bool growing)
    {
        if (n <= m_capacity) return;
        if (n > max_size()) throw std::length_error("ByteBlock");
        size_type wanted = n;
        if (growing) wanted = std::max(n, std::min(max_size(), m_capacity * 2));
        Reallocate(wanted);
    }
    void Reallocate(size_type capacity)
    {
        void* grown = std::realloc(m_data, capacity);
        if (!grown) throw std::bad_alloc();
        m_data = static_cast<std::uint8_t*>(grown);
        m_capacity = capacity;
    }
    // Opens a gap of n bytes at pos; returns its offset.
    size_type Open(const_iterator pos, size_type n)
    {
        const auto at = static_cast<size_type>(pos - m_data);
        if (n == 0) return at;
        if (n > max_size() - m_size) throw std::length_error("ByteBlock");
        Reserve(m_size + n, true);
        if (at < m_size) std::memmove(m_data + at + n, m_data + at, m_size - at);
        m_size += n;
        return at;
    }

    std::uint8_t* m_data = nullptr;
    size_type m_size = 0;
    size_type m_capacity = 0;
};

}  // namespace corbelle
