// An output stream's buffer that is a string, handed over at the end without a copy (the
// module's outputs are as large as the documents; libc++ here cannot move a stringstream's).
#pragma once

#include <algorithm>
#include <cstring>
#include <streambuf>
#include <string>

namespace ruzur::web {

class StringOutput final : public std::streambuf {
  public:
    // What was written; the buffer is empty afterwards.
    std::string take() {
        text_.resize(written());
        std::string out = std::move(text_);
        text_.clear();
        setp(nullptr, nullptr);
        return out;
    }

  protected:
    int_type overflow(int_type c) override {
        room(1);
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *data, std::streamsize n) override {
        room(static_cast<size_t>(n));
        std::memcpy(pptr(), data, static_cast<size_t>(n));
        advance(static_cast<size_t>(n));
        return n;
    }

  private:
    size_t written() const { return static_cast<size_t>(pptr() - pbase()); }
    // pbump takes an int: outputs past 2 GiB do not fit the module's memory anyway.
    void advance(size_t n) { pbump(static_cast<int>(n)); }
    void room(size_t n) {
        const size_t used = written();
        if (text_.size() - used >= n)
            return;
        text_.resize(std::max({size_t{4096}, text_.size() * 2, used + n}));
        setp(text_.data(), text_.data() + text_.size());
        advance(used);
    }

    std::string text_;
};

} // namespace ruzur::web
