#ifndef UTIL_TASK_OSTRINGSTREAM_H_
#define UTIL_TASK_OSTRINGSTREAM_H_

#include <ostream>
#include <streambuf>
#include <string>

namespace strings {

// An output stream that appends to a string it does not own; the string must
// outlive the stream.
class OStringStream : public std::ostream {
 public:
  explicit OStringStream(std::string* target) : std::ostream(nullptr), buffer_(target) {
    rdbuf(&buffer_);
  }

  std::string* str() { return buffer_.target(); }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::string* target) : target_(target) {}
    std::string* target() { return target_; }

   protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      target_->append(s, static_cast<size_t>(n));
      return n;
    }
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        target_->push_back(traits_type::to_char_type(c));
      }
      return traits_type::not_eof(c);
    }

   private:
    std::string* target_;
  };

  Buffer buffer_;
};

}  // namespace strings

#endif  // UTIL_TASK_OSTRINGSTREAM_H_
