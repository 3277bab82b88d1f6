// Prints the transcripts (transcript.h) of every transaction file below a
// corpus folder, each after a line "== NAME". The Windows tests compare
// what they see with this output of the Linux build.
//   trelvo_transcript CORPUS SCRATCH
#include <iostream>

#include "transcript.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: trelvo_transcript CORPUS SCRATCH\n";
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const std::filesystem::path scratch = argv[2];
  std::filesystem::create_directories(scratch);
  for (const auto& file : transcript::corpusFiles(corpus))
    std::cout << "== " << transcript::nameOf(file, corpus) << "\n"
              << transcript::of(file, scratch);
  return 0;
}
