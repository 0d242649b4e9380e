#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// The width a text takes when drawn, in whatever unit the caller lays out in.
using TextMeasure = std::function<double(std::string_view text)>;

// The elisions measure about as much of a text as their lines hold, however long it is: a text
// found to take more lines than it may is read no further.

// How a text breaks into lines no wider than `width`: at each line feed, and after the last
// blank before the word that would overflow the line (a word wider than the line breaks before
// the character that would overflow it, and a character wider than the whole line gets a line
// of its own). Blanks at the end of a line take no room. Characters are UTF-8 code points. An
// empty text is one empty line.
std::vector<std::string> wrapLines(std::string_view text, double width, const TextMeasure& measure);

// The text when it takes at most `lines` lines; else as much of its beginning and its end as
// fits in them around an ellipsis, cut where words or lines begin (the beginning keeping the
// odd word), or between characters when not one word of each end fits.
std::string elideMiddle(std::string_view text, int lines, double width, const TextMeasure& measure);

// The text when it takes at most `lines` lines; else as much of its beginning as fits in them
// followed by an ellipsis, cut between characters, with no blank left before the ellipsis.
std::string elideEnd(std::string_view text, int lines, double width, const TextMeasure& measure);

// Like elideEnd, but when the text is too long its start `lead` gives way first: a lead longer
// than one line is cut to one line with an ellipsis, so that the rest begins on the first or the
// second line.
std::string elideAfterLead(std::string_view text, std::string_view lead, int lines, double width,
                           const TextMeasure& measure);

}  // namespace quib
