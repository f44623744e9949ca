// C_Initialize, C_Finalize and the functions that describe the module, its
// slot, the token and the mechanisms.
#include <cstring>
#include <string>

#include "digest_operation.h"
#include "entry.h"
#include "mechanisms.h"

using namespace zarn::pkcs11;

namespace zarn::pkcs11 {

// PKCS#11 text fields have no terminating zero, so the field is first filled with blanks and then
// overwritten from the start. "ZARN" in a 32-byte field leaves 28 blanks; longer text loses its
// end.
void padded(CK_UTF8CHAR* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace zarn::pkcs11

namespace {

constexpr CK_VERSION kLibraryVersion{ZARN_PKCS11_VERSION_MAJOR, ZARN_PKCS11_VERSION_MINOR};

// A serial number that stays the same for a token label.
std::string serialOf(const std::string& label) {
  // Both constants shape every serial number, so changing either would give existing tokens a new
  // identity for hosts that remember the serial.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : label) {
    // The cast stops bytes above 127 from being sign-extended where char is signed, so a label
    // gives the same serial on every platform.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // Sixteen hex digits and the terminating zero; the digits exactly fill the 16-byte serialNumber
  // field.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Leaves the caller holding a shared reference, so the module object outlives a C_Finalize on
// another thread. CKR_OK means the slot exists, not that it has a token; callers that need one
// test for it themselves.
CK_RV slotCall(CK_SLOT_ID slot, std::shared_ptr<Module>& module) {
  module = Module::current();
  if (!module) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return module->validSlot(slot) ? CKR_OK : CKR_SLOT_ID_INVALID;
}

}  // namespace

extern "C" {

ZARN_P11_EXPORT CK_RV C_Initialize(CK_VOID_PTR initArgs) {
  return guarded([&] { return Module::initialize(initArgs); });
}

ZARN_P11_EXPORT CK_RV C_Finalize(CK_VOID_PTR reserved) {
  return guarded([&] { return Module::finalize(reserved); });
}

ZARN_P11_EXPORT CK_RV C_GetInfo(CK_INFO_PTR info) {
  return guarded([&] {
    if (!Module::current()) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    std::memset(info, 0, sizeof *info);
    info->cryptokiVersion = CK_VERSION{CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    padded(info->manufacturerID, sizeof info->manufacturerID, "ZARN");
    info->flags = 0;
    padded(info->libraryDescription, sizeof info->libraryDescription, "ZARN remote signing");
    info->libraryVersion = kLibraryVersion;
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list,
                                    CK_ULONG_PTR count) {
  return guarded([&] {
    const auto module = Module::current();
    if (!module) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    // Only a request limited to slots with a token can give zero. With one slot and no token,
    // CK_TRUE yields 0 and CK_FALSE yields 1.
    const CK_ULONG slots =
        tokenPresent != CK_FALSE && !module->hasTokens() ? 0 : module->slotCount();
    if (list == nullptr) {
      *count = slots;
      return CKR_OK;
    }
    if (*count < slots) {
      *count = slots;
      return CKR_BUFFER_TOO_SMALL;
    }
    // Slot IDs are simply the indexes from 0 to slots - 1.
    for (CK_ULONG slot = 0; slot < slots; ++slot) list[slot] = slot;
    *count = slots;
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  return guarded([&] {
    std::shared_ptr<Module> module;
    const CK_RV rv = slotCall(slot, module);
    if (rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    std::memset(info, 0, sizeof *info);
    // The longer text is 54 bytes, which fits the 64-byte field; padded would silently cut
    // anything beyond that.
    padded(info->slotDescription, sizeof info->slotDescription,
           module->token(slot) ? "ZARN remote signing"
                               : "ZARN remote signing (no token: set ZARN_PKCS11_CONFIG)");
    padded(info->manufacturerID, sizeof info->manufacturerID, "ZARN");
    info->flags = module->token(slot) ? CKF_TOKEN_PRESENT : 0;
    info->hardwareVersion = kLibraryVersion;
    info->firmwareVersion = kLibraryVersion;
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  return guarded([&] {
    std::shared_ptr<Module> module;
    const CK_RV rv = slotCall(slot, module);
    if (rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    const std::shared_ptr<Token> token = module->token(slot);
    // A valid slot can be empty, which has its own return value, distinct from a wrong slot ID.
    if (!token) return CKR_TOKEN_NOT_PRESENT;
    std::memset(info, 0, sizeof *info);
    padded(info->label, sizeof info->label, token->label());
    padded(info->manufacturerID, sizeof info->manufacturerID, "ZARN");
    padded(info->model, sizeof info->model, "remote signing");
    padded(info->serialNumber, sizeof info->serialNumber, serialOf(token->label()));
    info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED |
                  (token->loginRequired() ? CKF_LOGIN_REQUIRED : 0);
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulSessionCount = module->sessions().count(slot);
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulRwSessionCount = module->sessions().readWriteCount(slot);
    info->ulMaxPinLen = 1024;
    info->ulMinPinLen = 0;
    // Tells the host that the token does not report memory sizes, whereas zero would read as no
    // memory.
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = kLibraryVersion;
    info->firmwareVersion = kLibraryVersion;
    // Blank, since the time counts only for tokens with CKF_CLOCK_ON_TOKEN, which is not among the
    // flags above.
    padded(info->utcTime, sizeof info->utcTime, "");
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list,
                                         CK_ULONG_PTR count) {
  return guarded([&] {
    std::shared_ptr<Module> module;
    const CK_RV rv = slotCall(slot, module);
    if (rv != CKR_OK) return rv;
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    if (!module->token(slot)) return CKR_TOKEN_NOT_PRESENT;
    std::vector<CK_MECHANISM_TYPE> types = mechanismTypes();
    // Signing mechanisms come first, then the digests. The digest list must agree with
    // digestMechanism, which C_GetMechanismInfo and C_DigestInit use to recognise a type.
    types.insert(types.end(), digestMechanismTypes().begin(), digestMechanismTypes().end());
    if (list == nullptr) {
      *count = types.size();
      return CKR_OK;
    }
    // The needed count is reported and nothing is copied, so the host can enlarge its list and
    // call again.
    if (*count < types.size()) {
      *count = types.size();
      return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(types.begin(), types.end(), list);
    *count = types.size();
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type,
                                         CK_MECHANISM_INFO_PTR info) {
  return guarded([&] {
    std::shared_ptr<Module> module;
    const CK_RV rv = slotCall(slot, module);
    if (rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    if (!module->token(slot)) return CKR_TOKEN_NOT_PRESENT;
    // Digests use no key, so both key sizes are zero.
    if (digestMechanism(type) != nullptr) {
      info->ulMinKeySize = 0;
      info->ulMaxKeySize = 0;
      info->flags = CKF_DIGEST;
      return CKR_OK;
    }
    if (findMechanism(type) == nullptr) return CKR_MECHANISM_INVALID;
    info->ulMinKeySize = kMinKeyBits;
    info->ulMaxKeySize = kMaxKeyBits;
    // Only signing is offered for these mechanisms, so hosts should not expect verification or
    // encryption from the token.
    info->flags = CKF_SIGN;
    return CKR_OK;
  });
}

}  // extern "C"
