/*
 * Gives UTF-8 text the Unicode treatment through ICU: case mapping, property tests, normalization,
 * grapheme clusters, bounds on untrusted text, visible control characters and locale-aware
 * ordering. Most functions decode with U8_NEXT, which gives a negative value for each ill-formed
 * sequence; that value either stops the work or becomes U+FFFD. Two grapheme walkers coexist:
 * walkGraphemes has an ASCII shortcut, reuses a break iterator kept per thread and yields byte
 * views, serving forEachGrapheme and bounded. forEachCluster builds a fresh iterator over UTF-16
 * and serves the counting and prefix functions. The cached iterator and the per-thread collator
 * are the only shared state.
 */
#include "Runtime/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/normlzr.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Runtime/AsciiText.hpp"

namespace quib::unicode {

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8String(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// The root locale keeps the mapping independent of the user's language, and full mapping can
// change the length, so "ß" becomes "SS".
std::string upper(std::string_view utf8) { return toUtf8String(fromUtf8(utf8).toUpper(icu::Locale::getRoot())); }

bool isWhiteSpace(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

bool isNumeric(char32_t codePoint) {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Empty input is valid; the first ill-formed sequence ends the scan with false.
bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trimWhiteSpace(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t begin = 0;
    int32_t end = static_cast<int32_t>(utf8.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
        begin = next;
    }
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Counts each step from a separator, or the start, into a non-separator. Example: "  a  bc\n"
// gives 2; a negative (ill-formed) value is never a separator.
std::size_t wordCount(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    std::size_t words = 0;
    bool inWord = false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const bool separates = c >= 0 && isWhiteSpace(static_cast<char32_t>(c));
        if (!separates && !inWord) ++words;
        inWord = !separates;
    }
    return words;
}

bool isAlphanumeric(char32_t codePoint) {
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isLetter(char32_t codePoint) { return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC); }

bool isUppercase(char32_t codePoint) { return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_UPPERCASE); }

bool isLowercase(char32_t codePoint) { return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_LOWERCASE); }

bool isHexDigit(char32_t codePoint) { return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_HEX_DIGIT); }

// U8_NEXT advances past one sequence only, so only the first character is decoded.
char32_t firstCodePoint(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(utf8.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ASCII only lowers to ASCII, so the byte-wise shortcut matches the full mapping.
std::string lower(std::string_view utf8) {
    if (isAscii(utf8)) return ascii::lowered(utf8);
    return toUtf8String(fromUtf8(utf8).toLower(icu::Locale::getRoot()));
}

// ASCII is already NFC, and a quick normality check avoids the copy in the common case; on any ICU
// failure the input comes back unchanged.
std::string composed(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::StringPiece source(utf8.data(), static_cast<int32_t>(utf8.size()));
    if (nfc->isNormalizedUTF8(source, status) && U_SUCCESS(status)) return std::string(utf8);
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
    nfc->normalizeUTF8(0, source, sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(utf8);
}

namespace {

// Calls `visit` with each grapheme cluster of the text until it returns false.
void walkGraphemes(std::string_view utf8, const std::function<bool(std::string_view cluster)>& visit) {
    // ASCII text breaks between every two bytes except a CR followed by an LF.
    if (isAscii(utf8)) {
        // CR LF is the only ASCII pair that forms one cluster; every other pair breaks.
        for (std::size_t i = 0; i < utf8.size();) {
            const std::size_t length = utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n' ? 2 : 1;
            if (!visit(utf8.substr(i, length))) return;
            i += length;
        }
        return;
    }
    // Making an iterator is far dearer than a walk over a word, so each thread keeps one; a
    // walk started from inside another's `visit` makes its own.
    thread_local std::unique_ptr<icu::BreakIterator> kept;
    // Marks the thread's kept iterator as busy with a walk. A walk started from inside `visit`
    // builds `own`, which is freed on return, so it never resets the outer walk's text.
    thread_local bool keptInUse = false;
    const bool nested = keptInUse;
    std::unique_ptr<icu::BreakIterator> own;
    std::unique_ptr<icu::BreakIterator>& iterator = nested ? own : kept;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // When no iterator can be made, `visit` is never called.
        if (U_FAILURE(status) || !iterator) return;
    }
    keptInUse = true;
    // Restores the busy flag to its value on entry on every exit, early returns and exceptions
    // from `visit` included, so an inner walk leaves the outer one marked busy.
    struct Release {
        bool nested;
        ~Release() { keptInUse = nested; }
    } release{nested};
    UErrorCode status = U_ZERO_ERROR;
    // A UText over the UTF-8 bytes makes the break positions byte offsets, so clusters are sliced
    // straight out of `utf8` with no conversion.
    std::unique_ptr<UText, UText* (*)(UText*)> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status), utext_close);
    iterator->setText(text.get(), status);
    if (U_FAILURE(status)) return;
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        if (!visit(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))) return;
}

}  // namespace

