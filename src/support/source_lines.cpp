/*
 * Records where each line starts once, in the constructor, and answers both lookups from that
 * table. The text is viewed, not copied, so it must outlive the object.
 */
#include "support/source_lines.hpp"

#include <algorithm>
#include <cstring>

namespace marrow {

SourceLines::SourceLines(std::string_view text) : text_(text), starts_{0} {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (newline == nullptr)
            break;
        at = static_cast<const char*>(newline) + 1;
        starts_.push_back(static_cast<std::size_t>(at - text.data()));
    }
}

SourcePosition SourceLines::position(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    // The first start past the offset belongs to the next line, and its index is this line's
    // number: starts 0 and 3 with offset 3 give 2.
    auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    std::size_t line = static_cast<std::size_t>(after - starts_.begin()); // from 1
    std::size_t column = 1;
    for (std::size_t i = starts_[line - 1]; i < offset; ++i)
        if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) // not a continuation byte
            ++column;
    return {line, column};
}

std::string_view SourceLines::line(std::size_t n) const {
    if (n == 0 || n > starts_.size())
        return {};
    std::size_t start = starts_[n - 1];
    // Stops before the newline; the last line has none and runs to the text's end.
    std::size_t end = n < starts_.size() ? starts_[n] - 1 : text_.size();
    std::string_view line = text_.substr(start, end - start);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace marrow
