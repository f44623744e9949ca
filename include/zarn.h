/* ZARNlib: client library of the ZARN remote code-signing service, C interface.
 *
 * Usable from C99 and C++. Every function but the four helpers at the end
 * returns a status (ZARN_STATUS_*) and stores a 32-bit return code
 * (ZARN_CODE_*) through its last argument, which must not be null. The code
 * is a bit pattern: compare it as (uint32_t)code.
 *
 * Strings are NUL-terminated UTF-8. A text output (char**) is set only on
 * success (and, for signing, also when the request is still pending); the
 * caller releases it with zarn_free(). Sizes are passed by value.
 *
 * After a failed call, zarn_last_error() tells the calling thread why, in one
 * line. The functions of zarnlib.h (the C++ interface) share this library's
 * implementation, its statuses and codes, zarn_free() and zarn_last_error().
 */
#ifndef ZARN_H
#define ZARN_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZARN_BUILDING_LIBRARY)
#define ZARN_API __attribute__((visibility("default")))
#else
#define ZARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. */
#define ZARN_STATUS_OK 0                    /* codes 0x00000000, 0x00000002 */
#define ZARN_STATUS_FAILED 1                /* any other code */
#define ZARN_STATUS_PENDING 2               /* 0x00000001: ask again with zarn_fetch_request_id */
#define ZARN_STATUS_AUTHENTICATION_NEEDED 3 /* 0x00030003: zarn_authenticate first */

/* Return codes (zarn_code_message() gives their text). */
#define ZARN_CODE_OK 0x00000000u
#define ZARN_CODE_SIGNED_ASYNCHRONOUSLY 0x00000001u
#define ZARN_CODE_SIGNED_SYNCHRONOUSLY 0x00000002u
#define ZARN_CODE_SIGNING_FAILED 0x00010001u
#define ZARN_CODE_INVALID_INPUT 0x00010002u
#define ZARN_CODE_NULL_DATA_POINTER 0x00010011u
#define ZARN_CODE_SIGNATURE_VERIFICATION_FAILED 0x00010012u
#define ZARN_CODE_SIGN_OPERATION_NOT_FOUND 0x00010013u
#define ZARN_CODE_ACCOUNT_ERROR 0x00020000u
#define ZARN_CODE_ACCOUNT_STORAGE_CORRUPTED 0x00020004u
#define ZARN_CODE_USER_NOT_FOUND 0x00020005u
#define ZARN_CODE_USER_ALREADY_EXISTS 0x00020006u
#define ZARN_CODE_NOT_GENERIC_ACCOUNT 0x00020007u
#define ZARN_CODE_COMMUNICATION_ERROR 0x00030000u
#define ZARN_CODE_INVALID_SERVER_RESPONSE 0x00030002u
#define ZARN_CODE_AUTHENTICATION_NEEDED 0x00030003u
#define ZARN_CODE_NO_SERVER_CERTIFICATE 0x00030005u
#define ZARN_CODE_PUBLIC_KEY_ERROR 0x00050000u
#define ZARN_CODE_PUBLIC_KEY_NOT_FOUND 0x00050003u
#define ZARN_CODE_SPID_NOT_MAPPED 0x00060001u
#define ZARN_CODE_MULTIPLE_PROJECTS_FOR_SPID 0x00060002u
#define ZARN_CODE_INVALID_CONFIGURATION 0x00070001u
#define ZARN_CODE_GENERAL_ERROR 0xFFFF0000u
#define ZARN_CODE_NOT_INITIALIZED 0xFFFF0001u
#define ZARN_CODE_NOT_IMPLEMENTED 0xFFFF0002u
#define ZARN_CODE_INTERNAL_ERROR 0xFFFF0003u
#define ZARN_CODE_VALIDATION_FAILED 0xFFFF0004u
#define ZARN_CODE_ALLOCATION_FAILED 0xFFFF0005u

