// Where decoders and other low-level modules send their diagnostic texts.
// Modules never print: they hand each message to the sink their caller gave
// them. The library passes standardErrorSink(), which writes every message
// to the C runtime's standard error stream byte for byte; tests and tools
// pass a CollectingSink to read the messages back.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // `text` is the complete message, newlines included, exactly as it would
  // be written to a console.
  virtual void message(std::string_view text) = 0;
};

// Writes each message to standard error as it stands.
class StandardErrorSink final : public DiagnosticSink {
 public:
  void message(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
};

// Drops every message.
class DiscardSink final : public DiagnosticSink {
 public:
  void message(std::string_view) override {}
};

// Keeps every message, in order.
class CollectingSink final : public DiagnosticSink {
 public:
  void message(std::string_view text) override { messages.emplace_back(text); }
  std::string joined() const {
    std::string all;
    for (const auto& m : messages) all += m;
    return all;
  }
  std::vector<std::string> messages;
};

inline DiagnosticSink& standardErrorSink() {
  static StandardErrorSink sink;
  return sink;
}

inline DiagnosticSink& discardSink() {
  static DiscardSink sink;
  return sink;
}

}  // namespace trelvo
