// Object search and attribute reads. Only the first search of a token may
// talk to the service, to learn its keys; everything else is in memory.
#include <algorithm>

#include "entry.h"

using namespace zarn::pkcs11;

extern "C" {

ZARN_P11_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR search,
                                        CK_ULONG count) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    if (search == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    // Held through the token's search, so a second call on this session cannot start one in
    // between.
    std::lock_guard<std::mutex> lock(call.session->mutex);
    // Tested before searching, so a refused call leaves the running search and its position alone.
    if (call.session->find) return CKR_OPERATION_ACTIVE;
    std::vector<CK_OBJECT_HANDLE> found;
    const CK_RV searched = call.token->find(search, count, found);
    if (searched != CKR_OK) return searched;
    // Stored only after success: a failed search leaves the session free for another
    // C_FindObjectsInit. The handles are a fixed list that later calls step through.
    call.session->find = FindOperation{std::move(found), 0};
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects,
                                    CK_ULONG maxCount, CK_ULONG_PTR count) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    if (count == nullptr || (objects == nullptr && maxCount != 0)) return CKR_ARGUMENTS_BAD;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->find) return CKR_OPERATION_NOT_INITIALIZED;
    FindOperation& find = *call.session->find;
    // next never passes the end of the list, so the subtraction cannot wrap. With 5 handles and a
    // maxCount of 2, successive calls give 2, 2, 1 and then 0, which tells the caller that the
    // search is exhausted.
    const std::size_t take = std::min<std::size_t>(maxCount, find.handles.size() - find.next);
    // A null objects is allowed only with maxCount 0; take is then 0 and nothing is written.
    std::copy_n(find.handles.begin() + static_cast<std::ptrdiff_t>(find.next), take, objects);
    find.next += take;
    *count = take;
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    std::lock_guard<std::mutex> lock(call.session->mutex);
    if (!call.session->find) return CKR_OPERATION_NOT_INITIALIZED;
    // An exhausted search stays active until this call, and the session accepts no new one before
    // it.
    call.session->find.reset();
    return CKR_OK;
  });
}

ZARN_P11_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                          CK_ATTRIBUTE_PTR wanted, CK_ULONG count) {
  return guarded([&] {
    SessionCall call;
    const CK_RV rv = sessionCall(session, call);
    if (rv != CKR_OK) return rv;
    // Takes no session lock, since it uses the session's token but none of its search state.
    const auto entry = call.token->object(object);
    if (!entry) return CKR_OBJECT_HANDLE_INVALID;
    if (wanted == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    return entry->object.read(wanted, count);
  });
}

}  // extern "C"
