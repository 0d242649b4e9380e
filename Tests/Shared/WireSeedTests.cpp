// Every fuzz seed that holds wire records decodes and encodes again to exactly the text it gave
// when Tests/Fuzz/SeedsReencoded.txt was written; a seed that did not decode fails with the same
// message. The file is the seeds' re-encoding as peers saw it: key order, which optional keys
// appear, how numbers look and what the lenient fields read as. Rewrite it with
// QUIB_UPDATE_SEEDS_REENCODED=1 only when a change of the wire is meant.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Shared/AttachmentFrame.hpp"
#include "Shared/AudioFrame.hpp"
#include "Shared/ClientMessage.hpp"
#include "Shared/HostMessage.hpp"
#include "Shared/LengthPrefixedFramer.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/QuibTarget.hpp"
#include "Shared/UploadChannel.hpp"
#include "Shared/ViewFrame.hpp"

using namespace quib;
namespace fs = std::filesystem;

namespace {

const fs::path seedsFolder = QUIB_FUZZ_SEEDS_DIR;
const fs::path reencodedFile = seedsFolder.parent_path() / "SeedsReencoded.txt";

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seeds of one harness, in the order of their numbers.
std::vector<fs::path> seedsOf(const std::string& harness) {
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(seedsFolder / harness))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    const auto number = [](const fs::path& seed) { return std::stoi(seed.filename().string().substr(5)); };
    std::ranges::sort(seeds, {}, number);
    return seeds;
}

// One line of the file: the text encoded again, or why the decode failed.
template <JsonCodable T>
std::string reencoded(std::string_view text) {
    const auto value = QuibCoder::decode<T>(text);
    if (!value) return "fails: " + value.error().message;
    const auto again = QuibCoder::encode(*value);
    return again ? *again : "does not encode: " + again.error().message;
}

// Each whole seed as one record.
template <JsonCodable T>
std::vector<std::string> wholeSeed(std::string_view seed) {
    return {reencoded<T>(seed)};
}

// Each frame header of a stream seed, read as `headers` reads it. The first two bytes choose the
// harness's read sizes; the frames are cut here at the largest cap of any channel.
std::function<std::vector<std::string>(std::string_view)> frameHeaders(
    std::function<std::vector<std::string>(std::string_view)> headers) {
    return [headers = std::move(headers)](std::string_view seed) {
        std::vector<std::string> lines;
        if (seed.size() < 2) return lines;
        LengthPrefixedCutter cutter(UploadChannel::maxAttachmentBytes);
        for (const auto& piece : cutter.append(seed.substr(2)))
            std::ranges::move(headers(piece.header), std::back_inserter(lines));
        return lines;
    };
}

std::vector<std::string> viewAndAudioHeader(std::string_view header) {
    return {"view " + reencoded<ViewFrame>(header), "audio " + reencoded<AudioFrame>(header)};
}

std::vector<std::string> uploadHeader(std::string_view header) { return {reencoded<AttachmentFrame>(header)}; }

struct Harness {
    std::string name;
    std::function<std::vector<std::string>(std::string_view)> lines;
};

const std::vector<Harness>& harnesses() {
    static const std::vector<Harness> all{
        {"ClientMessage", wholeSeed<ClientMessage>},         {"HostMessage", wholeSeed<HostMessage>},
        {"TargetStore", wholeSeed<std::vector<QuibTarget>>}, {"StreamFrames", frameHeaders(viewAndAudioHeader)},
        {"UploadFrames", frameHeaders(uploadHeader)},
    };
    return all;
}

// Every seed's lines, each as "harness/seed: line".
std::string reencodedSeeds() {
    std::string out;
    for (const auto& harness : harnesses()) {
        for (const auto& seed : seedsOf(harness.name)) {
            for (const auto& line : harness.lines(contentsOf(seed)))
                out += harness.name + '/' + seed.filename().string() + ": " + line + '\n';
        }
    }
    return out;
}

std::map<std::string, std::vector<std::string>> linesBySeed(const std::string& text) {
    std::map<std::string, std::vector<std::string>> seeds;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        seeds[line.substr(0, colon)].push_back(line.substr(colon + 2));
    }
    return seeds;
}

}  // namespace

TEST(WireSeeds, EverySeedEncodesAgainAsItDidBefore) {
    const std::string now = reencodedSeeds();
    if (std::getenv("QUIB_UPDATE_SEEDS_REENCODED")) std::ofstream(reencodedFile, std::ios::binary) << now;
    const auto expected = linesBySeed(contentsOf(reencodedFile));
    const auto actual = linesBySeed(now);
    EXPECT_GT(expected.size(), 50u);
    for (const auto& [seed, lines] : expected) {
        const auto found = actual.find(seed);
        EXPECT_EQ(found == actual.end() ? std::vector<std::string>{} : found->second, lines) << seed;
    }
    for (const auto& [seed, lines] : actual) EXPECT_TRUE(expected.contains(seed)) << seed << " is not in the file";
}
