// trelvo wsq IN.wsq OUT.pgm: decodes a standalone WSQ file into a binary PGM
// and prints its width, height and resolution.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "wsq/wsq.h"

namespace {

// The first line of a decoder message, without line breaks or the blanks
// that continue a message.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A decoder failure in words: the decoder's own text without its function
// names, codes and markers (--verbose shows them whole).
std::string in_words(const std::vector<std::uint8_t>& bytes, const std::string& detail) {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xA0)
    return "not a WSQ stream: no start-of-image marker";
  std::string text = detail;
  for (;;) {  // "ERROR : getc_marker_wsq : No SOI marker. {8950}" -> "No SOI marker."
    const std::size_t sep = text.find(" : ");
    if (sep == std::string::npos) break;
    text.erase(0, sep + 3);
  }
  const std::size_t brace = text.find(" {");
  if (brace != std::string::npos) text.resize(brace);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return "the WSQ stream is damaged or cut short" + (text.empty() ? std::string() : " (" + text + ")");
}

void fail(const std::string& message) {
  std::fprintf(stderr, "trelvo wsq: %s\n", message.c_str());
  trelvo_cli::exit_status() = 1;
}

void run_wsq(const std::string& in_path, const std::string& out_path, bool verbose) {
  std::ifstream in(in_path, std::ios::binary);
  if (!in) {
    fail("cannot read " + in_path + ": " + std::strerror(errno));
    return;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) {
    fail("cannot read " + in_path);
    return;
  }

  // The decoder's messages are collected: shown whole with --verbose, else
  // the failure's message becomes part of the command's one line.
  trelvo::CollectingSink sink;
  const trelvo::wsq::WsqImage image = trelvo::wsq::wsq_decode_mem(bytes.data(), bytes.size(), sink);
  const std::string messages = sink.joined();
  if (verbose && !messages.empty()) std::fputs(messages.c_str(), stderr);
  if (!image.ok()) {
    fail(in_path + ": " + in_words(bytes, first_line(image.message)));
    return;
  }
  const int width = image.width, height = image.height;

  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  if (!out) {
    fail("cannot write " + out_path + ": " + std::strerror(errno));
    return;
  }
  out << "P5\n" << width << ' ' << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.get()),
            static_cast<std::streamsize>(static_cast<std::size_t>(width) * height));
  out.close();
  if (!out) {
    fail("cannot write " + out_path);
    return;
  }
  std::printf("width %d\nheight %d\nppi %d\n", width, height, image.ppi);
}

}  // namespace

void trelvo_cli::add_wsq_command(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("wsq", "Decode a standalone WSQ file into a PGM image");
  auto in_path = std::make_shared<std::string>();
  auto out_path = std::make_shared<std::string>();
  auto verbose = std::make_shared<bool>(false);
  cmd->add_option("input", *in_path, "WSQ file to decode")->required();
  cmd->add_option("output", *out_path, "binary PGM file to write")->required();
  cmd->add_flag("-v,--verbose", *verbose, "show the decoder's own messages");
  cmd->callback([in_path, out_path, verbose] { run_wsq(*in_path, *out_path, *verbose); });
}
