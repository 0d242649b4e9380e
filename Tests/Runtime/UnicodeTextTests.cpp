/*
 * Checks the runtime's unicode helpers by their results on literal UTF-8 byte strings and char32_t
 * code points. The helpers cover case mapping, character properties, trimming and word counts,
 * grapheme clusters, UTF-8 checking and repair, caseless and localized comparison, composition,
 * showing controls, and bounding text from elsewhere. Any change in how a function treats
 * ill-formed bytes, clusters or case shows up as a byte mismatch. Two tests also check functions
 * against each other: caselessKey must agree with equalIgnoringCase, and a forEachGrapheme walk
 * must survive a walk nested inside it.
 */
#include <gtest/gtest.h>

#include "Runtime/UnicodeText.hpp"

using namespace quib;

// Case mapping can change the length: ß upper-cases to two letters, so callers cannot assume the
// result has as many bytes or code points as the input.
TEST(UnicodeText, ChangesCaseByUnicodeRules) {
    EXPECT_EQ(unicode::upper("abc-ß"), "ABC-SS");
    EXPECT_EQ(unicode::upper("ǆ"), "Ǆ");
    EXPECT_EQ(unicode::lower("COM.Apple-ÄÖ"), "com.apple-äö");
    // The Kelvin sign lower-cases to an ASCII k.
    EXPECT_EQ(unicode::lower("\u212Aitty"), "kitty");
}

// No-break space and ideographic space count as white space, but zero width space does not, so
// trimming and word splitting leave it in place.
TEST(UnicodeText, WhiteSpaceProperty) {
    EXPECT_TRUE(unicode::isWhiteSpace(U' '));
    EXPECT_TRUE(unicode::isWhiteSpace(U'\u3000'));
    EXPECT_TRUE(unicode::isWhiteSpace(U'\u00A0'));
    EXPECT_FALSE(unicode::isWhiteSpace(U'a'));
    EXPECT_FALSE(unicode::isWhiteSpace(U'\u200B'));
}

TEST(UnicodeText, TrimsWhiteSpaceAndLineBreaksAtBothEnds) {
    // Line separator, ideographic space and ASCII controls are trimmed from both ends, and the
    // inner space between the words stays.
    EXPECT_EQ(unicode::trimWhiteSpace(" \t\r\n build ok\u3000\u2028\n"), "build ok");
    // Text made only of white space and line breaks, next line included, trims to empty.
    EXPECT_EQ(unicode::trimWhiteSpace("\u00A0\n \u0085"), "");
    EXPECT_EQ(unicode::trimWhiteSpace(""), "");
    // Zero width space is not white space, so it survives at the end.
    EXPECT_EQ(unicode::trimWhiteSpace("a\u200B"), "a\u200B");
    // An ill-formed byte stops the trim like any other non-space and comes back unchanged, not
    // replaced.
    EXPECT_EQ(unicode::trimWhiteSpace("\xFF x "), "\xFF x");  // ill-formed bytes are kept
}

// A word is a run of code points that are not white space; punctuation does not split it.
TEST(UnicodeText, WordsAreRunsBetweenAnyWhiteSpace) {
    EXPECT_EQ(unicode::wordCount("  hello world \n"), 2u);
    EXPECT_EQ(unicode::wordCount("one\ttwo\nthree\u2028four\u3000five"), 5u);
    EXPECT_EQ(unicode::wordCount("word"), 1u);
    EXPECT_EQ(unicode::wordCount(" \n\t"), 0u);
    EXPECT_EQ(unicode::wordCount(""), 0u);
    EXPECT_EQ(unicode::wordCount("caf\u00E9-bar,baz \xFF"), 2u);
}

// Counts and prefixes are in extended grapheme clusters, not code points or bytes.
TEST(UnicodeText, GraphemeClustersAreNeverSplit) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one cluster
    // The family sequence is one cluster, and "ab" adds two more, giving 3.
    EXPECT_EQ(unicode::graphemeCount(family + "ab"), 3u);
    // A prefix of one cluster returns the whole multi-code-point sequence.
    EXPECT_EQ(unicode::prefixGraphemes(family + "ab", 1), family);
    // The base letter and its combining mark form one cluster and stay together.
    EXPECT_EQ(unicode::prefixGraphemes("e\xCC\x81x", 1), "e\xCC\x81");
    // A count past the end returns the whole text instead of failing.
    EXPECT_EQ(unicode::prefixGraphemes("abc", 10), "abc");
    EXPECT_EQ(unicode::graphemeCount(""), 0u);
}

