/*
 * Builds and reads the texts of UPnP port mapping: SSDP search messages and their header lines,
 * device descriptions, and SOAP requests and answers. Reading goes through parsed, which yields a
 * pugixml document or nothing. forEachElement then walks that document in document order while a
 * visitor matches elements by localName and takes their text with textOf. Requests are plain
 * string concatenation, with the caller's values put in unchanged, and nothing is kept between
 * calls.
 */
#include "QuibHost/Reach/Wire/UPnPWire.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quib {
namespace {

constexpr std::string_view spacesAndTabs = " \t";
constexpr std::string_view whiteSpace = " \t\r\n\v\f";

// Returns the slice between the first and last character not in junk, so " \tA b\r\n" with
// whiteSpace gives "A b"; text that is empty or all junk gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view junk) {
    const auto first = text.find_first_not_of(junk);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(junk) - first + 1);
}

// The four-iterator std::equal answers false when the lengths differ; each char passes through
// unsigned char first, since std::tolower is undefined for negative values other than EOF.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view localName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    // Keeps what follows the last colon, so "s:Envelope" gives "Envelope"; a name without a prefix
    // is returned whole.
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isElement(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && localName(node) == name;
}

// The element's own text (its character data and CDATA children, not its descendants'), trimmed.
std::string textOf(const pugi::xml_node& element) {
    std::string text;
    // Text split by child elements is joined: for "<a> 7<b>x</b>18 </a>" the pieces " 7" and "18 "
    // give "718", and the "x" of b is left out.
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return std::string(trimmed(text, whiteSpace));
}

std::string childText(const pugi::xml_node& parent, std::string_view name) {
    // Only direct children count and the first match wins; a missing child and an empty one both
    // give "", which controlURL treats as naming no URL.
    for (const pugi::xml_node& child : parent.children()) {
        if (isElement(child, name)) return textOf(child);
    }
    return {};
}

// The text as a document, or nothing when it is not well-formed XML. The default options read
// no document type and expand only XML's own entities; an unknown reference stays as it is.
std::unique_ptr<pugi::xml_document> parsed(std::string_view xml) {
    auto document = std::make_unique<pugi::xml_document>();
    const auto result = document->load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) return nullptr;
    return document;
}

// Calls `visit` for every element of the document in document order, until it answers false.
template <class Visit>
void forEachElement(pugi::xml_document& document, Visit visit) {
    struct Walker final : pugi::xml_tree_walker {
        explicit Walker(Visit& v) : visit(v) {}
        // Non-element nodes answer true, so text, comments and declarations never stop the walk;
        // only the visitor's false ends traverse early. The reference to visit stays valid because
        // traverse finishes before forEachElement returns.
        bool for_each(pugi::xml_node& node) override { return node.type() != pugi::node_element || visit(node); }
        Visit& visit;
    } walker(visit);
    document.traverse(walker);
}

}  // namespace

std::string UPnPWire::searchMessage(std::string_view target) {
    // SSDP's multicast group and port; MX asks devices to spread their answers over up to 2
    // seconds, and an empty line ends the message after the target.
    std::string message =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ";
    message += target;
    message += "\r\n\r\n";
    return message;
}

std::optional<std::string> UPnPWire::header(std::string_view name, std::string_view message) {
    while (!message.empty()) {
        const auto end = message.find('\n');
        std::string_view line = message.substr(0, end);
        message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The split is at the first colon, so a URL value keeps its own colons, and "location : x"
        // matches "LOCATION". Lines without a colon, such as the status line and the blank line
        // after the headers, are skipped.
        if (equalIgnoringCase(trimmed(line.substr(0, colon), spacesAndTabs), name)) {
            return std::string(trimmed(line.substr(colon + 1), spacesAndTabs));
        }
    }
    return std::nullopt;
}

std::optional<std::vector<UPnPWire::Service>> UPnPWire::services(std::string_view description) {
    const auto document = parsed(description);
    if (!document) return std::nullopt;
    std::vector<Service> found;
    forEachElement(*document, [&found](const pugi::xml_node& element) {
        // Matches service elements at any depth and under any prefix, so services of embedded
        // devices are listed too. A well-formed description with none gives an empty list, not
        // nothing.
        if (localName(element) == "service") {
            found.push_back({childText(element, "serviceType"), childText(element, "controlURL")});
        }
        return true;
    });
    return found;
}

