// What the module reads out of the library's JSON documents: the sign
// request document, the KVB permissions and the account listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace zarn::pkcs11 {

struct SignDocument {
  std::string status;     // "resolved", "pending", ...
  std::string requestId;  // for asking again while it is pending
  Bytes signature;        // of a resolved request
};

// False for text that is not a sign request document.
bool readSignDocument(const std::string& text, SignDocument& document);

// The GUIDs of the sign operations (use cases) of the KVB permission
// document that match SPID, Key ID and Content ID; hex is compared without
// a "0x" in front and without regard to case.
std::vector<std::string> findUseCases(const std::string& kvbPermissions, const std::string& spid,
                                      std::uint32_t keyId, const std::string& contentId);

// The default account of a zarn_list_accounts() listing, or "".
std::string defaultAccount(const std::string& listing);

}  // namespace zarn::pkcs11