// Each ill-formed byte becomes U+FFFD, three bytes long, and the well-formed bytes around it are
// untouched.
TEST(UnicodeText, IllFormedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(unicode::sanitizeUtf8("a\xFF"
                                    "b"),
              "a\xEF\xBF\xBD"
              "b");
    // Well-formed text passes through unchanged.
    EXPECT_EQ(unicode::sanitizeUtf8("h\xC3\xA9"), "h\xC3\xA9");
}

// Numeric covers any numeric value, not just decimal digits: an Arabic-Indic digit, a Roman
// numeral, a fraction and a fullwidth digit all count.
TEST(UnicodeText, NumericCharactersOfEveryScript) {
    for (char32_t c : {U'0', U'9', U'\u0663', U'\u2167', U'\u00BD', U'\uFF15'})
        EXPECT_TRUE(unicode::isNumeric(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'a', U'-', U'.', U'\uFFFD'})
        EXPECT_FALSE(unicode::isNumeric(c)) << static_cast<std::uint32_t>(c);
}

// The checker rejects a stray byte, a multibyte sequence cut off at the end, and an encoded
// surrogate; the empty string is well-formed.
TEST(UnicodeText, TellsWellFormedUtf8) {
    EXPECT_TRUE(unicode::isValidUtf8(""));
    EXPECT_TRUE(unicode::isValidUtf8("caf\xC3\xA9 \xF0\x9F\x91\x8D"));
    EXPECT_FALSE(unicode::isValidUtf8("\xFF"));
    EXPECT_FALSE(unicode::isValidUtf8("caf\xC3"));
    EXPECT_FALSE(unicode::isValidUtf8("\xED\xA0\x80"));  // a surrogate
}

// The prefix is at most n bytes, backed off to the last whole code point. For "ab\xC3\xA9" with
// n=3, the cut falls inside é, leaving "ab". A four-byte character with n=3 leaves nothing.
TEST(UnicodeText, BytePrefixNeverSplitsACharacter) {
    EXPECT_EQ(unicode::prefixBytes("abc", 5), "abc");
    EXPECT_EQ(unicode::prefixBytes("ab\xC3\xA9", 3), "ab");  // é takes two bytes
    EXPECT_EQ(unicode::prefixBytes("ab\xC3\xA9", 4), "ab\xC3\xA9");
    EXPECT_EQ(unicode::prefixBytes("\xF0\x9F\x98\x80!", 3), "");
}

// The caseless key agrees with the comparison, so a set of keys finds what a scan would.
TEST(UnicodeText, ComparesIgnoringCaseAndComposition) {
    // Returns equalIgnoringCase for the outer check, and asserts in passing that equal caseless
    // keys give the same answer.
    const auto same = [](std::string_view a, std::string_view b) {
        const bool equal = unicode::equalIgnoringCase(a, b);
        EXPECT_EQ(equal, unicode::caselessKey(a) == unicode::caselessKey(b)) << a << " / " << b;
        return equal;
    };
    EXPECT_TRUE(same("Work", "wORK"));
    // Comparison normalizes as well as folding case, so precomposed and decomposed accents match.
    EXPECT_TRUE(same("\xC3\x89t\xC3\xA9", "e\xCC\x81T\xC3\x89"));  // Été, composed or not
    EXPECT_TRUE(
        same("Stra\xC3\x9F"
             "e",
             "STRASSE"));
    EXPECT_TRUE(same("\xE2\x84\xAA", "k"));  // the Kelvin sign
    EXPECT_FALSE(same("Work", "Work 2"));
    // Accents are not folded away: an accented word differs from its bare letters.
    EXPECT_FALSE(same("\xC3\x89t\xC3\xA9", "Ete"));
}

// Names sort as people sort them, whatever the letter case, with accents telling names apart.
TEST(UnicodeText, ComparesAsTheLocaleSortsIgnoringCase) {
    // Only the sign is checked. "alpha" sorts before "Beta" although 'B' comes before 'a' in byte
    // order, which shows case is ignored.
    EXPECT_LT(unicode::compareLocalizedIgnoringCase("alpha", "Beta"), 0);
    EXPECT_GT(unicode::compareLocalizedIgnoringCase("beta", "Alpha"), 0);
    EXPECT_EQ(unicode::compareLocalizedIgnoringCase("Same", "same"), 0);
    // When the base letters are equal, the unaccented word sorts first.
    EXPECT_LT(unicode::compareLocalizedIgnoringCase("resume", "r\xC3\xA9sum\xC3\xA9"), 0);  // résumé
    // A difference in the base letters decides before a difference in accents: École sorts before
    // ecolf.
    EXPECT_LT(unicode::compareLocalizedIgnoringCase("\xC3\x89"
                                                    "cole",
                                                    "ecolf"),
              0);  // École
}

