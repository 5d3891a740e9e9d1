// Where the updater looks for its server and for the publisher's public key. Each is
// an environment variable first, else a one-line file beside the program.
#pragma once

#include <QByteArray>
#include <QString>

namespace update {

inline constexpr const char *kServerVariable = "QUILVANE_UPDATE_URL";
inline constexpr const char *kServerFile = "UpdateServer.txt";
inline constexpr const char *kKeyVariable = "QUILVANE_UPDATE_KEY";
inline constexpr const char *kKeyFile = "UpdateKey.txt";

// The update server's root address (http or https, no trailing "/"); empty when none
// is set or the setting is not such an address.
QString baseAddress(const QString &programFolder);

// The publisher's public key (32 bytes); empty when none is set or it is malformed.
QByteArray publicKey(const QString &programFolder);

}  // namespace update
