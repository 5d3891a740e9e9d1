// The login password: stored as a salted hash, never in the clear. Empty text and the
// marker "947" mean "no password". Start-up, restore and rebuild share one rule.
#pragma once

#include <QString>

class QWidget;

inline constexpr const char *kNoPasswordMarker = "947";
inline constexpr const char *kLoginPrompt = "请输入登陆密码：";
inline constexpr const char *kManagePrompt = "请输入登陆/管理密码：";
inline constexpr const char *kWrongPasswordMessage = "密码错误！";

// False for empty text and for the no-password marker.
bool PasswordIsSet(const QString &stored);
// The value to store for a new password: a salted hash, except that empty text and
// the marker are stored as they are, so that they keep meaning "no password".
QString HashPassword(const QString &password);
// True when stored is a hash of ours (not an old plain-text password).
bool IsPasswordHash(const QString &stored);
// The typed text against the stored value: a hash is verified, an old plain-text
// value (a database from before hashing) is compared exactly. Case matters.
bool VerifyPassword(const QString &typed, const QString &stored);

// The password rule: when a password is set in CurLogPass, asks for it with
// InputPassword (prompt as caption and label) and accepts only the exact text; a wrong
// answer shows "密码错误！" and gives false. True when nothing needs to be asked.
bool CheckLoginPassword(const QString &prompt, QWidget *parent = nullptr);