// Letters of any script count; digits, underscore, hyphen and a combining mark do not.
TEST(UnicodeText, CharacterClassesOfOneCodePoint) {
    for (char32_t c : {U'a', U'\u00EF', U'\u00C9', U'\u0416', U'\u4E2D'})
        EXPECT_TRUE(unicode::isLetter(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'1', U'_', U'-', U'\u0301'})
        EXPECT_FALSE(unicode::isLetter(c)) << static_cast<std::uint32_t>(c);
    EXPECT_TRUE(unicode::isUppercase(U'\u00C9'));
    EXPECT_FALSE(unicode::isUppercase(U'\u00E9'));
    EXPECT_TRUE(unicode::isLowercase(U'\u00E9'));
    EXPECT_FALSE(unicode::isLowercase(U'1'));
    // The fullwidth forms of 0, F and f count as hex digits; an Arabic-Indic digit and letters
    // past F, fullwidth or not, do not.
    for (char32_t c : {U'0', U'f', U'F', U'\uFF10', U'\uFF26', U'\uFF46'})
        EXPECT_TRUE(unicode::isHexDigit(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'g', U'\u0663', U'\uFF27'})
        EXPECT_FALSE(unicode::isHexDigit(c)) << static_cast<std::uint32_t>(c);
    // The first UTF-8 sequence is decoded; empty text gives U+0000.
    EXPECT_EQ(unicode::firstCodePoint("\xC3\xA9t\xC3\xA9"), U'\u00E9');
    EXPECT_EQ(unicode::firstCodePoint(""), U'\0');
}

// composed maps canonically equivalent texts to the same bytes; text that is already composed or
// plain ASCII is unchanged.
TEST(UnicodeText, ComposedFormsMakeEquivalentTextsTheSameBytes) {
    EXPECT_EQ(unicode::composed("Cafe\xCC\x81"), "Caf\xC3\xA9");
    EXPECT_EQ(unicode::composed("Caf\xC3\xA9"), "Caf\xC3\xA9");
    EXPECT_EQ(unicode::composed("plain"), "plain");
    // Composed strings order by code point, so "Zeta" sorts before "alpha";
    // compareLocalizedIgnoringCase gives the order people expect.
    EXPECT_LT(unicode::composed("Zeta"), unicode::composed("alpha"));  // code point order
}

TEST(UnicodeText, VisitsEachGraphemeClusterAsAViewIntoTheText) {
    // Copies each view into an owned string, because the views point into text that ends with the
    // call.
    const auto clusters = [](std::string_view text) {
        std::vector<std::string> out;
        unicode::forEachGrapheme(text, [&](std::string_view cluster) { out.emplace_back(cluster); });
        return out;
    };
    // CR LF is a single cluster.
    EXPECT_EQ(clusters("a\r\nb"), (std::vector<std::string>{"a", "\r\n", "b"}));
    EXPECT_EQ(clusters("e\xCC\x81x"), (std::vector<std::string>{"e\xCC\x81", "x"}));
    EXPECT_TRUE(clusters("").empty());
    // A walk inside another's visit does not disturb it.
    std::vector<std::size_t> inner;
    // Each outer visit runs a whole inner walk, which yields 3 clusters: two o's with marks and a
    // bare o. The outer walk must still deliver both of its own clusters.
    const auto outer = [&] {
        std::vector<std::string> out;
        unicode::forEachGrapheme("\xC3\xA9\xC3\xA9", [&](std::string_view cluster) {
            out.emplace_back(cluster);
            inner.push_back(clusters("o\xCC\x88o\xCC\x88o").size());
        });
        return out;
    }();
    EXPECT_EQ(outer, (std::vector<std::string>{"\xC3\xA9", "\xC3\xA9"}));
    EXPECT_EQ(inner, (std::vector<std::size_t>{3, 3}));
}

