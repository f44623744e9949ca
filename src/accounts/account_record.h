// The names inside the account container document and the password types of
// an account record.
#pragma once

#include <QString>

namespace zarn {

inline constexpr char kAccountsFolderName[] = ".zarn";
inline constexpr char kAccountsFileName[] = ".creds";
inline constexpr char kAccountsRootKey[] = "zarn_accounts";

inline constexpr char kRecordUserName[] = "username";
inline constexpr char kRecordDefault[] = "default";
inline constexpr char kRecordCreated[] = "created";
inline constexpr char kRecordLastEdit[] = "last_edit";
inline constexpr char kRecordPasswordProperties[] = "pw_properties";
inline constexpr char kRecordAuth[] = "auth";

inline constexpr char kPasswordIsPersisted[] = "is_persisted";
inline constexpr char kPasswordType[] = "type";
inline constexpr char kPasswordValue[] = "value";
// The credential store a "winapi" password went to ("secret-service",
// "file"). Records written before it existed have none.
inline constexpr char kPasswordStore[] = "store";

// Written as text in "pw_properties"."type"; index = value.
enum class PasswordType : int { Unknown = 0, Plain = 1, WinApi = 2, Keytab = 3 };

inline constexpr const char* kPasswordTypeNames[] = {"unknown", "plain", "winapi", "keytab"};

inline QString passwordTypeName(PasswordType type) {
  return QString::fromLatin1(kPasswordTypeNames[static_cast<int>(type)]);
}

}  // namespace zarn
