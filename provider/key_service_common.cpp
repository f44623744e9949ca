/*
 * Filters a list of service keys by a parsed URI.
 */
#include <algorithm>

#include "key_service.h"

namespace zarn::provider {

ServiceKeys matching(const ServiceKeys& keys, const KeyUri& uri) {
  ServiceKeys found;
  std::copy_if(keys.begin(), keys.end(), std::back_inserter(found), [&uri](const auto& key) {
    // A part the URI leaves out matches every key; its type is not compared here.
    return (!uri.token || *uri.token == key->token) && (!uri.label || *uri.label == key->label) &&
           (!uri.id || *uri.id == key->id);
  });
  return found;
}

}  // namespace zarn::provider
