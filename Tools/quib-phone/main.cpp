// quib-phone: connects to a host like a phone, says hello, waits until this computer approves it,
// then sends what it was given and prints every line the host sends back, one per line on
// standard output.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Runtime/RegularFile.hpp"
#include "Shared/AttachmentFrame.hpp"
#include "Shared/ClientMessage.hpp"
#include "Tools/PhoneClient/PhoneClient.hpp"
#include "Tools/quib-phone/HostTargets.hpp"
#include "Tools/quib-phone/LockoutLedger.hpp"

namespace {

using namespace std::chrono_literals;

// One thing to send once approved, in the order given.
struct Step {
    enum class Kind { line, text, key, upload } kind;
    std::string value;
};

struct Arguments {
    quib::PhoneClient::Options connection;
    std::string deviceID = "quib-phone";
    std::string deviceName = "quib-phone";
    std::optional<std::string> target;
    std::vector<Step> steps;
    double waitSeconds = 2;
};

constexpr const char* usage =
    "usage: quib-phone [--host HOST] --port PORT --code CODE [--device-id ID] [--name NAME]\n"
    "                  [--target TARGET] [--text TEXT]... [--key CHORD]... [--upload FILE]...\n"
    "                  [--send JSON]... [--wait SECONDS]\n"
    "       quib-phone --help|--version\n"
    "Connects like a phone to the host on HOST (default 127.0.0.1) and says hello. Until this\n"
    "computer approves the phone (quibctl approve ID) it waits, or ends when the host refuses it\n"
    "(or on Ctrl-C). Then it sends each --text, --key, --upload and --send in the order given, to\n"
    "TARGET (its id, a unique beginning of the id, or its name) or else the active target, and\n"
    "prints every line the host sends until SECONDS (default 2) pass after the last or the host\n"
    "closes. A CHORD is a key with its modifiers: return, ctrl+c, shift+tab, alt+f, super+v.\n"
    "FILE is a PNG or JPEG image.\n";

constexpr std::string_view valuedOptions[] = {"--host", "--port", "--code",   "--device-id", "--name", "--target",
                                              "--text", "--key",  "--upload", "--send",      "--wait"};

std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> seconds(const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0) || value > 86400) return std::nullopt;
    return value;
}

std::optional<Step::Kind> stepKind(std::string_view option) {
    if (option == "--send") return Step::Kind::line;
    if (option == "--text") return Step::Kind::text;
    if (option == "--key") return Step::Kind::key;
    if (option == "--upload") return Step::Kind::upload;
    return std::nullopt;
}

// Reads one option and its value; false with a message on standard error when it is unusable.
bool take(Arguments& args, std::string_view option, const std::string& value) {
    if (const auto kind = stepKind(option)) args.steps.push_back({*kind, value});
    else if (option == "--host") args.connection.host = value;
    else if (option == "--code") args.connection.pairingCode = value;
    else if (option == "--device-id") args.deviceID = value;
    else if (option == "--name") args.deviceName = value;
    else if (option == "--target") args.target = value;
    else if (option == "--port") {
        auto port = wholeNumber(value);
        if (!port || *port < 1 || *port > 65535) {
            std::cerr << "quib-phone: --port must be a number from 1 to 65535\n";
            return false;
        }
        args.connection.port = static_cast<std::uint16_t>(*port);
    } else if (option == "--wait") {
        auto wait = seconds(value);
        if (!wait) {
            std::cerr << "quib-phone: --wait must be a number of seconds from 0 to 86400\n";
            return false;
        }
        args.waitSeconds = *wait;
    } else {
        std::cerr << "quib-phone: unknown option " << option << "\n" << usage;
        return false;
    }
    return true;
}

// The arguments, or the exit status when there is nothing to run: 0 after --help or --version,
// 2 after a mistake (said on standard error, with the usage).
std::variant<Arguments, int> parse(int argc, char** argv) {
    Arguments args;
    bool sawPort = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            return 0;
        }
        if (option == "--version" || option == "-V") {
            std::cout << "quib-phone " << QUIB_VERSION << "\n";
            return 0;
        }
        if (std::find(std::begin(valuedOptions), std::end(valuedOptions), option) == std::end(valuedOptions)) {
            std::cerr << "quib-phone: unknown option " << option << "\n" << usage;
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "quib-phone: " << option << " needs a value\n" << usage;
            return 2;
        }
        if (!take(args, option, argv[++i])) return 2;
        sawPort = sawPort || option == "--port";
    }
    if (!sawPort || args.connection.pairingCode.empty()) {
        std::cerr << "quib-phone: --port and --code are required\n" << usage;
        return 2;
    }
    return args;
}

