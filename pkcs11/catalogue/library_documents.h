// What the catalogue reads out of the library's JSON documents: the sign
// request document, the KVB permissions and the account listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace zarn::catalogue {

struct SignDocument {
  std::string status;     // "resolved", "pending", ...
  std::string requestId;  // for asking again while it is pending
  Bytes signature;        // of a resolved request
};

// False for text that is not a sign request document.
bool readSignDocument(const std::string& text, SignDocument& document);

// A sign operation the account may sign with, as the KVB permission
// document lists it (its use cases only hold operations with "signers").
struct UseCase {
  std::string name;
  std::string guid;
  std::string spid;  // the project's, hex as the server writes it
  std::optional<std::uint32_t> keyId;
  std::string contentId;
};

// Every use case of the KVB permission document, in its order.
std::vector<UseCase> readUseCases(const std::string& kvbPermissions);

// The GUIDs of the use cases that match SPID, Key ID and Content ID; hex is
// compared without a "0x" in front and without regard to case.
std::vector<std::string> findUseCases(const std::vector<UseCase>& useCases, const std::string& spid,
                                      std::uint32_t keyId, const std::string& contentId);

struct ListedAccount {
  std::string user;
  bool isDefault = false;
  bool passwordPersisted = false;
};

// The accounts of a zarn_list_accounts() listing.
std::vector<ListedAccount> readAccountListing(const std::string& listing);

}  // namespace zarn::catalogue
