// A host for the editor's fresh-process tests: loads the shared library at
// the path given (next to its Trelvo.ini) with dlopen, runs one scenario and
// prints one "key=value" line per step, separators shown as <GS>, <FS>,
// <RS> and <US>.
//
//   trelvo_writer_dl_host LIBRARY SCENARIO
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// Handle set once by main and used by every later symbol lookup through fn().
void* library = nullptr;

template <class F>
F* fn(const char* name) {
  // dlsym gives an untyped pointer; the cast gives it the caller's function type F.
  return reinterpret_cast<F*>(dlsym(library, name));
}

// Separators and newlines are spelled out so each value prints on one line; a null p gives an
// empty string.
std::string shown(const unsigned char* p, int n) {
  std::string out;
  for (int i = 0; p && i < n; ++i) {
    const unsigned char c = p[i];
    out += c == 0x1D   ? "<GS>"
           : c == 0x1C ? "<FS>"
           : c == 0x1E ? "<RS>"
           : c == 0x1F ? "<US>"
           : c == '\n' ? "\\n"
                       : std::string(1, static_cast<char>(c));
  }
  return out;
}

void print(const char* key, const std::string& value) {
  std::printf("%s=%s\n", key, value.c_str());
  // Flushing each line lets a reader of the output see each step as soon as it is printed.
  std::fflush(stdout);
}

std::string bytes() {
  return shown(fn<unsigned char*()>("ReadNISTByteArray")(), fn<int()>("ReadSizeOfNISTByteArray")());
}
std::string status() {
  const char* s = fn<const char*()>("ReadTrelvoLastErrorMessage")();
  return shown(reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::string(s).size()));
}

int insert(int type, int idc, int field, const char* name, const char* value) {
  return fn<int(int, int, int, const char*, const char*)>("InsertRecordTxtField")(type, idc, field,
                                                                                  name, value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY SCENARIO\n", argv[0]);
    return 2;
  }
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and is printed under
  // the dlopen key.
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    print("dlopen", dlerror());
    return 1;
  }
  const std::string scenario = argv[2];
  if (scenario == "symbols") {
    int found = 0;
    for (const char* name :
         {"CreateNewNISTFile", "WriteNISTToFile", "InsertRecordTxtField", "DeleteRecord"}) {
      void* plain = dlsym(library, name);
      // A name counts as found only when its underscore-prefixed alias resolves to the same
      // address; with all four matching, the output is found=4.
      if (plain && plain == dlsym(library, ("_" + std::string(name)).c_str()))
        ++found;
      else
        print("missing", name);
    }
    print("found", std::to_string(found));
    return 0;
  }
  // Every scenario other than symbols starts from a new file and prints the status after it.
  print("new", std::to_string(fn<int()>("CreateNewNISTFile")()));
  print("status", status());
  if (scenario == "new") {
    print("bytes", bytes());
  } else if (scenario == "type1") {
    print("insert", std::to_string(insert(1, 0, 6, "", "1")));
    print("bytes", bytes());
  } else if (scenario == "type2") {
    print("insert", std::to_string(insert(2, 7, 5, "", "X")));
    print("status", status());
    print("bytes", bytes());
  } else {
    // An unknown scenario exits with 2, the same code as a usage error.
    print("scenario", "unknown");
    return 2;
  }
  return 0;
}
