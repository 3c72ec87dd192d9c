#include "platform/Ed25519.hpp"

#include <openssl/evp.h>

#include <memory>

namespace velmora::ed25519 {

namespace {

constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;

// These deleters let unique_ptr release the OpenSSL objects on each way out of verify().
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

QByteArray publicKeyFromHex(const QString& hex)
{
    if (hex.size() != 2 * kKeyBytes)
        return {};
    // QByteArray::fromHex() skips characters that are not digits, so each one is tested first;
    // otherwise a bad text would give a shorter key.
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

bool verify(const QByteArray& publicKey, QByteArrayView message, const QByteArray& signature)
{
    if (publicKey.size() != kKeyBytes || signature.size() != kSignatureBytes)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), kKeyBytes));
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 hashes the message itself: no digest is named and the whole message goes in at once.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            kSignatureBytes, reinterpret_cast<const unsigned char*>(message.data()),
                            static_cast<size_t>(message.size()))
           == 1;
}

} // namespace velmora::ed25519
