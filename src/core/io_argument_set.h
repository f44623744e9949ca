// The registry of one call's inputs and outputs, keyed by name id with a type
// id each, plus the per-call values that the preparation and the steps share.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>

#include "core/arg_ids.h"
#include "core/return_code.h"

namespace zarn {

class ConfigurationSet;
class PublicKey;

struct ArgEntry {
  QVariant value;
  ArgTypeId type = ArgTypeId::Any;
};

// Ordered ascending by name id, which is also the validation order.
using ArgMap = std::map<ArgNameId, ArgEntry>;

// The hash of the signable data, prepared for the sign request.
struct HashPayload {
  QByteArray bytes;
  HashAlgorithm algorithm = HashAlgorithm::NotSet;
};

class IoArgumentSet {
 public:
  IoArgumentSet();
  ~IoArgumentSet();
  IoArgumentSet(const IoArgumentSet&) = delete;
  IoArgumentSet& operator=(const IoArgumentSet&) = delete;

  // False, without a log line, for an invalid or null value. A Password
  // value is logged as a fixed mask. A name id already present keeps its
  // first entry.
  bool addInput(ArgNameId id, const QVariant& value, ArgTypeId type);
  // Replaces the value of a registered input (a path made absolute, say);
  // false when the id is not registered or the value is invalid.
  bool replaceInputValue(ArgNameId id, const QVariant& value);
  // Registers the output with "NOTSET_BY_ZARN"; always true.
  bool addOutput(ArgNameId id, ArgTypeId type);

  // Invalid QVariant when not registered.
  QVariant getInputValue(ArgNameId id) const;
  const QVariant* findInput(ArgNameId id) const;
  const ArgEntry* findInputEntry(ArgNameId id) const;
  // The value, or "ZARN INTERNAL ERROR STRING" (with an error line) when
  // the output is not registered.
  QVariant getOutputValue(ArgNameId id) const;
  // Replaces the value of a registered output; InternalError otherwise.
  ReturnCode setOutputValue(ArgNameId id, const QVariant& value);
  bool isOutputRegistered(ArgNameId id, ArgTypeId type) const;

  const ArgMap& inputs() const { return inputs_; }
  const ArgMap& outputs() const { return outputs_; }

  // The data to sign stays the caller's: only its address and length are
  // kept. The length is 64-bit so that data beyond 4 GiB can be hashed. False
  // for a null pointer; a null length pointer is not read.
  bool setSignableData(const unsigned char* data, const unsigned int* length);
  bool setSignableData(const unsigned char* data, std::uint64_t length);
  // Ok with the data and its length, GeneralError ("Cannot fetch signable
  // data") when none is stored.
  ReturnCode getSignableData(const unsigned char** data, std::uint64_t* length) const;
  bool hasSignableData() const { return data_ != nullptr; }
  std::uint64_t dataSize() const { return data_ != nullptr ? dataLength_ : 0; }

  // A digest that the caller computed stands in for the data: it is sent as
  // the hash of the sign request and the signature is verified against it.
  void setCallerDigest(const QByteArray& digest) { callerDigest_ = digest; }
  const QByteArray& callerDigest() const { return callerDigest_; }
  bool hasCallerDigest() const { return !callerDigest_.isEmpty(); }

  // Input 22 looked up in the hash-name table; Ok for SHA256/384/512.
  ReturnCode setHashAlgorithmFromInput();

  MethodKind methodKind() const { return methodKind_; }
  void setMethodKind(MethodKind kind) { methodKind_ = kind; }
  HashAlgorithm hashAlgorithm() const { return hashAlgorithm_; }
  void setHashAlgorithm(HashAlgorithm algorithm) { hashAlgorithm_ = algorithm; }
  SigningMode signingMode() const { return signingMode_; }
  void setSigningMode(SigningMode mode) { signingMode_ = mode; }
  const HashPayload& payload() const { return payload_; }
  void setPayload(HashPayload payload) { payload_ = std::move(payload); }
  const QString& projectGuid() const { return projectGuid_; }
  void setProjectGuid(const QString& guid) { projectGuid_ = guid; }
  const SignOperationRecord& signOperation() const { return signOperation_; }
  void setSignOperation(const SignOperationRecord& record) { signOperation_ = record; }
  const QString& requestId() const { return requestId_; }
  void setRequestId(const QString& id) { requestId_ = id; }
  const QString& accountName() const { return accountName_; }
  void setAccountName(const QString& name) { accountName_ = name; }

  // Shared owners: the set keeps both until it is destroyed. The key and the
  // configuration are made by the layers above, which also check them.
  void setPublicKey(std::shared_ptr<const PublicKey> key) { publicKey_ = std::move(key); }
  const PublicKey* publicKey() const { return publicKey_.get(); }
  void setConfiguration(std::shared_ptr<const ConfigurationSet> configuration) {
    configuration_ = std::move(configuration);
  }
  const ConfigurationSet* configuration() const { return configuration_.get(); }

 private:
  ArgMap inputs_;
  ArgMap outputs_;
  const unsigned char* data_ = nullptr;
  std::uint64_t dataLength_ = 0;
  QByteArray callerDigest_;
  MethodKind methodKind_ = MethodKind::None;
  HashAlgorithm hashAlgorithm_ = HashAlgorithm::NotSet;
  SigningMode signingMode_ = SigningMode::None;
  HashPayload payload_;
  QString projectGuid_;
  SignOperationRecord signOperation_;
  QString requestId_;
  std::shared_ptr<const PublicKey> publicKey_;
  std::shared_ptr<const ConfigurationSet> configuration_;
  QString accountName_;
};

}  // namespace zarn
