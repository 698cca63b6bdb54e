#include "base/char_buffer.h"

#include "memory/allocator.h"
#include "memory/stop_hook.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace sk {

namespace {

constinit SiteTag g_listTag("CharBufferList");

}  // namespace

CharBufferList::CharBufferList() noexcept : items_(nullptr), growBy_(32), count_(0), capacity_(0) {}

CharBufferList::~CharBufferList() {
    if (items_ == nullptr)
        return;
    clear();
    releaseBlock(items_);
}

void CharBufferList::grow() {
    int64_t fresh = capacity_ == 0 ? growBy_ : int64_t{capacity_} + std::max(growBy_, capacity_ / 10);
    if (fresh * static_cast<int64_t>(sizeof(CharBuffer)) > INT32_MAX - 64)
        fatalOutOfMemory(UINT32_MAX);
    auto* array = static_cast<CharBuffer*>(
        allocate(static_cast<uint32_t>(fresh * sizeof(CharBuffer)), nullptr, g_listTag.get(), true));
    if (items_ != nullptr) {
        // Byte for byte: owned blocks simply change hands. An empty element
        // pointed at its own field in the old array, so it is re-pointed.
        std::memcpy(static_cast<void*>(array), items_, static_cast<size_t>(count_) * sizeof(CharBuffer));
        for (int32_t i = 0; i < count_; ++i)
            array[i].repointAfterMove();
    }
    // The old array is released by add(), once the new element is built.
    items_ = array;
    capacity_ = static_cast<int32_t>(fresh);
}

CharBuffer& CharBufferList::add(const CharBuffer& buffer) {
    CharBuffer* old = nullptr;
    if (count_ == capacity_) {
        old = items_;
        grow();
    }
    // `buffer` may be an element of the old array, still intact here.
    CharBuffer* element = new (&items_[count_]) CharBuffer(buffer);
    ++count_;
    if (old != nullptr)
        releaseBlock(old);
    return *element;
}

bool CharBufferList::set(int32_t index, const CharBuffer& buffer) {
    if (index < 0 || index >= count_)
        return false;
    items_[index] = buffer;
    return true;
}

CharBuffer& CharBufferList::operator[](int32_t index) noexcept {
    if (index < 0 || index >= count_)
        stopProcess();
    return items_[index];
}

const CharBuffer& CharBufferList::operator[](int32_t index) const noexcept {
    if (index < 0 || index >= count_)
        stopProcess();
    return items_[index];
}

void CharBufferList::clear() noexcept {
    for (int32_t i = 0; i < count_; ++i)
        items_[i].~CharBuffer();
    count_ = 0;
}

void CharBufferList::splitInto(const char* text, const char* separator) {
    if (text == nullptr)
        return;
    // A copy: text may live in one of our elements, which adding can move.
    const CharBuffer source(text);
    const char* rest = source.c_str();
    const size_t separatorLength = separator != nullptr ? std::strlen(separator) : 0;
    if (separatorLength > 0) {
        for (const char* cut = std::strstr(rest, separator); cut != nullptr;
             cut = std::strstr(rest, separator)) {
            add(CharBuffer(rest, static_cast<int32_t>(cut - rest)));
            rest = cut + separatorLength;
        }
    }
    add(CharBuffer(rest));
}

void CharBufferList::splitTrimmed(const char* text) {
    if (text == nullptr)
        return;
    CharBuffer lower(text);
    // The runtime's mapping of the C locale, as the text buffers use it.
    for (int32_t i = 0; i < lower.length(); ++i)
        lower.data_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower.data_[i])));
    CharBufferList pieces;
    pieces.splitInto(lower.c_str(), kTrimmedSeparator);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        CharBuffer& piece = pieces[i];
        piece.trimLeadingRun(' ');
        piece.trimTrailingRun(' ');
        if (!piece.isEmpty())
            add(piece);
    }
}

bool CharBufferList::anyMatches(const char* text) const noexcept {
    const StringSpan subject = StringSpan::of(text);
    for (int32_t i = 0; i < count_; ++i) {
        if (wildcardMatches(subject, items_[i].span(), /*caseSensitive=*/false))
            return true;
    }
    return false;
}

}  // namespace sk
