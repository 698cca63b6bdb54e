// Random texts and patterns for checking a wildcard comparison against the
// walk it replaced: short ones over small alphabets that hold the
// pattern's special characters, and patterns cut from their text (a few
// pieces joined by "*", some characters turned into "?" or "#", some
// changed), so that whole matches, near misses and texts that end inside a
// part all occur, also with parts long enough for every kind of search.
#pragma once

#include <random>
#include <string>

namespace sk::testsupport {

inline std::string randomText(std::mt19937& random, const std::string& alphabet, size_t maxLength) {
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text)
        c = alphabet[random() % alphabet.size()];
    return text;
}

// A pattern made of pieces of `text`: up to `pieces` of them, each up to
// `pieceLength` characters, in the text's order, between stars (also at
// either end, at random); then a character in every `oneIn` turned into
// "?", "#" or one of `alphabet`.
inline std::string patternFromText(std::mt19937& random, const std::string& text, const std::string& alphabet,
                                   size_t pieces, size_t pieceLength, size_t oneIn) {
    std::string pattern;
    if (random() % 2 == 0)
        pattern += '*';
    size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    const size_t count = 1 + random() % pieces;
    for (size_t i = 0; i < count; ++i) {
        const size_t length = random() % (pieceLength + 1);
        pattern += text.substr(at < text.size() ? at : text.size(), length);
        at += length + random() % 4;
        if (i + 1 < count)
            pattern += random() % 5 == 0 ? "**" : "*";
    }
    if (random() % 2 == 0)
        pattern += '*';
    for (char& c : pattern) {
        if (c == '*' || random() % oneIn != 0)
            continue;
        const unsigned pick = random() % 3;
        c = pick == 0 ? '?' : pick == 1 ? '#' : alphabet[random() % alphabet.size()];
    }
    return pattern;
}

// One kind of random case: texts over `alphabet` up to `textLength`
// characters, and patterns either random (`pieces` 0: up to `pieceLength`
// characters of the alphabet and "*?#") or cut from the text.
struct RandomPatternShape {
    const char* name;
    const char* alphabet;  // of the texts, and of the patterns' other characters
    size_t textLength;     // the longest text
    size_t pieces;         // 0: a random pattern of up to pieceLength characters;
    size_t pieceLength;    // else one cut from the text
    size_t oneIn;          // characters of a cut pattern changed: one in this many
    int rounds;
};

// A pattern of `shape` for `text`.
inline std::string patternOfShape(std::mt19937& random, const RandomPatternShape& shape, const std::string& text) {
    const std::string alphabet = shape.alphabet;
    return shape.pieces == 0 ? randomText(random, alphabet + "*?#", shape.pieceLength)
                             : patternFromText(random, text, alphabet, shape.pieces, shape.pieceLength, shape.oneIn);
}

}  // namespace sk::testsupport
