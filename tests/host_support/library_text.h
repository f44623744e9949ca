#pragma once

#include <QByteArray>

namespace zarn::test {

// Takes a text output of the library, releases it as the library's callers
// must (delete[]) and clears the pointer. A null pointer gives a null array.
QByteArray takeText(char*& text);

// Owns one text output for the length of a test, so that an early assertion
// does not leak it. Pass out() to the library.
class LibraryText {
 public:
  LibraryText() = default;
  ~LibraryText() { delete[] text_; }
  LibraryText(const LibraryText&) = delete;
  LibraryText& operator=(const LibraryText&) = delete;

  char** out() { return &text_; }
  bool isNull() const { return text_ == nullptr; }
  // The text, released; the object is empty afterwards.
  QByteArray take() { return takeText(text_); }

 private:
  char* text_ = nullptr;
};

}  // namespace zarn::test
