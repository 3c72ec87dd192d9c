#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Ed25519 signatures (OpenSSL). Keys are the 32 raw bytes, signatures the 64 raw bytes.
namespace ed25519 {

// The 32 bytes written as 64 hexadecimal digits; empty for anything else.
QByteArray publicKeyFromHex(const QString& hex);

// False for a key or signature of the wrong size and for any failure inside the library.
bool verify(const QByteArray& publicKey, QByteArrayView message, const QByteArray& signature);

} // namespace ed25519
} // namespace velmora
