/*
 * Holds one call's inputs and outputs by name id, together with the data to sign and the hash
 * algorithm. Outputs have to be registered before they can be set or read, and hold a placeholder
 * until set; the hash algorithm is derived from an input, so that input has to be added first.
 * Secret inputs are masked in the log line of their adding and wiped when the set is destroyed.
 */
#include "core/io_argument_set.h"

#include <new>

#include "core/constants.h"
#include "core/wipe.h"
#include "logging/log.h"

namespace zarn {

namespace {

// Written in place of a password; fixed so that it tells nothing about the
// password, not even its length.
constexpr const char kPasswordMask[] = "********";

// Either sign is enough, so a password added under another type or another id is still masked and
// wiped.
bool isSecret(ArgNameId id, ArgTypeId type) {
  return type == ArgTypeId::Password || id == ArgNameId::Password;
}

}  // namespace

IoArgumentSet::IoArgumentSet() = default;

IoArgumentSet::~IoArgumentSet() {
  // A password input is overwritten before its memory goes back.
  for (auto& [id, entry] : inputs_) {
    if (isSecret(id, entry.type)) {
      QString secret = entry.value.toString();
      // Drops the variant's share of the text first: writing to a QString that is still shared
      // detaches it onto a copy and would leave the old characters in memory.
      entry.value = QVariant();
      wipe(secret);
    }
  }
}

bool IoArgumentSet::addInput(ArgNameId id, const QVariant& value, ArgTypeId type) {
  if (!value.isValid() || value.isNull()) {
    return false;
  }
  if (isSecret(id, type)) {
    ZLOG_DEBUG() << "Adding input with nameid:" << toInt(id) << "; value:" << kPasswordMask
                 << "; type:" << toInt(type);
  } else {
    ZLOG_DEBUG() << "Adding input with nameid:" << toInt(id) << "; value:" << value
                 << "; type:" << toInt(type);
  }
  // emplace leaves an existing entry alone: a second add of the same id keeps the first value and
  // type, yet returns true. replaceInputValue is the way to change a value.
  inputs_.emplace(id, ArgEntry{value, type});
  return true;
}

bool IoArgumentSet::replaceInputValue(ArgNameId id, const QVariant& value) {
  const auto it = inputs_.find(id);
  if (it == inputs_.end() || !value.isValid() || value.isNull()) {
    return false;
  }
  it->second.value = value;
  return true;
}

bool IoArgumentSet::addOutput(ArgNameId id, ArgTypeId type) {
  ZLOG_DEBUG() << "Adding output with nameid:" << toInt(id) << "; type:" << toInt(type);
  outputs_.emplace(id, ArgEntry{QVariant(QString::fromLatin1(kNotSetByZarn)), type});
  return true;
}

QVariant IoArgumentSet::getInputValue(ArgNameId id) const {
  const QVariant* value = findInput(id);
  return value != nullptr ? *value : QVariant();
}

// Points into the set instead of copying, so the result must not outlive the set; null when the id
// was not added.
const QVariant* IoArgumentSet::findInput(ArgNameId id) const {
  const ArgEntry* entry = findInputEntry(id);
  return entry != nullptr ? &entry->value : nullptr;
}

const ArgEntry* IoArgumentSet::findInputEntry(ArgNameId id) const {
  const auto it = inputs_.find(id);
  return it != inputs_.end() ? &it->second : nullptr;
}

QVariant IoArgumentSet::getOutputValue(ArgNameId id) const {
  const auto it = outputs_.find(id);
  if (it == outputs_.end()) {
    ZLOG_ERROR() << "Argument with nameID" << toInt(id) << "is not registered as an output";
    // An error text, not an invalid variant, so a caller has to compare with it to notice the
    // failure.
    return QVariant(QString::fromLatin1(kInternalErrorString));
  }
  return it->second.value;
}

ReturnCode IoArgumentSet::setOutputValue(ArgNameId id, const QVariant& value) {
  const auto it = outputs_.find(id);
  if (it == outputs_.end()) {
    ZLOG_ERROR() << "Argument with nameID" << toInt(id) << "is not registered as an output";
    return InternalError;
  }
  it->second.value = value;
  return Ok;
}

bool IoArgumentSet::isOutputRegistered(ArgNameId id, ArgTypeId type) const {
  const auto it = outputs_.find(id);
  if (it == outputs_.end()) {
    ZLOG_DEBUG() << "Argument with nameID" << toInt(id) << "is not registered as output";
    return false;
  }
  if (type == ArgTypeId::Any || type == it->second.type) {
    ZLOG_DEBUG() << "Argument with nameID" << toInt(id) << "and typeID" << toInt(type)
                 << "was registered as an output";
    return true;
  }
  ZLOG_DEBUG() << "Argument with nameID" << toInt(id) << "is registered but typeID does not match";
  return false;
}

bool IoArgumentSet::setSignableData(const unsigned char* data, const unsigned int* length) {
  if (data == nullptr || length == nullptr) {
    return false;
  }
  return setSignableData(data, static_cast<std::uint64_t>(*length));
}

bool IoArgumentSet::setSignableData(const unsigned char* data, std::uint64_t length) {
  if (data == nullptr) {
    return false;
  }
  // Only the pointer is kept: the caller's buffer has to stay alive for as long as the signable
  // data is used.
  data_ = data;
  dataLength_ = length;
  return true;
}

ReturnCode IoArgumentSet::getSignableData(const unsigned char** data, std::uint64_t* length) const {
  if (!hasSignableData() || data == nullptr || length == nullptr) {
    ZLOG_ERROR() << "Cannot fetch signable data";
    return GeneralError;
  }
  *data = data_;
  *length = dataLength_;
  return Ok;
}

ReturnCode IoArgumentSet::setHashAlgorithmFromInput() {
  // An input that was not added reads as an empty name, which counts as unknown and leaves the
  // stored algorithm as it was. "SHA384" is stored as 2. "NOTSET" is stored too, but still ends in
  // InternalError.
  const QString name = getInputValue(ArgNameId::HashAlgorithmName).toString();
  const HashAlgorithm algorithm = hashAlgorithmNamed(name);
  const bool namesNone = name == QLatin1String(kHashAlgorithmNames[0]);
  if (algorithm == HashAlgorithm::NotSet && !namesNone) {
    ZLOG_ERROR() << "Unknown hash algorithm:" << name;
    return InternalError;
  }
  hashAlgorithm_ = algorithm;
  ZLOG_DEBUG() << "Set hash algorithm to" << kHashAlgorithmNames[static_cast<int>(algorithm)];
  if (algorithm == HashAlgorithm::NotSet) {
    ZLOG_ERROR() << "No hash algorithm was chosen";
    return InternalError;
  }
  return Ok;
}

}  // namespace zarn