// "ctrl+shift+tab": the last word is the key, the others its modifiers.
std::optional<quib::KeyChord> chordOf(std::string_view text) {
    quib::KeyChord chord("");
    for (std::size_t plus; (plus = text.find('+')) != std::string_view::npos && plus + 1 < text.size();
         text.remove_prefix(plus + 1)) {
        const std::string_view word = text.substr(0, plus);
        if (word == "ctrl" || word == "control") chord.control = true;
        else if (word == "alt" || word == "option") chord.option = true;
        else if (word == "shift") chord.shift = true;
        else if (word == "cmd" || word == "command" || word == "super") chord.command = true;
        else return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    chord.key = std::string(text);
    return chord;
}

std::optional<quib::AttachmentFrame::Format> formatOf(const std::string& bytes) {
    if (bytes.starts_with("\x89PNG")) return quib::AttachmentFrame::Format::png;
    if (bytes.starts_with("\xFF\xD8\xFF")) return quib::AttachmentFrame::Format::jpeg;
    return std::nullopt;
}

// A host message's case and payload.
std::pair<std::string, quib::Json> caseOf(const std::string& line) {
    const quib::Json message = quib::Json::parse(line, nullptr, false);
    if (!message.is_object() || message.size() != 1) return {};
    const auto& payload = message.begin().value();
    return {message.begin().key(), payload.is_object() && payload.contains("_0") ? payload["_0"] : payload};
}

// The control connection: every line the host sends on it is printed, and what it says of the
// targets is kept for choosing one.
struct Control {
    quib::PhoneClient& phone;
    quib::HostTargets targets;

    std::optional<std::string> receive(std::chrono::milliseconds timeout) {
        auto line = phone.receiveLine(timeout);
        if (!line) return std::nullopt;
        std::cout << *line << std::endl;
        targets.read(*line);
        return *line;
    }
    // Prints the lines that are already waiting, without blocking.
    void printWaiting() {
        while (receive(0ms)) {}
    }
};

// Every line the host sends on an upload's connection until it closes, printed.
void printUntilClosed(quib::PhoneClient& channel) {
    while (auto line = channel.receiveLine(30s)) std::cout << *line << std::endl;
}

// Until the host answers an upload's hello: success once it is ready for the image, else its
// reason (the error it sent before closing), every line meanwhile printed.
quib::Result<void> awaitUploadReady(quib::PhoneClient& channel) {
    for (;;) {
        auto line = channel.receiveLine(30s);
        if (!line) {
            const bool closed = channel.isClosed();
            return quib::fail(closed ? "the host closed the upload's connection without a word"
                                     : "the host did not answer the upload (" + line.error().message + ")");
        }
        std::cout << *line << std::endl;
        const auto [name, payload] = caseOf(*line);
        if (name == "uploadReady") return {};
        if (name == "error" && payload.is_string())
            return quib::fail("the host refused the upload: " + payload.get<std::string>());
    }
}

// An upload channel of its own: its hello, the host's go-ahead, the one image, the receipt.
quib::Result<void> upload(const Arguments& args, const std::string& targetID, const std::string& file) {
    const auto bytes = quib::readRegularFile(file, 64 * 1024 * 1024);
    if (!bytes) return quib::fail("cannot read " + file);
    const auto format = formatOf(*bytes);
    if (!format) return quib::fail(file + " is neither a PNG nor a JPEG image");
    auto channel = quib::PhoneClient::connect(args.connection);
    if (!channel) return channel.error();
    quib::AttachmentManifest manifest;
    manifest.deviceName = args.deviceName;
    manifest.deviceID = args.deviceID;
    manifest.targetIDs = {targetID};
    manifest.count = 1;
    if (auto sent = (*channel)->send(quib::ClientMessage{quib::ClientMessage::UploadHello{manifest}}); !sent)
        return sent;
    if (auto ready = awaitUploadReady(**channel); !ready) return ready;
    // The size stated is the phone's word only; the host reads the image itself.
    const quib::AttachmentFrame header{0, *format, static_cast<std::int64_t>(bytes->size()), 1, 1};
    auto frame = quib::AttachmentFrameWriter::encode(header, quib::bytesOf(*bytes));
    if (!frame) return frame.error();
    if (auto sent = (*channel)->sendBytes(quib::textOf(*frame)); !sent) return sent;
    printUntilClosed(**channel);
    return {};
}

// The target a step goes to: the one --target names, else none for text and keys (the host
// takes its active target) and the active target the host announced for an upload, which names
// its target itself.
quib::Result<std::optional<std::string>> targetFor(Control& control, const Arguments& args, Step::Kind kind) {
    if (!args.target && kind != Step::Kind::upload) return std::optional<std::string>();
    auto chosen = control.targets.choose(args.target);
    if (!chosen) return chosen.error();
    return std::optional<std::string>(*chosen);
}

quib::Result<void> send(Control& control, const Arguments& args, const Step& step) {
    using quib::ClientMessage;
    if (step.kind == Step::Kind::line) return control.phone.sendLine(step.value);
    auto target = targetFor(control, args, step.kind);
    if (!target) return target.error();
    switch (step.kind) {
        case Step::Kind::text:
            return control.phone.send(
                ClientMessage{ClientMessage::Text{quib::TextPayload{step.value, *target, std::nullopt}}});
        case Step::Kind::key: {
            const auto chord = chordOf(step.value);
            if (!chord) return quib::fail("--key " + step.value + " is no chord (ctrl+c, shift+tab, return)");
            return control.phone.send(ClientMessage{ClientMessage::Key{quib::KeyPayload{*chord, *target}}});
        }
        case Step::Kind::upload: return upload(args, **target, step.value);
        case Step::Kind::line: break;
    }
    return {};
}

bool approvedIn(const quib::Json& status) {
    return status.is_object() && status.value("deviceApproved", quib::Json(false)) == quib::Json(true);
}

// Until this computer approves the phone: true once it has, false (said why) once the host
// refused it or went away. Every line that comes meanwhile is printed.
bool awaitApproval(Control& control, const Arguments& args) {
    bool told = false;
    std::string lastError;
    for (;;) {
        auto line = control.receive(60s);
        if (!line && control.phone.isClosed()) {
            std::cerr << "quib-phone: refused: " << (lastError.empty() ? "the host closed the connection" : lastError)
                      << "\n";
            return false;
        }
        if (!line) continue;
        const auto [name, payload] = caseOf(*line);
        if (name == "error" && payload.is_string()) lastError = payload.get<std::string>();
        const quib::Json status = name == "welcome" ? payload.value("status", quib::Json()) : payload;
        if ((name == "welcome" || name == "status") && approvedIn(status)) return true;
        if (name == "welcome" && !told) {
            std::cerr << "quib-phone: waiting for approval on this computer: quibctl approve " << args.deviceID
                      << " (Ctrl-C gives up)" << std::endl;
            told = true;
        }
    }
}

// A target named by its name needs the host's whole list, which follows the approval.
void awaitTargets(Control& control, const Arguments& args) {
    if (!args.target) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!control.targets.listed() && !control.phone.isClosed() && std::chrono::steady_clock::now() < deadline)
        control.receive(100ms);
}

