// The elements of an array: a vector of values with std::vector's interface, over memory that
// grows through realloc. A value moves by its bytes (a moved-from value is null and owns
// nothing), so growing never runs a constructor, and for large lists malloc can move the pages
// instead of copying them into fresh ones. Short lists take their memory from the payload
// lists. Included by value.hpp once Value is complete.
#pragma once

#include "interpreter/value.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

namespace marrow {

// Memory for element lists, counted against the memory budget like operator new's: blocks of
// a few hundred bytes from the payload lists, larger ones from malloc. grow_items_memory keeps
// the first `kept` bytes and gives the old block back; each throws std::bad_alloc where
// operator new would.
void* take_items_memory(std::size_t bytes);
void* grow_items_memory(void* memory, std::size_t old_bytes, std::size_t new_bytes,
                        std::size_t kept);
void give_items_memory(void* memory, std::size_t bytes) noexcept;

class ArrayItems {
  public:
    using value_type = Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Value&;
    using const_reference = const Value&;
    using pointer = Value*;
    using const_pointer = const Value*;
    using iterator = Value*;
    using const_iterator = const Value*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ArrayItems() noexcept = default;
    explicit ArrayItems(size_type count) { resize(count); }
    ArrayItems(size_type count, const Value& value) { resize(count, value); }
    template <std::input_iterator It> ArrayItems(It first, It last) { append(first, last); }
    ArrayItems(std::initializer_list<Value> values) { append(values.begin(), values.end()); }
    ArrayItems(const ArrayItems& other) { append(other.begin(), other.end()); }
    ArrayItems(ArrayItems&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ArrayItems& operator=(const ArrayItems& other) {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    ArrayItems& operator=(ArrayItems&& other) noexcept {
        ArrayItems gone(std::move(other));
        swap(gone);
        return *this;
    }
    ArrayItems& operator=(std::initializer_list<Value> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~ArrayItems() {
        destroy(0, size_);
        if (data_ != nullptr)
            give_items_memory(data_, capacity_ * sizeof(Value));
    }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }
    static constexpr size_type max_size() noexcept { return PTRDIFF_MAX / sizeof(Value); }
    Value* data() noexcept { return data_; }
    const Value* data() const noexcept { return data_; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    Value& operator[](size_type i) noexcept { return data_[i]; }
    const Value& operator[](size_type i) const noexcept { return data_[i]; }
    Value& front() noexcept { return data_[0]; }
    const Value& front() const noexcept { return data_[0]; }
    Value& back() noexcept { return data_[size_ - 1]; }
    const Value& back() const noexcept { return data_[size_ - 1]; }

    void reserve(size_type count) {
        if (count > capacity_)
            regrow(count);
    }
    void shrink_to_fit() {
        if (capacity_ > size_)
            regrow(size_);
    }
    void clear() noexcept {
        destroy(0, size_);
        size_ = 0;
    }
    void resize(size_type count) { resize(count, Value()); }
    void resize(size_type count, const Value& value) {
        if (count <= size_) {
            destroy(count, size_);
            size_ = count;
            return;
        }
        const Value fill(value); // value may be one of the elements
        reserve(count);
        for (; size_ < count; ++size_)
            new (data_ + size_) Value(fill);
    }

    void push_back(const Value& value) { emplace_back(value); }
    void push_back(Value&& value) { emplace_back(std::move(value)); }
    template <class... Args> Value& emplace_back(Args&&... args) {
        if (size_ == capacity_) [[unlikely]]
            return grow_and_place(Value(std::forward<Args>(args)...));
        Value* made = new (data_ + size_) Value(std::forward<Args>(args)...);
        ++size_;
        return *made;
    }
    void pop_back() noexcept { data_[--size_].~Value(); }

    iterator insert(const_iterator at, const Value& value) { return insert(at, Value(value)); }
    iterator insert(const_iterator at, Value&& value) {
        Value placed(std::move(value)); // value may be one of the elements
        const size_type i = index_of(at);
        open(i, 1);
        new (data_ + i) Value(std::move(placed));
        return data_ + i;
    }
    iterator insert(const_iterator at, size_type count, const Value& value) {
        const Value fill(value);
        const size_type i = index_of(at);
        open(i, count);
        for (size_type k = 0; k < count; ++k)
            new (data_ + i + k) Value(fill);
        return data_ + i;
    }
    template <std::input_iterator It> iterator insert(const_iterator at, It first, It last) {
        const size_type i = index_of(at);
        ArrayItems added(first, last); // the range may be elements of this list
        open(i, added.size_);
        relocate(data_ + i, added.data_, added.size_);
        added.size_ = 0; // its values now live here
        return data_ + i;
    }
    iterator insert(const_iterator at, std::initializer_list<Value> values) {
        return insert(at, values.begin(), values.end());
    }

    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const size_type from = index_of(first);
        const size_type to = index_of(last);
        if (from == to)
            return data_ + from;
        destroy(from, to);
        relocate(data_ + from, data_ + to, size_ - to);
        size_ -= to - from;
        return data_ + from;
    }

    template <std::input_iterator It> void assign(It first, It last) {
        ArrayItems made(first, last); // the range may be elements of this list
        swap(made);
    }
    void assign(size_type count, const Value& value) {
        ArrayItems made(count, value);
        swap(made);
    }

    void swap(ArrayItems& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    friend void swap(ArrayItems& a, ArrayItems& b) noexcept { a.swap(b); }

  private:
    size_type index_of(const_iterator at) const noexcept {
        return static_cast<size_type>(at - data_);
    }
    // Moves count values by their bytes; the places may overlap.
    static void relocate(Value* to, const Value* from, size_type count) noexcept {
        if (count != 0)
            std::memmove(static_cast<void*>(to), from, count * sizeof(Value));
    }
    void destroy(size_type from, size_type to) noexcept {
        for (size_type i = from; i < to; ++i)
            data_[i].~Value();
    }
    // The capacity for `count` elements when it runs out: at least double, as std::vector.
    size_type grown_capacity(size_type count) const {
        if (count > max_size())
            throw std::bad_alloc();
        return std::max(count, capacity_ > max_size() / 2 ? max_size() : 2 * capacity_);
    }
    // Capacity becomes exactly `count` (at least size_), the values moved by their bytes.
    void regrow(size_type count) {
        if (count > max_size())
            throw std::bad_alloc();
        if (count == 0) {
            give_items_memory(data_, capacity_ * sizeof(Value));
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        void* memory = data_ == nullptr
                           ? take_items_memory(count * sizeof(Value))
                           : grow_items_memory(data_, capacity_ * sizeof(Value),
                                               count * sizeof(Value), size_ * sizeof(Value));
        data_ = static_cast<Value*>(memory);
        capacity_ = count;
    }
    [[gnu::noinline]] Value& grow_and_place(Value&& value) {
        regrow(grown_capacity(size_ + 1));
        Value* made = new (data_ + size_) Value(std::move(value));
        ++size_;
        return *made;
    }
    // Room for `count` new elements at i, the ones from i on moved up by their bytes.
    void open(size_type i, size_type count) {
        if (count > max_size() - size_)
            throw std::bad_alloc();
        if (size_ + count > capacity_)
            regrow(grown_capacity(size_ + count));
        relocate(data_ + i + count, data_ + i, size_ - i);
        size_ += count;
    }
    template <std::input_iterator It> void append(It first, It last) {
        if constexpr (std::forward_iterator<It>)
            reserve(size_ + static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first)
            emplace_back(*first);
    }

    Value* data_ = nullptr;
    size_type size_ = 0;
    size_type capacity_ = 0;
};

} // namespace marrow
