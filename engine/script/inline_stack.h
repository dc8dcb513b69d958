#pragma once
// A growable array whose first cells live inside the owner: the evaluation stack of the script
// machine. Command options are short expressions that need a handful of cells, so the common
// evaluation never touches the heap; deeper stacks move to heap storage that doubles as needed.
//
// The depth is bounded (kMaxDepth): a script that pushes in an endless loop gets a clean error
// instead of taking all memory.
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace tolvex {

template <class T, std::uint32_t N>
class InlineStack {
 public:
  static constexpr std::uint32_t kInlineCells = N;
  static constexpr std::uint32_t kMaxDepth = 1u << 18;  // 8 MiB of cells

  InlineStack() = default;
  InlineStack(const InlineStack&) = delete;
  InlineStack& operator=(const InlineStack&) = delete;
  ~InlineStack() {
    clear();
    if (data_ != inlineData()) ::operator delete(static_cast<void*>(data_));
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void push_back(T&& v) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    ::new (static_cast<void*>(data_ + size_)) T(std::move(v));
    ++size_;
  }
  void push_back(const T& v) {
    if (size_ == capacity_) [[unlikely]] {
      pushGrowing(v);
      return;
    }
    ::new (static_cast<void*>(data_ + size_)) T(v);
    ++size_;
  }
  T& emplace_back() {
    if (size_ == capacity_) [[unlikely]]
      grow();
    T* p = ::new (static_cast<void*>(data_ + size_)) T();
    ++size_;
    return *p;
  }
  void pop_back() {
    --size_;
    data_[size_].~T();
  }
  void clear() {
    while (size_ > 0) pop_back();
  }

  // Takes n as the size after the caller constructed or destroyed the cells at the end itself
  // (the instruction loop keeps the top in a register).
  void adoptSize(std::size_t n) { size_ = static_cast<std::uint32_t>(n); }

  // Makes room for n more cells at once (std::length_error beyond the depth limit).
  void reserveMore(std::size_t n) {
    while (capacity_ - size_ < n) grow();
  }

 private:
  T* inlineData() { return reinterpret_cast<T*>(inline_); }

  [[gnu::noinline]] void pushGrowing(const T& v) {
    T copy(v);  // v may be one of our cells, which growing moves
    grow();
    ::new (static_cast<void*>(data_ + size_)) T(std::move(copy));
    ++size_;
  }

  [[gnu::noinline]] void grow() {
    if (capacity_ >= kMaxDepth) throw std::length_error("Stack overflow.");
    const std::uint32_t next = capacity_ * 2;
    T* fresh = static_cast<T*>(::operator new(sizeof(T) * next));
    for (std::uint32_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    if (data_ != inlineData()) ::operator delete(static_cast<void*>(data_));
    data_ = fresh;
    capacity_ = next;
  }

  alignas(T) unsigned char inline_[sizeof(T) * N];
  T* data_ = inlineData();
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = N;
};

}  // namespace tolvex
