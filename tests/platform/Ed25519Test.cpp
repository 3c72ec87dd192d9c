/*
 * Checks signature verification with freshly made test keys and the reading of public keys from
 * hex text. One valid combination of key, message and signature is accepted first; each later call
 * spoils a single part of it, so a refusal has one cause.
 */
#include "platform/Ed25519.hpp"

#include "ReleaseBuilder.hpp"
#include "support/ReleaseArchive.hpp"

#include <gtest/gtest.h>

TEST(Ed25519, VerifiesOnlyTheSignedBytesWithTheRightKey)
{
    const velmora::test::TestSigningKey key;
    const velmora::test::TestSigningKey other;
    ASSERT_EQ(key.publicKey.size(), 32);
    const QByteArray message = "Velmora 2.0 archive bytes";
    const QByteArray signature = velmora::release::sign(key.privateKey, message);
    ASSERT_EQ(signature.size(), 64);

    EXPECT_TRUE(velmora::ed25519::verify(key.publicKey, message, signature));
    EXPECT_FALSE(velmora::ed25519::verify(other.publicKey, message, signature)) << "another key";
    QByteArray tampered = message;
    tampered[3] = 'X';
    EXPECT_FALSE(velmora::ed25519::verify(key.publicKey, tampered, signature)) << "a changed byte";
    QByteArray flipped = signature;
    // Flipping one bit keeps the length at 64, so the signature check itself must refuse it.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(velmora::ed25519::verify(key.publicKey, message, flipped)) << "a changed signature";
    EXPECT_FALSE(velmora::ed25519::verify(key.publicKey, message, signature.left(63))) << "a short signature";
    EXPECT_FALSE(velmora::ed25519::verify({}, message, signature)) << "no key";
}

TEST(Ed25519, PublicKeysAreReadFromExactlySixtyFourHexDigits)
{
    const QString hex = QString(64, u'a');
    // Two digits make one byte: 64 times "a" gives 32 bytes of 0xAA, in either case.
    EXPECT_EQ(velmora::ed25519::publicKeyFromHex(hex), QByteArray(32, '\xaa'));
    EXPECT_EQ(velmora::ed25519::publicKeyFromHex(hex.toUpper()), QByteArray(32, '\xaa'));
    // One digit short, one too many, or the right length with a non-hex letter: each gives an
    // empty key, never a shortened one.
    EXPECT_TRUE(velmora::ed25519::publicKeyFromHex(hex.left(63)).isEmpty());
    EXPECT_TRUE(velmora::ed25519::publicKeyFromHex(hex + u'a').isEmpty());
    EXPECT_TRUE(velmora::ed25519::publicKeyFromHex(QString(63, u'a') + u'g').isEmpty());
    EXPECT_TRUE(velmora::ed25519::publicKeyFromHex({}).isEmpty());
}