// Says why the connection did not come about, with the lock-out left as far as this tool knows.
void explain(const quib::Error& error, quib::PhoneClient::Refusal refusal, quib::LockoutLedger& ledger) {
    using Refusal = quib::PhoneClient::Refusal;
    std::cerr << "quib-phone: " << error.message;
    if (refusal == Refusal::pairingCode) {
        if (const auto lock = ledger.failed()) std::cerr << "; locked out for " << *lock << " s";
        std::cerr << " (quibctl code shows the host's)";
    } else if (refusal == Refusal::turnedAway) {
        if (const auto left = ledger.remaining()) std::cerr << "; locked out for " << *left << " s";
    }
    std::cerr << "\n";
}

void printFor(Control& control, double waitSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(waitSeconds));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (control.receive(std::max(left, 0ms))) continue;
        if (control.phone.isClosed()) std::cerr << "quib-phone: the host closed the connection\n";
        return;
    }
}

// Sends each step in turn. A step the host refused, or that could not be made, is said on
// standard error and the next one goes all the same, while the connection lasts; false when
// any failed.
bool sendSteps(Control& control, const Arguments& args) {
    bool allSent = true;
    for (const Step& step : args.steps) {
        if (control.phone.isClosed()) return false;
        control.printWaiting();
        if (auto sent = send(control, args, step); !sent) {
            std::cerr << "quib-phone: " << sent.error().message << "\n";
            allSent = false;
        }
    }
    return allSent;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Arguments& args = std::get<Arguments>(parsed);

    quib::LockoutLedger ledger(quib::LockoutLedger::defaultFolder(), args.connection.host, args.connection.port);
    quib::PhoneClient::Refusal refusal{};
    auto phone = quib::PhoneClient::connect(args.connection, &refusal);
    if (!phone) {
        explain(phone.error(), refusal, ledger);
        return 1;
    }
    ledger.succeeded();
    Control control{**phone, {}};
    if (auto hello = control.phone.sendHello(args.deviceID, args.deviceName); !hello) {
        std::cerr << "quib-phone: " << hello.error().message << "\n";
        return 1;
    }
    if (!awaitApproval(control, args)) return 1;
    awaitTargets(control, args);
    const bool allSent = sendSteps(control, args);
    printFor(control, args.waitSeconds);
    control.phone.close();
    return allSent ? 0 : 1;
}
