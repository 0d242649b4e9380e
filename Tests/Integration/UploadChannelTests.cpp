// The upload channel against the real quib-host: an approved phone says its upload hello on a
// connection of its own and sends its images as frames.

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "Shared/AttachmentFrame.hpp"
#include "Shared/QuibTarget.hpp"
#include "Tests/Support/Process/HostProcess.hpp"
#include "Tests/Support/ScratchFolder.hpp"
#include "Tests/Support/TestImages.hpp"
#include "Tools/PhoneClient/PhoneClient.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::HostProcess;
using testing::TempHome;

// The host's refusal text when a hello names a target it does not hold; the refusal cases below
// trigger it with T-9 beside the real T-1.
const std::string noSuchTarget = "No target with that id \u2014 it may have been removed";

// A host with one saved target, T-1, and the phone PHONE-1 approved, both stored before it starts.
class UploadHost {
public:
    // The target and the approval are stored before the host starts. If the start fails, `host`
    // stays null, so each test asserts on it before use.
    UploadHost() {
        QuibTarget target;
        target.id = "T-1";
        target.name = "Editor";
        testing::saveTargetsBeforeStart(home, {target});
        testing::approveBeforeStart(home, {testing::adasPhone});
        host = HostProcess::start(home);
    }

    // A connection that said this upload hello.
    std::unique_ptr<PhoneClient> upload(const std::string& deviceID, const std::vector<std::string>& targetIDs,
                                        std::int64_t count, std::int64_t version = 23) {
        // Each upload opens its own connection with the host's pairing code and returns null if
        // that fails. The hello is one JSON line, the manifest wrapped as
        // {"uploadHello":{"_0":manifest}}, with protocol 23 unless a case overrides it.
        auto phone = testing::connectPhone(phoneOptions(*host, host->pairingCode()));
        if (!phone) return nullptr;
        const Json manifest{{"protocolVersion", version},
                            {"deviceName", "Ada's phone"},
                            {"deviceID", deviceID},
                            {"targetIDs", targetIDs},
                            {"count", count}};
        EXPECT_TRUE(phone->sendLine(Json{{"uploadHello", {{"_0", manifest}}}}.dump()));
        return phone;
    }

    // Every line the host sends before it closes the connection.
    std::vector<Json> linesUntilClosed(PhoneClient& phone) {
        // Each line gets up to 10 seconds. The loop ends at the first failed receive, which must
        // be "Connection closed"; a timeout fails that expectation but still returns what came
        // before.
        std::vector<Json> lines;
        for (;;) {
            auto line = phone.receiveLine(10s);
            if (!line) {
                EXPECT_EQ(line.error().message, "Connection closed") << host->log();
                return lines;
            }
            lines.push_back(Json::parse(*line));
        }
    }

    // A refused hello closes its connection while still pending, which counts as a failed
    // handshake of 127.0.0.1; an accepted control hello clears the count before the next.
    void clearFailures() { ASSERT_TRUE(testing::welcomed(*host).phone); }

    // The error_code form of the iterator ends the loop instead of throwing, so a missing inbox
    // folder gives an empty list.
    std::vector<fs::path> inbox() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator it(home.dataHome() / "Quib" / "inbox", error), end; !error && it != end;
             it.increment(error))
            files.push_back(it->path());
        return files;
    }

    TempHome home;
    std::unique_ptr<HostProcess> host;
};

// The header's byte count is the image's own size, and the format defaults to PNG whatever the
// bytes are. The encode result is dereferenced unchecked.
std::string frame(std::int64_t index, const Bytes& image,
                  AttachmentFrame::Format format = AttachmentFrame::Format::png) {
    const AttachmentFrame header{index, format, static_cast<std::int64_t>(image.size()), 1, 1};
    return textOf(*AttachmentFrameWriter::encode(header, image));
}

// Gives the error text only when the host sent exactly one line and it was an error. Any other
// reply gives "", which fails the comparison and shows in the test output.
std::string errorText(const std::vector<Json>& lines) {
    return lines.size() == 1 && lines[0].contains("error") ? lines[0]["error"]["_0"].get<std::string>() : "";
}

