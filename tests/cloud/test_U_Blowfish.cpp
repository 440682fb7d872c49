// Blowfish: the built-in cipher against the published test vectors, and both implementations
// giving the same padded ECB bytes.
#include "cloud/U_Blowfish.h"

#include <gtest/gtest.h>

namespace {

struct Vector {
    const char* Key;
    const char* Plain;
    const char* Cipher;
};

// From the test vectors published with the algorithm (Eric Young's set).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
};

QByteArray Hex(const char* AText) { return QByteArray::fromHex(AText); }

} // namespace

TEST(Blowfish, BuiltinMatchesThePublishedVectors)
{
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.Key);
        const TBlowfishCipher bf(Hex(v.Key));
        const QByteArray plain = Hex(v.Plain);
        QByteArray out(8, 0);
        bf.EncryptBytes(reinterpret_cast<const uint8_t*>(plain.constData()), reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out.toHex().toUpper().toStdString(), v.Cipher);
        QByteArray back(8, 0);
        bf.DecryptBytes(reinterpret_cast<const uint8_t*>(out.constData()), reinterpret_cast<uint8_t*>(back.data()));
        EXPECT_EQ(back, plain);
    }
}

TEST(Blowfish, OpenSslAndBuiltinAgreeOnPaddedEcb)
{
    ASSERT_EQ(DefaultBlowfishBackend(), TBlowfishBackend::OpenSSL)
        << "OpenSSL's legacy provider is part of the build machine (libssl3)";
    const QByteArray key = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    for (int len : {0, 1, 7, 8, 9, 15, 16, 17, 100}) {
        SCOPED_TRACE(len);
        QByteArray plain(len, 0);
        for (int i = 0; i < len; ++i)
            plain[i] = char(i * 37 + 11);
        const QByteArray a = BlowfishEcbEncrypt(key, plain, TBlowfishBackend::OpenSSL);
        const QByteArray b = BlowfishEcbEncrypt(key, plain, TBlowfishBackend::Builtin);
        EXPECT_EQ(a.size(), (len / 8 + 1) * 8);
        EXPECT_EQ(a, b);
        EXPECT_EQ(BlowfishEcbDecrypt(key, a, TBlowfishBackend::Builtin).value_or("x"), plain);
        EXPECT_EQ(BlowfishEcbDecrypt(key, b, TBlowfishBackend::OpenSSL).value_or("x"), plain);
    }
}

TEST(Blowfish, BadInputDecryptsToNothing)
{
    const QByteArray key("0123456789abcdef");
    const QByteArray good = BlowfishEcbEncrypt(key, "hello");
    for (auto backend : {TBlowfishBackend::OpenSSL, TBlowfishBackend::Builtin}) {
        EXPECT_FALSE(BlowfishEcbDecrypt(key, good.left(7), backend));
        EXPECT_FALSE(BlowfishEcbDecrypt(key, {}, backend));
        EXPECT_FALSE(BlowfishEcbDecrypt("abc", good, backend)); // key too short
    }
    EXPECT_TRUE(BlowfishEcbEncrypt(QByteArray(57, 'k'), "x").isEmpty());
}