void forEachGrapheme(std::string_view utf8, const std::function<void(std::string_view cluster)>& visit) {
    walkGraphemes(utf8, [&](std::string_view cluster) {
        visit(cluster);
        return true;
    });
}

namespace {

// How much of one cluster stays within the bounds: its code points in order, past the first
// `clusterCodePoints` and the first `nonStarters` of each run left out.
struct ClusterCut {
    std::string kept;
    // Set when any code point of the cluster was dropped.
    bool cut = false;
};

// `run` counts consecutive non-starters; an ill-formed sequence counts as a starter and resets it.
// Dropped code points still lengthen the run, so each run keeps only its first `nonStarters`.
// Example: clusterCodePoints 3, nonStarters 1, and "e" with U+0301 U+0300 U+0302 keeps "e" and
// U+0301, dropping the other two (runs 2 and 3).
ClusterCut cutCluster(std::string_view cluster, const TextBounds& bounds) {
    ClusterCut out;
    const auto* s = reinterpret_cast<const uint8_t*>(cluster.data());
    const auto length = static_cast<int32_t>(cluster.size());
    std::size_t points = 0;
    std::size_t run = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        run = c >= 0 && u_getCombiningClass(c) != 0 ? run + 1 : 0;
        // Once `points` reaches the limit, every later code point is dropped; a limit of 0 drops
        // all of them.
        if (points == bounds.clusterCodePoints || run > bounds.nonStarters) {
            out.cut = true;
            continue;
        }
        ++points;
        // An ill-formed sequence is replaced by three bytes, so the kept text can be longer than
        // the cluster.
        if (c < 0) out.kept += "\uFFFD";
        else out.kept.append(cluster.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    // A joiner left at the end of a shortened cluster would join it to the next one.
    constexpr std::string_view joiner = "\u200D";
    while (out.cut && out.kept.ends_with(joiner)) out.kept.resize(out.kept.size() - joiner.size());
    return out;
}

// Where the first cluster beyond the bounds begins, or the text's length.
std::size_t firstLongCluster(std::string_view utf8, const TextBounds& bounds) {
    // Walks the already bounded text again, because kept pieces of neighbouring clusters can merge
    // into one that the bounds would shorten.
    std::size_t offset = 0;
    walkGraphemes(utf8, [&](std::string_view cluster) {
        if (cutCluster(cluster, bounds).cut) return false;
        offset += cluster.size();
        return true;
    });
    return offset;
}

}  // namespace

// Stops as soon as the cluster count is reached or the next kept piece would exceed `bytes`;
// `stop` records the cut. A cluster is taken whole or not at all, and the walk ends at the first
// one that does not fit, even if smaller ones follow.
BoundedText bounded(std::string_view utf8, const TextBounds& bounds) {
    BoundedText out;
    std::size_t clusters = 0;
    const auto stop = [&] {
        out.cut = true;
        return false;
    };
    walkGraphemes(utf8, [&](std::string_view cluster) {
        if (clusters == bounds.clusters) return stop();
        auto [kept, shortened] = cutCluster(cluster, bounds);
        if (out.text.size() + kept.size() > bounds.bytes) return stop();
        out.cut = out.cut || shortened;
        out.text += kept;
        ++clusters;
        return true;
    });
    // A cluster left without its end may join the next one (a jamo run, a prepended mark, a
    // joiner before a pictograph): the text ends before any that would go beyond the bounds.
    if (out.cut) out.text.resize(firstLongCluster(out.text, bounds));
    // Example: clusters 2 on "abc" keeps "ab", with cut set when "c" is reached;
    // firstLongCluster("ab") is 2, so the resize leaves it unchanged.
    return out;
}

namespace {

// Calls `visit(begin, end)` with the UTF-16 offsets of each grapheme cluster until it returns false.
template <class Visit>
void forEachCluster(const icu::UnicodeString& text, Visit visit) {
    // Builds a new iterator on every call. Offsets are UTF-16 code units, so callers slice the
    // UnicodeString rather than the UTF-8 bytes.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return;
    it->setText(text);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!visit(start, end)) return;
    }
}

}  // namespace

// Canonically equivalent and case-folded forms compare equal; any ICU failure counts as unequal.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = icu::Normalizer::compare(fromUtf8(a), fromUtf8(b), U_COMPARE_IGNORE_CASE, status);
    return U_SUCCESS(status) && order == 0;
}