std::optional<std::string> UPnPWire::controlURL(std::string_view type, const std::vector<Service>& services) {
    const auto match = std::find_if(services.begin(), services.end(), [type](const Service& service) {
        // The type must match exactly, letter case included; a service of that type with an empty
        // controlURL is passed over, so a later one can be chosen.
        return service.type == type && !service.controlURL.empty();
    });
    if (match == services.end()) return std::nullopt;
    return match->controlURL;
}

std::string UPnPWire::soapAction(std::string_view serviceType, std::string_view action) {
    std::string value = "\"";
    value += serviceType;
    value += "#";
    value += action;
    value += "\"";
    return value;
}

std::string UPnPWire::soapBody(std::string_view serviceType, std::string_view action, std::string_view arguments) {
    std::string body =
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
    // The action element takes the prefix u bound to the service type; action and arguments go in
    // unescaped, so they must already be well-formed XML.
    body += action;
    body += " xmlns:u=\"";
    body += serviceType;
    body += "\">";
    body += arguments;
    body += "</u:";
    body += action;
    body += "></s:Body></s:Envelope>";
    return body;
}

std::string UPnPWire::addPortMappingArguments(std::uint16_t port, std::string_view internalClient,
                                              std::uint32_t lease) {
    return addPortMappingArguments(port, port, internalClient, lease);
}

std::string UPnPWire::addPortMappingArguments(std::uint16_t externalPort, std::uint16_t internalPort,
                                              std::string_view internalClient, std::uint32_t lease) {
    std::string arguments = "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + std::to_string(externalPort) +
                            "</NewExternalPort><NewProtocol>TCP</NewProtocol><NewInternalPort>" +
                            std::to_string(internalPort) + "</NewInternalPort><NewInternalClient>";
    arguments += internalClient;
    // The description is always "Quib", with NewEnabled 1 and an empty NewRemoteHost;
    // internalClient goes in as it is.
    arguments +=
        "</NewInternalClient><NewEnabled>1</NewEnabled>"
        "<NewPortMappingDescription>Quib</NewPortMappingDescription><NewLeaseDuration>" +
        std::to_string(lease) + "</NewLeaseDuration>";
    return arguments;
}

// DeletePortMapping takes the same three arguments as GetSpecificPortMappingEntry, so one builder
// serves both.
std::string UPnPWire::deletePortMappingArguments(std::uint16_t port) { return portMappingEntryArguments(port); }

std::string UPnPWire::portMappingEntryArguments(std::uint16_t port) {
    return "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + std::to_string(port) +
           "</NewExternalPort><NewProtocol>TCP</NewProtocol>";
}

std::optional<std::string> UPnPWire::elementText(std::string_view name, std::string_view xml) {
    const auto document = parsed(xml);
    if (!document) return std::nullopt;
    std::optional<std::string> text;
    forEachElement(*document, [&](const pugi::xml_node& element) {
        if (localName(element) == name) text = textOf(element);
        // Stopping once text is set makes the first match in document order win; a match with no
        // text sets "", so an empty string comes back rather than nothing.
        return !text;
    });
    return text;
}

std::string UPnPWire::faultText(std::string_view answer) {
    const auto document = parsed(answer);
    if (!document) return {};
    std::optional<std::string> description;
    std::optional<std::string> faultString;
    forEachElement(*document, [&](const pugi::xml_node& element) {
        if (localName(element) == "errorDescription") description = textOf(element);
        if (localName(element) == "faultstring" && !faultString) faultString = textOf(element);
        // The walk goes on until an errorDescription is found, so it is preferred even after an
        // earlier faultstring, of which only the first is kept.
        return !description;
    });
    return description.value_or(faultString.value_or(""));
}

namespace {

// A decimal number from `low` to `high`, the whole text.
std::optional<int> numberIn(const std::optional<std::string>& text, int low, int high) {
    // Capping the length at six digits keeps value at most 999999, so the int cannot overflow.
    // Signs and other characters give nothing, while leading zeros pass, so "0718" reads as 718.
    if (!text || text->empty() || text->size() > 6) return std::nullopt;
    int value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> UPnPWire::errorCode(std::string_view answer) {
    return numberIn(elementText("errorCode", answer), 0, 999999);
}

std::optional<std::uint16_t> UPnPWire::reservedPort(std::string_view answer) {
    // Port 0 and values such as "70000" give nothing, so the cast below keeps the value exactly.
    const auto port = numberIn(elementText("NewReservedPort", answer), 1, 65535);
    if (!port) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

}  // namespace quib
