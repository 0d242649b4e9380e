#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "Shared/QuibTransport.hpp"

namespace quib::testing {

// The first flight a phone sends on connecting, its whole ClientHello offering the key derived
// from `pairingCode`, as bytes to write on a plain socket; empty when it cannot be made.
inline std::string clientHello(const std::string& pairingCode) {
    auto context =
        QuibTransport::clientContext(QuibTransport::parameters(pairingCode, QuibTransport::Derivation::current()));
    if (!context) return {};
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new((*context)->native_handle()), SSL_free);
    if (!ssl) return {};
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_connect_state(ssl.get());
    (void)SSL_do_handshake(ssl.get());  // waits for the host's answer, having written its hello
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(out, &bytes);
    return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace quib::testing
