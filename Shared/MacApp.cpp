/*
 * Reads and writes an app entry as JSON and turns an app into a target of kind app. On decode, a
 * missing name or bundle id becomes empty text, and missing flags, count and symbol take fixed
 * defaults.
 */
#include "Shared/MacApp.hpp"

#include "Runtime/SecureRandom.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("bundleID", &MacApp::bundleID).orEmpty(),
    field("name", &MacApp::name).orEmpty(),
    field("icon", &MacApp::icon),
    field("symbol", &MacApp::symbol).orDefault("app"),
    field("isRunning", &MacApp::isRunning).orDefault(false),
    field("isAdded", &MacApp::isAdded).orDefault(false),
    field("useCount", &MacApp::useCount).orDefault(0),
    field("lastUsedEpochMillis", &MacApp::lastUsedEpochMillis),
};

}  // namespace

QuibTarget MacApp::asTarget() const {
    QuibTarget t;
    // Each call draws a new random id, so two calls on the same app give targets with different
    // ids.
    t.id = newUuidString();
    t.name = name;
    t.kind = QuibTarget::Kind::app;
    t.bundleID = bundleID;
    t.symbol = symbol;
    return t;
}

MacApp MacApp::fromJson(const Json& json) { return decodeFields<MacApp>(json, fields); }

Json MacApp::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