// Nothing in someone else's text may steer how the rest reads: bidirectional controls and other
// controls show as marks, and line breaks show, or stay line feeds where the text may have lines.
TEST(UnicodeText, ControlsOfSomeoneElsesTextAreMadeVisible) {
    using unicode::LineBreaks;
    // oneLine is the expected result with LineBreaks::shown, and lines the one with
    // LineBreaks::kept.
    struct Case {
        const char* text;
        const char* oneLine;
        const char* lines;
    };
    // Every line-break form, CR LF counted as one, becomes one ⏎ when shown or one LF when kept.
    // Bidi controls and other C0 and C1 controls become ⟨U+XXXX⟩ in both modes. Tab is kept only
    // with kept. Right-to-left letters, joiners and accents pass through, and ill-formed bytes
    // become U+FFFD.
    const std::vector<Case> cases{
        {"Agent\u202Elive\nsecond", "Agent⟨U+202E⟩live⏎second", "Agent⟨U+202E⟩live\nsecond"},
        {"a\r\nb\rc\u2028d\u2029e\u0085f\vg\fh", "a⏎b⏎c⏎d⏎e⏎f⏎g⏎h", "a\nb\nc\nd\ne\nf\ng\nh"},
        {"\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
         "⟨U+061C⟩⟨U+200E⟩⟨U+200F⟩⟨U+202A⟩⟨U+202B⟩⟨U+202C⟩⟨U+202D⟩⟨U+2066⟩⟨U+2067⟩⟨U+2068⟩⟨U+2069⟩",
         "⟨U+061C⟩⟨U+200E⟩⟨U+200F⟩⟨U+202A⟩⟨U+202B⟩⟨U+202C⟩⟨U+202D⟩⟨U+2066⟩⟨U+2067⟩⟨U+2068⟩⟨U+2069⟩"},
        {"tab\there \x1B[2J\u009B\x7F", "tab⟨U+0009⟩here ⟨U+001B⟩[2J⟨U+009B⟩⟨U+007F⟩",
         "tab\there ⟨U+001B⟩[2J⟨U+009B⟩⟨U+007F⟩"},
        {"שלום, emoji \U0001F468\u200D\U0001F469 é", "שלום, emoji \U0001F468\u200D\U0001F469 é",
         "שלום, emoji \U0001F468\u200D\U0001F469 é"},
        {"bad \xFF byte", "bad \uFFFD byte", "bad \uFFFD byte"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(unicode::visibleControls(each.text, LineBreaks::shown), each.oneLine);
        EXPECT_EQ(unicode::visibleControls(each.text, LineBreaks::kept), each.lines);
    }
}

// Someone else's text is kept to whole characters within every bound, and says whether it lost
// anything: a cluster keeps its first code points and the first non-starters of each run.
TEST(UnicodeText, BoundedTextKeepsWholeShortCharactersWithinItsBounds) {
    // small allows 4 clusters, 32 bytes, 4 code points per cluster and 2 non-starters per run;
    // tight differs only in allowing 8 bytes.
    const unicode::TextBounds small{.clusters = 4, .bytes = 32, .clusterCodePoints = 4, .nonStarters = 2};
    const unicode::TextBounds tight{.clusters = 4, .bytes = 8, .clusterCodePoints = 4, .nonStarters = 2};
    const std::string acute = "\u0301";
    const std::string man = "\U0001F468";
    const std::string joiner = "\u200D";
    const std::string jamoL = "\u1100";
    const std::string jamoV = "\u1161";
    struct Case {
        std::string text;
        unicode::TextBounds bounds;
        std::string kept;
        bool cut;
    };
    // In "abcde" the fifth cluster goes. Three acutes are cut to two. Four pictographs with three
    // joiners is 7 code points; it keeps man, joiner, man, since a fourth code point would end in
    // a joiner. Under tight, "ab" plus one accented cluster is 7 bytes and a second would make 12.
    // A replaced byte loses nothing, so cut stays false.
    for (const auto& each : std::vector<Case>{
             {"abc", small, "abc", false},
             {"abcde", small, "abcd", true},
             {"e" + acute + acute + acute + "x", small, "e" + acute + acute + "x", true},
             // A grapheme joiner ends a run of non-starters but not the cluster.
             {"e" + acute + acute + "\u034F" + acute, small, "e" + acute + acute + "\u034F", true},
             // A shortened chain of joined pictographs does not end in a joiner.
             {man + joiner + man + joiner + man + joiner + man + "!", small, man + joiner + man + "!", true},
             // A shortened run of leading jamo would join the next syllable: the text ends before it.
             {"a" + jamoL + jamoL + jamoL + jamoL + jamoL + jamoV + jamoL + jamoV, small, "a", true},
             {"ab" + ("e" + acute + acute) + ("e" + acute + acute), tight, "ab" + ("e" + acute + acute), true},
             {"a\xFF"
              "b",
              small,
              "a\uFFFD"
              "b",
              false},
         }) {
        // bounded returns the kept text and a flag saying whether anything was dropped; both are
        // checked.
        const auto bounded = unicode::bounded(each.text, each.bounds);
        EXPECT_EQ(bounded.text, each.kept) << each.text;
        EXPECT_EQ(bounded.cut, each.cut) << each.text;
    }
}
