// Detached Ed25519 signatures (libsodium) of the update list and of every file of an
// update. A signature file lies beside the file it signs, named as that file with
// ".sig" appended, and holds the 64-byte signature in base64 on one line.
#pragma once

#include <QByteArray>
#include <QString>

namespace update {

inline constexpr const char *kSignatureSuffix = ".sig";

// A public key of 32 bytes from its text (base64 or hex, blanks around ignored);
// empty when the text is no such key.
QByteArray decodePublicKey(const QString &text);

// True when signatureFile (the content of a ".sig" file) is a valid signature of data
// made with the secret half of publicKey.
bool verifyDetached(const QByteArray &data, const QByteArray &signatureFile, const QByteArray &publicKey);

// For the signing tool: a new key pair (secret key 64 bytes, public key 32 bytes).
void makeKeyPair(QByteArray &secretKey, QByteArray &publicKey);
// The content of the ".sig" file of data.
QByteArray signDetached(const QByteArray &data, const QByteArray &secretKey);
// A secret key of 64 bytes from its base64 text; empty when it is none.
QByteArray decodeSecretKey(const QByteArray &text);

}  // namespace update
