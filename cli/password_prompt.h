// Reading a password without it ever passing through argv or the screen.
#pragma once

#include <QString>
#include <string>

namespace zarn::cli {

// A password held only as long as needed; its bytes are wiped on destruction.
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret();

  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// From the terminal with echo off (prompt on stderr) when standard input is a
// terminal, otherwise one line from standard input, so that pipelines can pipe
// it in from a secret store. Reports and returns false when nothing was read.
bool readPassword(const QString& prompt, Secret* secret);

}  // namespace zarn::cli