/* Public key formats of zarn_kvb_fetch_public_key. */
#define ZARN_KEY_PEM 0 /* PEM text, without a terminating NUL */
#define ZARN_KEY_DER 1 /* PKCS#1 DER bytes */

/* Server calls. `config` is the path of the client configuration file. */

/* The signed-in user as a JSON document. */
ZARN_API int zarn_get_identity(const char* config, char** identity, int* code);

/* The projects and sign operations the user may use, as a JSON document. */
ZARN_API int zarn_fetch_user_permissions(const char* config, char** permissions, int* code);

/* Signing requests matching `filter`, a JSON object such as
 * {"filter_key": "status", "filter_arg": "pending"}; a null or empty filter,
 * or "{}", lists them all. A filter that is not JSON fails with 0xFFFF0004. */
ZARN_API int zarn_fetch_requests(const char* config, const char* filter, char** requests,
                                 int* code);

/* The state of one signing request, as zarn_sign_binary hands it out. */
ZARN_API int zarn_fetch_request_id(const char* config, const char* request_id, char** result,
                                   int* code);

/* Signs `length` bytes under the sign operation `guid`. `mechanism` ("RSA_PKCS"
 * or "RSA_PKCS_PSS") and `hash_algorithm` ("SHA256", "SHA384", "SHA512") may
 * be null or "" for "RSA_PKCS" and "SHA256". A sign operation that takes a
 * hash gets only the data's hash, so the data may be larger than 4 GiB. The
 * result is the sign request document; when it is complete its signature was
 * verified and "public_key" holds the DER key. Status 0 with code
 * 0x00000002, or status 2 with code 0x00000001 while the request is pending. */
ZARN_API int zarn_sign_binary(const char* config, const char* guid, const char* mechanism,
                              const char* hash_algorithm, const unsigned char* data, size_t length,
                              char** result, const char* file_name, uint64_t file_size, int* code);

/* Signs a digest that the caller computed with `hash_algorithm` (null or ""
 * for "SHA256"); `digest_length` must be that algorithm's (32, 48 or 64).
 * Only for sign operations that take a hash: one that requires the payload
 * fails with 0x00010002 before anything is posted. The signature is verified
 * against the digest. Otherwise as zarn_sign_binary. */
ZARN_API int zarn_sign_digest(const char* config, const char* guid, const char* mechanism,
                              const char* hash_algorithm, const unsigned char* digest,
                              size_t digest_length, char** result, const char* file_name,
                              uint64_t file_size, int* code);

/* The sign operation `guid` as a JSON object with "name", "guid",
 * "payload_required" (true: it signs the data itself, so zarn_sign_digest
 * cannot be used) and "hashing_algorithm". Lets a caller that can read its
 * data only once (a pipe) choose between hashing it as it comes and keeping
 * it whole. */
ZARN_API int zarn_fetch_sign_operation(const char* config, const char* guid, char** operation,
                                       int* code);

/* Signs under the sign operation that SPID, Key ID and Content ID name. The
 * Content ID is hex text; one leading "0x" or "0X", as the KVB permission view
 * lists it, is accepted. */
ZARN_API int zarn_kvb_sign_binary(const char* config, const char* spid, uint32_t key_id,
                                  const char* content_id, const unsigned char* data, size_t length,
                                  char** result, const char* file_name, uint64_t file_size,
                                  int* code);

/* The public key of SPID and Key ID in `key_type` (ZARN_KEY_PEM or
 * ZARN_KEY_DER), copied into `buffer` of *length bytes; *length then holds
 * the number of bytes. With a null buffer *length receives the size needed
 * and the status is 0. A buffer that is too small is left untouched, *length
 * receives the size needed and the status is 1. */
ZARN_API int zarn_kvb_fetch_public_key(const char* config, const char* spid, uint32_t key_id,
                                       int key_type, unsigned char* buffer, size_t* length,
                                       int* code);

/* The permissions in the KVB layout. */
ZARN_API int zarn_kvb_fetch_user_permissions(const char* config, char** permissions, int* code);

/* The current user's local accounts. */

