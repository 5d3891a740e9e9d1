/*
 * Stores and checks the login password in libsodium's Argon2 string format. HashPassword makes the
 * value to store, and IsPasswordHash tells it apart from an old plain-text value. VerifyPassword
 * checks typed text against either kind, and CheckLoginPassword prompts only when CurLogPass holds
 * a set password. Sodium is initialised on first use.
 */
#include "uPassword.h"

#include "Dialogs.h"
#include "uPassInput.h"
#include "uPub.h"

#include <sodium.h>

#include <mutex>

namespace {

void initSodium()
{
    // call_once runs sodium_init a single time even with concurrent callers; a failure ends the
    // program.
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            qFatal("libsodium cannot be initialised");
    });
}

}  // namespace

bool PasswordIsSet(const QString &stored)
{
    return !stored.isEmpty() && stored != QLatin1String(kNoPasswordMarker);
}

QString HashPassword(const QString &password)
{
    if (!PasswordIsSet(password))
        return password;
    initSodium();
    const QByteArray utf8 = password.toUtf8();
    // The buffer receives the zero-terminated encoded string carrying salt and limits, so nothing
    // else needs storing.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        qFatal("out of memory while hashing the password");
    return QString::fromLatin1(hash);
}

bool IsPasswordHash(const QString &stored)
{
    if (!stored.startsWith(QLatin1String("$argon2")))
        return false;
    initSodium();
    const QByteArray text = stored.toLatin1();
    // needs_rehash gives -1 only for an unreadable string; 0 and 1 both mean a valid hash, so one
    // made under other limits still counts.
    return crypto_pwhash_str_needs_rehash(text.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != -1;
}

bool VerifyPassword(const QString &typed, const QString &stored)
{
    if (!IsPasswordHash(stored))
        return typed == stored;
    const QByteArray utf8 = typed.toUtf8();
    const QByteArray hash = stored.toLatin1();
    // Salt and limits are read from the stored string itself.
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

bool CheckLoginPassword(const QString &prompt, QWidget *parent)
{
    if (!PasswordIsSet(CurLogPass))
        return true;
    // The prompt serves as both caption and hint.
    const QString typed = InputPassword(prompt, prompt, parent);
    if (VerifyPassword(typed, CurLogPass))
        return true;
    dlg::error(QString::fromUtf8(kWrongPasswordMessage), parent);
    return false;
}