TEST(QuibHost, RefusesUploadHellosWithTheirOwnTextAndCloses) {
    UploadHost uploads;
    ASSERT_TRUE(uploads.host);
    const std::string wait = "Waiting for approval on " + uploads.host->name() + " \u2014 open the Quib panel";
    struct Case {
        std::string deviceID;
        std::vector<std::string> targets;
        std::int64_t count;
        std::int64_t version;
        std::string expected;
    };
    // One refusal per rule: 9 attachments against a limit of 8, protocol 4 against 23, one unknown
    // target among known ones, and a device that was never approved.
    for (const Case& refused :
         {Case{"PHONE-1", {"T-1"}, 9, 23, "9 attachments at once \u2014 the limit is 8"},
          Case{"PHONE-1", {"T-1"}, 1, 4, "That phone speaks protocol 4; this computer speaks 23"},
          Case{"PHONE-1", {"T-1", "T-9"}, 1, 23, noSuchTarget}, Case{"STRANGER", {"T-1"}, 1, 23, wait}}) {
        auto phone = uploads.upload(refused.deviceID, refused.targets, refused.count, refused.version);
        ASSERT_TRUE(phone);
        EXPECT_EQ(errorText(uploads.linesUntilClosed(*phone)), refused.expected) << uploads.host->log();
        uploads.clearFailures();
    }
}

TEST(QuibHost, StoresAWholeImageOwnerOnlyAndAnswersOneReceipt) {
    UploadHost uploads;
    ASSERT_TRUE(uploads.host);
    auto phone = uploads.upload("PHONE-1", {"T-1"}, 1);
    ASSERT_TRUE(phone);
    auto ready = phone->receiveCase("uploadReady", 10s);
    ASSERT_TRUE(ready) << ready.error().message << uploads.host->log();
    const std::string batchID = (*ready)["batchID"].get<std::string>();
    // The batch id must be an uppercase version-4 UUID: a 4 starts the third group and 8, 9, A or
    // B starts the fourth.
    EXPECT_TRUE(
        std::regex_match(batchID, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << batchID;

    const Bytes png = testing::onePixelPng();
    ASSERT_TRUE(phone->sendBytes(frame(0, png)));
    const auto lines = uploads.linesUntilClosed(*phone);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["delivered"]["_0"]["targetID"], "T-1");

    const auto files = uploads.inbox();
    ASSERT_EQ(files.size(), 1u);
    // Attachment index 0 is stored with the suffix -1 after the date and time digits.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("quib-[0-9]{8}-[0-9]{6}-1\\.png")))
        << files[0];
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    // Only the owner may read and write the stored image; no other bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::fileContents(files[0]), textOf(png));

    // The inbox removed while the host runs is made again for the next upload.
    fs::remove_all(uploads.home.dataHome() / "Quib" / "inbox");
    phone = uploads.upload("PHONE-1", {"T-1"}, 1);
    ASSERT_TRUE(phone && phone->receiveCase("uploadReady", 10s));
    ASSERT_TRUE(phone->sendBytes(frame(0, png)));
    const auto again = uploads.linesUntilClosed(*phone);
    ASSERT_EQ(again.size(), 1u) << uploads.host->log();
    EXPECT_EQ(again[0]["delivered"]["_0"]["targetID"], "T-1");
    // The count is 1, not 2, because the first upload's file went with the removed folder.
    EXPECT_EQ(uploads.inbox().size(), 1u);
}

TEST(QuibHost, RefusesABadFrameAndDeletesWhatTheUploadStored) {
    UploadHost uploads;
    ASSERT_TRUE(uploads.host);
    auto phone = uploads.upload("PHONE-1", {"T-1"}, 2);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(phone->receiveCase("uploadReady", 10s));
    ASSERT_TRUE(phone->sendBytes(frame(0, testing::onePixelPng())));
    // A batch of 2 allows indices 0 and 1, so index 2 is refused. The message counts from 1 and
    // reads "Attachment 3", and the frame already stored for index 0 is deleted.
    ASSERT_TRUE(phone->sendBytes(frame(2, testing::onePixelPng())));
    EXPECT_EQ(errorText(uploads.linesUntilClosed(*phone)), "Upload refused: Attachment 3 isn't part of a batch of 2");
    EXPECT_TRUE(uploads.inbox().empty());

    auto second = uploads.upload("PHONE-1", {"T-1"}, 1);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->receiveCase("uploadReady", 10s));
    // JPEG bytes sent under the frame's default PNG format, so the claimed type and the real one
    // differ.
    ASSERT_TRUE(second->sendBytes(frame(0, testing::jpegHeader(8, 8))));
    EXPECT_EQ(errorText(uploads.linesUntilClosed(*second)),
              "Upload refused: That attachment claimed public.png and is public.jpeg");
    EXPECT_TRUE(uploads.inbox().empty());
}

}  // namespace
}  // namespace quib
