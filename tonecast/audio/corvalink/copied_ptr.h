// An owning pointer whose copies own copies of the pointee, so that a class
// holding its parts this way copies as a whole with the implicit copy
// constructor. The pointee is copied as T itself: only for types that are
// not subclassed (a subclass would be cut down to T).
#ifndef AUDIO_CORVALINK_COPIED_PTR_H_
#define AUDIO_CORVALINK_COPIED_PTR_H_

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace audio_corvalink {

template <typename T>
class CopiedPtr {
 public:
  CopiedPtr() = default;
  CopiedPtr(std::unique_ptr<T> owned) : owned_(std::move(owned)) {}  // NOLINT: takes ownership.
  CopiedPtr(const CopiedPtr& other)
      : owned_(other.owned_ == nullptr ? nullptr : std::make_unique<T>(*other.owned_)) {}
  CopiedPtr(CopiedPtr&&) noexcept = default;
  // Assigns into the pointee it has when it can, keeping its storage.
  CopiedPtr& operator=(const CopiedPtr& other) {
    if (this == &other) return *this;
    if constexpr (std::is_copy_assignable_v<T>) {
      if (owned_ != nullptr && other.owned_ != nullptr) {
        *owned_ = *other.owned_;
        return *this;
      }
    }
    *this = CopiedPtr(other);
    return *this;
  }
  CopiedPtr& operator=(CopiedPtr&&) noexcept = default;

  void reset() { owned_.reset(); }
  T* get() const { return owned_.get(); }
  T* operator->() const { return owned_.get(); }
  T& operator*() const { return *owned_; }
  bool operator==(std::nullptr_t) const { return owned_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return owned_ != nullptr; }

 private:
  std::unique_ptr<T> owned_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_COPIED_PTR_H_
