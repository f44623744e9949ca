/*
 * Copies the text up to its zero byte, then frees it.
 */
#include "library_text.h"

namespace zarn::test {

QByteArray takeText(char*& text) {
  if (text == nullptr) {
    return {};
  }
  QByteArray copy(text);
  delete[] text;
  text = nullptr;
  return copy;
}

}  // namespace zarn::test