ZARN_API int zarn_add_account(const char* user, int* code);
ZARN_API int zarn_remove_account(const char* user, int* code);
ZARN_API int zarn_set_default_account(const char* user, int* code);
/* {"accounts": [...]} */
ZARN_API int zarn_list_accounts(char** listing, int* code);
/* Obtains and stores a token for the account from the authentication server. */
ZARN_API int zarn_authenticate(const char* user, const char* password, const char* config,
                               int* code);
/* Keeps the password of a generic system account in the credential store. */
ZARN_API int zarn_set_persisted_pw(const char* user, const char* password, const char* config,
                                   int* code);
ZARN_API int zarn_forget_persisted_pw(const char* user, int* code);

/* Call options of the calling thread.
 *
 * Until zarn_clear_call_options(), every server-bound call that this thread
 * makes runs with them. A host that serves several accounts in one process
 * (a PKCS#11 module with a token per account) names each call's account
 * this way instead of writing configuration files. Members that are 0 or
 * null keep the library's usual choice. */
typedef struct zarn_call_options {
  size_t size;            /* sizeof(zarn_call_options): members added later are then known */
  const char* account;    /* the account to call as; wins over ZARN_ACCOUNT and ACCOUNT_NAME */
  int retry_attempts;     /* attempts per request, as RETRY_ATTEMPTS (0: usual) */
  uint32_t time_limit_ms; /* as RETRY_TIME_LIMIT_MS (0: usual) */
} zarn_call_options;

/* Copies the options (the strings too) for the calling thread. A null
 * options pointer, a size too small for `account`, a negative attempt count
 * or an account name with control characters or over 256 bytes fail with
 * 0x00010002 and leave the thread's options as they were. */
ZARN_API int zarn_set_call_options(const zarn_call_options* options, int* code);

/* Back to the library's usual choices for the calling thread. */
ZARN_API void zarn_clear_call_options(void);

/* Reading an INI file in the grammar of the client configuration.
 *
 * For hosts that keep settings of their own in an INI file (the PKCS#11
 * module, the OpenSSL provider), so that every file a user writes for this
 * library follows one grammar: QSettings' INI format, with ";" comments,
 * "[section]" headers ("[General]" in any case is the top level), quotes,
 * backslash escapes, line continuation, a bare comma making a list,
 * "@Type(...)" values left undecoded, "%XX" and "%UXXXX" in keys standing
 * for one character and a backslash in a key for "/", and a leading UTF-8
 * byte order mark skipped. */

/* What an item is. */
#define ZARN_INI_ENTRY 0        /* key = value */
#define ZARN_INI_SECTION 1      /* a "[name]" header; `name` is the section's */
#define ZARN_INI_UNRECOGNISED 2 /* neither a header, a key = value pair nor a comment */

/* Kinds of an entry's value. */
#define ZARN_INI_TEXT 0  /* `value` holds the text */
#define ZARN_INI_LIST 1  /* a bare comma made it a list; `value` is "" */
#define ZARN_INI_TYPED 2 /* QSettings' type notation, "@Name(...)"; `value` is "" */

/* Flags of a section item. */
#define ZARN_INI_GENERAL 1 /* "[General]": the keys below are top-level keys */
#define ZARN_INI_CLOSED 2  /* "]" ends the header, with only blanks after it */

/* Options of zarn_parse_ini. */
#define ZARN_INI_HASH_COMMENTS 1 /* a line starting with "#" is a comment too */

typedef struct zarn_ini_item {
  size_t size; /* sizeof(zarn_ini_item): members added later are then known */
  int type;    /* ZARN_INI_ENTRY, ZARN_INI_SECTION or ZARN_INI_UNRECOGNISED */
  int line;    /* the physical line (from 1) where the item starts */
  /* The key or the section name, and the value, as UTF-8 (a lone surrogate
   * that an escape made is U+FFFD); both may hold NUL bytes, which the
   * lengths count. "" where the item has none. */
  const char* name;
  size_t name_length;
  const char* value;
  size_t value_length;
  int value_kind; /* ZARN_INI_TEXT, ZARN_INI_LIST or ZARN_INI_TYPED */
  int flags;      /* of a section: ZARN_INI_GENERAL, ZARN_INI_CLOSED */
} zarn_ini_item;