// Steps back over continuation bytes (10xxxxxx) until `cut` sits on the first byte of a character
// that is left out. Example: "aé" (61 C3 A9) with maxBytes 2 has a continuation byte at 2, so it
// gives "a". `utf8[cut]` is in range only because the size exceeds maxBytes.
std::string prefixBytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return std::string(utf8);
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    return std::string(utf8.substr(0, cut));
}

// Decomposes again after folding, because folding can leave text that is no longer in NFD; on
// failure the input serves as its own key.
std::string caselessKey(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    icu::UnicodeString folded = nfd->normalize(fromUtf8(utf8), status);
    folded.foldCase();
    const icu::UnicodeString key = nfd->normalize(folded, status);
    return U_SUCCESS(status) ? toUtf8String(key) : std::string(utf8);
}

// Empty text has no break after the first, so it counts 0.
std::size_t graphemeCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachCluster(fromUtf8(utf8), [&](int32_t, int32_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string> graphemeClusters(std::string_view utf8) {
    const icu::UnicodeString text = fromUtf8(utf8);
    std::vector<std::string> out;
    forEachCluster(text, [&](int32_t start, int32_t end) {
        std::string cluster;
        text.tempSubStringBetween(start, end).toUTF8String(cluster);
        out.push_back(std::move(cluster));
        return true;
    });
    return out;
}

// `cut` is the UTF-16 end of the last cluster kept; maxClusters 0 gives "".
std::string prefixGraphemes(std::string_view utf8, std::size_t maxClusters) {
    const icu::UnicodeString text = fromUtf8(utf8);
    int32_t cut = 0;
    std::size_t count = 0;
    forEachCluster(text, [&](int32_t, int32_t end) {
        if (count == maxClusters) return false;
        ++count;
        cut = end;
        return true;
    });
    std::string out;
    text.tempSubString(0, cut).toUTF8String(out);
    return out;
}

// Each ill-formed sequence that U8_NEXT steps over becomes one U+FFFD.
std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        out += c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }
    return out;
}

// U8_APPEND reports a value that cannot be encoded, such as a surrogate or anything above
// U+10FFFF; that value yields the fixed fallback bytes.
std::string toUtf8(char32_t codePoint) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(codePoint), error);
    if (error) return "\xEF\xBF\xBD";
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Decodes and re-encodes, so well-formed input comes back unchanged byte for byte.
std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : codePoints(bytes)) out += toUtf8(c);
    return out;
}

bool isBidiControl(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_BIDI_CONTROL);
}

namespace {

// U+000A to U+000D covers line feed, vertical tab, form feed and carriage return.
bool isLineBreak(char32_t c) {
    return (c >= U'\n' && c <= U'\r') || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

// Uppercase hex padded to at least four digits: a tab gives "⟨U+0009⟩". The two brackets take
// three bytes each, so a six-digit value still fits in the buffer.
std::string codePointMark(char32_t c) {
    char mark[24];
    std::snprintf(mark, sizeof mark, "\u27E8U+%04X\u27E9", static_cast<unsigned>(c));
    return mark;
}

}  // namespace

// Line breaks are tested before control characters because LF, CR, VT and FF are control
// characters too and would otherwise become marks. A tab becomes a mark where breaks are shown.
std::string visibleControls(std::string_view utf8, LineBreaks lineBreaks) {
    const std::u32string text = codePoints(utf8);
    const bool kept = lineBreaks == LineBreaks::kept;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (isLineBreak(c)) {
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            out += kept ? "\n" : "\u23CE";
        } else if (kept && c == U'\t') {
            out += '\t';
        } else if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR || isBidiControl(c)) {
            out += codePointMark(c);
        } else {
            out += toUtf8(c);
        }
    }
    return out;
}

namespace {

// A collator of the current locale that ignores case, one per thread: making one is dear, and
// one collator must not be used by two threads at once. ICU reads "C" and "POSIX" as
// en_US_POSIX, whose rules sort every capital before every small letter; the root rules are
// used there instead.
icu::Collator* localCollator() {
    // Built once per thread on first use, from the default locale at that time; if building fails,
    // the thread keeps a null collator and every comparison falls back to bytes.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        const icu::Locale& current = icu::Locale::getDefault();
        const bool posix = std::string_view(current.getVariant()) == "POSIX";
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(posix ? icu::Locale::getRoot() : current, status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        // Secondary strength weighs base letters and accents but not case differences.
        made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return collator.get();
}

}  // namespace

// Without a collator, or when ICU fails, the plain byte order of std::string_view::compare
// decides.
int compareLocalizedIgnoringCase(std::string_view a, std::string_view b) {
    icu::Collator* collator = localCollator();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return order;
}

}  // namespace quib::unicode
