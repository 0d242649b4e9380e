#include "QuibHost/Panel/TextElision.hpp"

#include <utility>

namespace quib {
namespace {

constexpr std::string_view ellipsis = "…";

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Calls `visit` with each code point of the text until it returns false; a stray continuation
// byte stays with the one before it.
template <class Visit>
void forEachPoint(std::string_view text, Visit visit) {
    std::size_t start = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && continues(text[i])) continue;
        if (!visit(text.substr(start, i - start))) return;
        start = i;
    }
}

std::vector<std::string_view> codePoints(std::string_view text) {
    std::vector<std::string_view> points;
    forEachPoint(text, [&](std::string_view point) {
        points.push_back(point);
        return true;
    });
    return points;
}

// The text cut where a word or a line begins: each piece is a run of other characters, then the
// blanks and line feeds after it.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const bool afterBreak = text[i - 1] == ' ' || text[i - 1] == '\n';
        if (afterBreak && text[i] != ' ' && text[i] != '\n') {
            found.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    if (start < text.size()) found.push_back(text.substr(start));
    return found;
}

// Breaks a text into lines as wrapLines says, one code point at a time, so that a caller can
// stop once it has seen lines enough. A line that overflows breaks after its last blank, so
// that words stay whole; a word wider than the line breaks before the character that
// overflows. Blanks at a break stay at the end of the line they follow, where they take no
// room.
class LineBreaker {
public:
    LineBreaker(double width, const TextMeasure& measure) : width_(width), measure_(measure) {}

    void add(std::string_view point);
    // The lines ended so far; the one being filled is not among them.
    std::size_t endedLines() const { return lines_.size(); }
    std::vector<std::string> finish() &&;

private:
    double width_;
    const TextMeasure& measure_;
    std::vector<std::string> lines_;
    std::string current_;
    double used_ = 0;
    double blanks_ = 0;                          // the blanks at the line's end, which count once a word follows them
    double wordWidth_ = 0;                       // the width of the word after the line's last blank
    std::size_t wordStart_ = std::string::npos;  // where that word begins
};

void LineBreaker::add(std::string_view point) {
    if (point == "\n") {
        lines_.push_back(std::exchange(current_, {}));
        used_ = blanks_ = wordWidth_ = 0;
        wordStart_ = std::string::npos;
        return;
    }
    const double advance = measure_(point);
    if (point == " ") {
        current_ += point;
        blanks_ += advance;
        wordWidth_ = 0;
        wordStart_ = current_.size();
        return;
    }
    if (!current_.empty() && used_ + blanks_ + advance > width_) {
        std::string word = wordStart_ == std::string::npos ? std::string() : current_.substr(wordStart_);
        if (wordStart_ != std::string::npos) current_.resize(wordStart_);
        lines_.push_back(std::exchange(current_, std::move(word)));
        used_ = wordStart_ == std::string::npos ? 0 : wordWidth_;
        wordStart_ = std::string::npos;
    } else {
        used_ += blanks_;
    }
    blanks_ = 0;
    current_ += point;
    used_ += advance;
    wordWidth_ += advance;
}

std::vector<std::string> LineBreaker::finish() && {
    lines_.push_back(std::move(current_));
    return std::move(lines_);
}

// How many of the text's code points come before the one at which its line `limit` ends (the
// line feed that ends it, or the character that does not fit on it), read no further; all of
// them when the text takes at most `limit` lines. A start of the text that holds that point and
// more than blanks after it takes more lines than `limit`, so that fitting looks no further.
std::size_t pointsWithin(const std::vector<std::string_view>& points, std::size_t limit, double width,
                         const TextMeasure& measure) {
    LineBreaker breaker(width, measure);
    for (std::size_t i = 0; i < points.size(); ++i) {
        breaker.add(points[i]);
        if (breaker.endedLines() >= limit) return i;
    }
    return points.size();
}

// Whether the text takes at most `limit` lines, read only as far as it needs.
bool fits(std::string_view text, std::size_t limit, double width, const TextMeasure& measure) {
    LineBreaker breaker(width, measure);
    bool within = true;
    forEachPoint(text, [&](std::string_view point) {
        breaker.add(point);
        within = breaker.endedLines() < limit;
        return within;
    });
    return within;
}

// The beginning and the end of `units` around an ellipsis, keeping `kept` of them, the beginning
// the odd one.
std::string keeping(const std::vector<std::string_view>& units, std::size_t kept) {
    const std::size_t head = (kept + 1) / 2;
    std::string cut;
    for (std::size_t i = 0; i < head; ++i) cut += units[i];
    cut += ellipsis;
    for (std::size_t i = units.size() - (kept - head); i < units.size(); ++i) cut += units[i];
    return cut;
}

// How many units fit at most, found by halving: keeping fewer never takes more lines.
std::size_t mostKept(const std::vector<std::string_view>& units, std::size_t limit, double width,
                     const TextMeasure& measure) {
    std::size_t low = 0;
    std::size_t high = units.empty() ? 0 : units.size() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(keeping(units, middle), limit, width, measure)) low = middle;
        else high = middle - 1;
    }
    return low;
}

}  // namespace

std::vector<std::string> wrapLines(std::string_view text, double width, const TextMeasure& measure) {
    LineBreaker breaker(width, measure);
    forEachPoint(text, [&](std::string_view point) {
        breaker.add(point);
        return true;
    });
    return std::move(breaker).finish();
}

// Whole words and lines are kept from both ends when at least one fits at each; else the text
// is cut between characters.
std::string elideMiddle(std::string_view text, int lines, double width, const TextMeasure& measure) {
    if (lines <= 0) return {};
    const auto limit = static_cast<std::size_t>(lines);
    if (fits(text, limit, width, measure)) return std::string(text);
    const auto words = pieces(text);
    if (words.size() > 2) {
        const std::size_t kept = mostKept(words, limit, width, measure);
        if (kept >= 2) return keeping(words, kept);
    }
    const auto points = codePoints(text);
    return keeping(points, mostKept(points, limit, width, measure));
}

std::string elideEnd(std::string_view text, int lines, double width, const TextMeasure& measure) {
    if (lines <= 0) return {};
    const auto limit = static_cast<std::size_t>(lines);
    const auto points = codePoints(text);
    const std::size_t within = pointsWithin(points, limit, width, measure);
    if (within == points.size()) return std::string(text);
    const auto cut = [&](std::size_t kept) {
        std::string start;
        for (std::size_t i = 0; i < kept; ++i) start += points[i];
        while (!start.empty() && (start.back() == ' ' || start.back() == '\n')) start.pop_back();
        return start + std::string(ellipsis);
    };
    // Keeping fewer characters never takes more lines, and keeping more than `within` takes
    // too many (or only blanks more, which the cut drops).
    std::size_t low = 0;
    std::size_t high = within;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(cut(middle), limit, width, measure)) low = middle;
        else high = middle - 1;
    }
    return cut(low);
}

std::string elideAfterLead(std::string_view text, std::string_view lead, int lines, double width,
                           const TextMeasure& measure) {
    if (lines <= 0) return {};
    if (!text.starts_with(lead) || fits(text, static_cast<std::size_t>(lines), width, measure))
        return elideEnd(text, lines, width, measure);
    const std::string shortened = elideEnd(lead, 1, width, measure) + std::string(text.substr(lead.size()));
    return elideEnd(shortened, lines, width, measure);
}

}  // namespace quib
