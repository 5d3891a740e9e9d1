/*
 * Wraps libsodium's Ed25519 detached signatures for the updater and the signing tool. decodeKey
 * reads keys from hex or base64 text. signDetached writes signatures as one base64 line, which
 * verifyDetached trims and decodes again. Each entry point first calls sodiumReady.
 */
#include "UpdateSignature.h"

#include <sodium.h>

#include <cctype>

namespace update {

namespace {

bool sodiumReady()
{
    // As a function-local static, sodium_init runs once, on first use, and its result is kept for
    // every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isHex(const QByteArray &t)
{
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

QByteArray decodeKey(const QByteArray &text, qsizetype size)
{
    const QByteArray t = text.trimmed();
    // Hex is tried only when the length is exactly twice the key size, e.g. 64 characters for a
    // 32-byte public key. Anything else must be strict base64 that decodes to exactly size bytes.
    if (t.size() == size * 2 && isHex(t))
        return QByteArray::fromHex(t);
    const auto decoded = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == size)
        return decoded.decoded;
    return QByteArray();
}

}  // namespace

QByteArray decodePublicKey(const QString &text)
{
    // toLatin1 turns characters outside Latin-1 into '?', which is neither hex nor base64, so such
    // text gives an empty key.
    return decodeKey(text.toLatin1(), crypto_sign_PUBLICKEYBYTES);
}

QByteArray decodeSecretKey(const QByteArray &text)
{
    return decodeKey(text, crypto_sign_SECRETKEYBYTES);
}

bool verifyDetached(const QByteArray &data, const QByteArray &signatureFile, const QByteArray &publicKey)
{
    // Signature texts over 1024 bytes are refused before decoding; a 64-byte signature needs only
    // 88 base64 characters.
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || signatureFile.size() > 1024)
        return false;
    const auto sig = QByteArray::fromBase64Encoding(signatureFile.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!sig || sig.decoded.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

void makeKeyPair(QByteArray &secretKey, QByteArray &publicKey)
{
    sodiumReady();
    secretKey.resize(crypto_sign_SECRETKEYBYTES);
    publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
}

QByteArray signDetached(const QByteArray &data, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return QByteArray();
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    // Base64 of the 64 bytes plus a newline, the one-line form that verifyDetached trims back.
    return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toBase64() + '\n';
}

}  // namespace update
