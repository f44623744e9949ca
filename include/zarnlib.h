// ZARNlib: client library of the ZARN remote code-signing service.
//
// Every function returns a status (0 success, 1 failure, 2 asynchronous
// signing, 3 authentication needed) and stores a 32-bit return code through
// its last argument. Strings are NUL-terminated UTF-8. Text outputs (char**)
// are allocated by the library with new[]; the caller releases them with
// delete[] or zarn_free(). After a failed call, zarn_last_error() tells the
// calling thread why and zarn_last_error_kind() what kind of failure it was
// (all from zarn.h, the C interface). Any thread may call,
// also several at once; a call changes neither the current directory nor the
// locale of its process.
#ifndef ZARNLIB_H
#define ZARNLIB_H

#if defined(ZARN_BUILDING_LIBRARY)
#define ZARN_EXPORT __attribute__((visibility("default")))
#else
#define ZARN_EXPORT
#endif

namespace ZARN {

ZARN_EXPORT int get_identity(const char* configFile, char** identity, int* code);

ZARN_EXPORT int sign_binary(const char* configFile, const char* signOperationGuid,
                            const char* mechanism, const char* hashAlgorithm,
                            const unsigned char* data, const unsigned int* dataLength,
                            char** result, const char* fileName, const unsigned int* fileSize,
                            int* code);

ZARN_EXPORT int fetch_user_permissions(const char* configFile, char** permissions, int* code);

// The filter comes first and the configuration path second. The filter is
// a JSON object whose "filter_key" and "filter_arg" strings, both non-empty,
// become one query item; a null or empty filter (or one without both
// members) fetches all requests. A filter that is not JSON fails the call
// with 0xFFFF0004.
ZARN_EXPORT int fetch_requests(const char* filter, const char* configFile, char** requests,
                               int* code);

ZARN_EXPORT int fetch_request_id(const char* configFile, const char* requestId, char** result,
                                 int* code);

}  // namespace ZARN

namespace KVB {

// contentId is hex text; one leading "0x" or "0X", as in the ContentIDs of
// fetch_user_permissions, is accepted and dropped.
ZARN_EXPORT int sign_binary(const char* spid, unsigned int* keyId, const char* contentId,
                            const unsigned char* data, const unsigned int* dataLength,
                            char** result, const char* configFile, const char* fileName,
                            const unsigned int* fileSize, int* code);

// Not implemented: always status 1 with code 0xFFFF0002.
ZARN_EXPORT int sign(const char* spid, unsigned int* keyId, const char* contentId,
                     const unsigned char* data, const unsigned int* dataLength,
                     const unsigned char* acl, const unsigned int* aclLength,
                     unsigned char* signedContent, unsigned int* signedContentLength,
                     const char* configFile, const char* fileName, const unsigned int* fileSize,
                     int* code);

// Not implemented: always status 1 with code 0xFFFF0002.
ZARN_EXPORT int sig_and_pub_only(const char* spid, unsigned int* keyId, const char* contentId,
                                 const unsigned char* data, const unsigned int* dataLength,
                                 const unsigned char* acl, const unsigned int* aclLength,
                                 char** result, const char* configFile, const char* fileName,
                                 const unsigned int* fileSize, int* code);

// format: 0 PEM text, 1 PKCS#1 DER bytes. On success *publicKeyLength holds
// the number of bytes written into publicKey.
ZARN_EXPORT int fetch_public_key(const char* spid, unsigned int* keyId, int format,
                                 unsigned char* publicKey, unsigned int* publicKeyLength,
                                 const char* configFile, int* code);

// The output pointer comes first.
ZARN_EXPORT int fetch_user_permissions(char** permissions, const char* configFile, int* code);

}  // namespace KVB

namespace ZARNAUTH {

ZARN_EXPORT int add_account(const char* userName, int* code);
ZARN_EXPORT int remove_account(const char* userName, int* code);
ZARN_EXPORT int set_default_account(const char* userName, int* code);
// *listing receives a new[] array with the JSON listing, or null when empty.
ZARN_EXPORT int list_accounts(char** listing, int* code);
ZARN_EXPORT int authenticate(const char* userName, const char* password, const char* configFile,
                             int* code);
ZARN_EXPORT int set_persisted_pw(const char* userName, const char* password, const char* configFile,
                                 int* code);
ZARN_EXPORT int forget_persisted_pw(const char* userName, int* code);

}  // namespace ZARNAUTH

#endif  // ZARNLIB_H