/* Receives each item in file order; the item and its strings are valid only
 * during the call. A non-zero return stops the reading. */
typedef int (*zarn_ini_callback)(const zarn_ini_item* item, void* context);

/* Reads `length` bytes of INI text (the same item twice is reported twice:
 * which one counts is the caller's choice). `options` is 0 or
 * ZARN_INI_HASH_COMMENTS. A null callback, or null text with a non-zero
 * length, fails with 0x00010002. Reads no file, writes no log and leaves
 * zarn_last_error() as it was; a reading stopped by the callback succeeds. */
ZARN_API int zarn_parse_ini(const char* text, size_t length, int options,
                            zarn_ini_callback callback, void* context, int* code);

/* Helpers. */

/* Releases a text or buffer that the library handed out (from either
 * interface). A null pointer is ignored. */
ZARN_API void zarn_free(void* p);

/* For the calling thread, one line on why its last call failed:
 *
 *   <cause>[; server message: <message>][; warning: <warning>]
 *
 * <cause> is the first error the call logged (errors the call went on from,
 * such as a web API definition that could not be read, do not count), or the
 * code's message when it logged none. The server's message follows when the
 * server sent one that <cause> does not already quote. The warning follows
 * when the call ran without something it needed that can explain the
 * failure: no web API definition (WEB_API_DEF), or none of the entry a
 * request needed, so that the request went to a base URL. At most 1023
 * bytes; a long server message is cut before the warning is. "" after a
 * successful call. Never contains a password or token. Valid until the
 * thread's next call; never null. */
ZARN_API const char* zarn_last_error(void);

/* Failure kinds (zarn_last_error_kind()): what a caller can do about a
 * failed call. The return code stays what it is; the kind tells apart
 * failures that share one code (a refused request and an outage are both
 * ZARN_CODE_COMMUNICATION_ERROR). */
/* The call succeeded (a pending signature too). */
#define ZARN_ERROR_NONE 0
/* No connection, a reset, a timeout, HTTP 408, 429, 500, 502, 503 or 504:
 * trying again later may succeed. */
#define ZARN_ERROR_TRANSIENT 1
/* The server answered and refused (another 4xx, an unknown GUID, not a
 * signer). */
#define ZARN_ERROR_REFUSED 2
/* A login is needed (zarn_authenticate). */
#define ZARN_ERROR_AUTHENTICATION 3
/* Configuration, files, accounts, the caller's arguments, a bad reply or
 * signature. */
#define ZARN_ERROR_LOCAL 4

/* For the calling thread, the kind (ZARN_ERROR_*) of its last call:
 * ZARN_ERROR_NONE after a success, one of the others after a failure. Kept
 * per thread like zarn_last_error(), until the thread's next call. */
ZARN_API int zarn_last_error_kind(void);

/* The message of a return code ("General signing error" for codes without
 * one of their own). Never null; static storage. */
ZARN_API const char* zarn_code_message(int code);

/* The log file the calling thread's last call wrote to, as an absolute path
 * (the folder of ZARN_LOG_DIR, else $XDG_STATE_HOME/zarn/logs or
 * ~/.local/state/zarn/logs, and the file of the day the call started), so
 * that a host can point its user to it after a failure. "" when that call
 * had no log file (its folder could not be made) or no call ran on this
 * thread yet. Valid until the thread's next call; never null. */
ZARN_API const char* zarn_last_log_file(void);

/* The library's version, e.g. "0.3.11". */
ZARN_API const char* zarn_version(void);

/* The source revision the library was built from (a git commit id; zeros
 * when the build had none). Never null; static storage. */
ZARN_API const char* zarn_revision(void);

#ifdef __cplusplus
}
#endif

#endif /* ZARN_H */
