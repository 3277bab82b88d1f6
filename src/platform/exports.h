// TRELVO_ALIAS(ret, name, params): exports `name` a second time under
// "_name", the export-table name that some hosts look up. Use it in the file
// that defines the function.
#pragma once

#if defined(_WIN32)
// The DLL's export table (generated from Trelvo.h) holds both names; an
// assembler alias would collide with the underscore that 32-bit Windows
// puts before every C name.
#define TRELVO_ALIAS(ret, name, params)
#else
#define TRELVO_ALIAS(ret, name, params)                                   \
  extern "C" TRELVO_API ret trelvo_alias_##name params __asm__("_" #name) \
      __attribute__((alias(#name)));
#endif
