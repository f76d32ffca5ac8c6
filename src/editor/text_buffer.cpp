// The editor's text store: a gap buffer.
#include <algorithm>
#include <cstring>

#include "editor/editor.h"

namespace bl {

namespace {

// Room made at each growth: a long text grows by an eighth, so a copy of it is rare.
std::size_t room_for(std::size_t text, std::size_t wanted) { return std::max(wanted, text / 8 + 4096); }

}  // namespace

TextBuffer::TextBuffer(std::string text) : bytes_(std::move(text)), gap_at_(bytes_.size()), gap_end_(bytes_.size()) {
  // The room a loaded text was read with becomes the gap, at its end.
  gap_end_ = std::max(bytes_.capacity(), bytes_.size());
  bytes_.resize(gap_end_);
}

void TextBuffer::move_gap(std::size_t to) const {
  if (to < gap_at_) {
    const std::size_t moved = gap_at_ - to;
    std::memmove(bytes_.data() + gap_end_ - moved, bytes_.data() + to, moved);
    gap_at_ -= moved;
    gap_end_ -= moved;
  } else if (to > gap_at_) {
    const std::size_t moved = to - gap_at_;
    std::memmove(bytes_.data() + gap_at_, bytes_.data() + gap_end_, moved);
    gap_at_ += moved;
    gap_end_ += moved;
  }
}

std::string_view TextBuffer::window(std::size_t from, std::size_t to) const {
  const std::size_t n = size();
  to = std::min(to, n);
  from = std::min(from, to);
  if (gap_length() == 0) return {bytes_.data(), n};
  if (gap_at_ > from && gap_at_ < to) move_gap(gap_at_ - from <= to - gap_at_ ? from : to);
  // The gap after the range: the bytes before it are in place. Else they are after it, shifted by it.
  return gap_at_ >= to ? std::string_view(bytes_.data(), n) : std::string_view(bytes_.data() + gap_length(), n);
}

std::string TextBuffer::substr(std::size_t at, std::size_t length) const {
  at = std::min(at, size());
  length = std::min(length, size() - at);
  std::string out;
  out.reserve(length);
  const std::size_t before = at < gap_at_ ? std::min(length, gap_at_ - at) : 0;
  out.append(bytes_, at, before);
  out.append(bytes_, at + before + gap_length(), length - before);
  return out;
}

std::size_t TextBuffer::count(char c, std::size_t from, std::size_t to) const {
  to = std::min(to, size());
  from = std::min(from, to);
  const auto in = [&](std::size_t a, std::size_t b) {
    return static_cast<std::size_t>(std::count(bytes_.begin() + static_cast<std::ptrdiff_t>(a),
                                               bytes_.begin() + static_cast<std::ptrdiff_t>(b), c));
  };
  const std::size_t split = std::clamp(gap_at_, from, to);
  return in(from, split) + in(split + gap_length(), to + gap_length());
}

void TextBuffer::replace(std::size_t at, std::size_t length, std::string_view inserted) {
  at = std::min(at, size());
  length = std::min(length, size() - at);
  move_gap(at);
  gap_end_ += length;
  if (gap_length() < inserted.size()) {
    // A new store with the gap where the edit is.
    const std::size_t after = bytes_.size() - gap_end_;
    const std::size_t gap = room_for(size(), inserted.size());
    std::string grown;
    grown.reserve(gap_at_ + gap + after);
    grown.append(bytes_, 0, gap_at_);
    grown.resize(gap_at_ + gap);
    grown.append(bytes_, gap_end_, after);
    bytes_ = std::move(grown);
    gap_end_ = gap_at_ + gap;
  }
  if (inserted.empty()) return;
  std::memcpy(bytes_.data() + gap_at_, inserted.data(), inserted.size());
  gap_at_ += inserted.size();
}

bool TextBuffer::operator==(std::string_view text) const {
  if (text.size() != size()) return false;
  const std::size_t before = std::min(gap_at_, text.size());
  return std::string_view(bytes_).substr(0, before) == text.substr(0, before) &&
         std::string_view(bytes_).substr(before + gap_length()) == text.substr(before);
}

}  // namespace bl
