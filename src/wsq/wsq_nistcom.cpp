// NIST_COM comment and feature lists.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wsq/wsq_internal.h"

namespace trelvo::wsq {

namespace {
// Returns a malloc'ed copy including the terminator, or null when allocation fails; callers check
// for null, report it and free the copy with free.
char* copy_text(const char* s) {
  const std::size_t n = std::strlen(s);
  auto* p = static_cast<char*>(std::malloc(n + 1));
  if (p != nullptr) std::memcpy(p, s, n + 1);
  return p;
}

// Decimal conversion as atoi does it (leading white space, optional sign,
// digits up to the first other character, no digits give 0), clamped to
// the range of int instead of overflowing.
int decimal_value(const char* s) {
  // On overflow strtol returns LONG_MAX or LONG_MIN, so the clamps below also catch that case,
  // whether long is wider than int or not. For example, "99999999999" gives INT_MAX and "abc"
  // gives 0.
  errno = 0;
  const long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}
}  // namespace

int allocfet_ret(Fet** ofet, int numfeatures, DiagnosticSink& sink) {
  auto* fet = static_cast<Fet*>(std::malloc(sizeof(Fet)));
  if (fet == nullptr) {
    report(sink, "ERROR : allocfet_ret : malloc : fet\n");
    return -2;
  }
  // A count of 0 or less still allocates one slot, so a null result from calloc always means
  // failure, while alloc keeps the count as given.
  const std::size_t n = numfeatures > 0 ? static_cast<std::size_t>(numfeatures) : 1;
  fet->names = static_cast<char**>(std::calloc(n, sizeof(char*)));
  if (fet->names == nullptr) {
    report(sink, "ERROR : allocfet_ret : calloc : fet->names\n");
    std::free(fet);
    return -3;
  }
  fet->values = static_cast<char**>(std::calloc(n, sizeof(char*)));
  if (fet->values == nullptr) {
    report(sink, "ERROR : allocfet_ret : calloc : fet->values\n");
    std::free(fet->names);
    std::free(fet);
    return -4;
  }
  fet->alloc = numfeatures;
  fet->num = 0;
  *ofet = fet;
  return 0;
}

int reallocfet_ret(Fet** ofet, int newlen, DiagnosticSink& sink) {
  // A null list, or one made with alloc 0, is replaced by a fresh one. The old list is freed only
  // after the new one exists, so on failure *ofet is unchanged.
  if (*ofet == nullptr || (*ofet)->alloc == 0) {
    Fet* fresh = nullptr;
    if (int ret = allocfet_ret(&fresh, newlen, sink)) return ret;
    if (*ofet != nullptr) free_fet(*ofet);
    *ofet = fresh;
    return 0;
  }
  Fet* fet = *ofet;
  const std::size_t n = newlen > 0 ? static_cast<std::size_t>(newlen) : 1;
  // The arrays are grown one at a time. If the second realloc fails, names already has the new
  // size, but alloc still holds the old count, so the list stays usable at its old size.
  auto* names = static_cast<char**>(std::realloc(fet->names, n * sizeof(char*)));
  if (names == nullptr) {
    report(sink, "ERROR : reallocfet_ret : realloc : fet->names\n");
    return -2;
  }
  fet->names = names;
  auto* values = static_cast<char**>(std::realloc(fet->values, n * sizeof(char*)));
  if (values == nullptr) {
    report(sink, "ERROR : reallocfet_ret : realloc : fet->values");
    return -3;
  }
  fet->values = values;
  // Slots past the old alloc are nulled, matching what calloc gave the first allocation.
  for (int i = fet->alloc; i < newlen; ++i) {
    fet->names[i] = nullptr;
    fet->values[i] = nullptr;
  }
  fet->alloc = newlen;
  if (fet->num > newlen) {
    // Not reached by this module's callers (lists only grow); kept consistent.
    fet->num = newlen;
  }
  return 0;
}

int updatefet_ret(const char* feature, const char* value, Fet* fet, DiagnosticSink& sink) {
  // An existing name has its value replaced, or cleared when value is null, instead of being added
  // again, so names stay unique; names are matched exactly with strcmp.
  for (int item = 0; item < fet->num; ++item) {
    if (std::strcmp(fet->names[item], feature) == 0) {
      std::free(fet->values[item]);
      fet->values[item] = nullptr;
      if (value != nullptr) {
        fet->values[item] = copy_text(value);
        if (fet->values[item] == nullptr) {
          report(sink, "ERROR : updatefet_ret : malloc : fet->values[]\n");
          return -2;
        }
      }
      return 0;
    }
  }
  if (fet->num >= fet->alloc) {
    // The list grows by a tenth, but by at least 10 slots: alloc 50 becomes 60 and alloc 400
    // becomes 440.
    int incr = fet->alloc / 10;
    if (incr < 10) incr = 10;
    Fet* p = fet;
    if (int ret = reallocfet_ret(&p, fet->alloc + incr, sink)) return ret;
  }
  const int item = fet->num;
  fet->names[item] = copy_text(feature);
  if (fet->names[item] == nullptr) {
    report(sink, "ERROR : updatefet_ret : malloc : fet->names[]\n");
    return -3;
  }
  fet->values[item] = nullptr;
  if (value != nullptr) {
    fet->values[item] = copy_text(value);
    if (fet->values[item] == nullptr) {
      report(sink, "ERROR : updatefet_ret : malloc : fet->values[]\n");
      std::free(fet->names[item]);
      fet->names[item] = nullptr;
      return -4;
    }
  }
  // num grows only after both copies succeed, so a failed copy leaves the list as it was.
  fet->num++;
  return 0;
}

int extractfet_ret(char** ovalue, const char* feature, const Fet* fet, DiagnosticSink& sink) {
  for (int item = 0; item < fet->num; ++item) {
    if (std::strcmp(fet->names[item], feature) == 0) {
      // A feature present without a value returns success with a null *ovalue; an absent feature
      // returns -2. Any value returned is a copy the caller frees.
      if (fet->values[item] == nullptr) {
        *ovalue = nullptr;
        return 0;
      }
      char* value = copy_text(fet->values[item]);
      if (value == nullptr) {
        report(sink, "ERROR : extractfet_ret : malloc : value\n");
        return -3;
      }
      *ovalue = value;
      return 0;
    }
  }
  report(sink, "ERROR : extractfet_ret : feature %s not found\n", feature);
  return -2;
}

// Only the first num entries own strings.
void free_fet(Fet* fet) {
  if (fet == nullptr) return;
  for (int item = 0; item < fet->num; ++item) {
    std::free(fet->names[item]);
    std::free(fet->values[item]);
  }
  std::free(fet->names);
  std::free(fet->values);
  std::free(fet);
}

int string2fet(Fet** ofet, const char* istr, DiagnosticSink& sink) {
  Fet* fet = nullptr;
  if (int ret = allocfet_ret(&fet, MAXFETS, sink)) return ret;

  // Names and values longer than MAX_FETLENGTH - 1 (511) characters are cut;
  // the rest of them is passed over.
  char name[MAX_FETLENGTH];
  char value[MAX_FETLENGTH];
  const char* iptr = istr;
  // Each line is a name up to the first space or tab, then white space, then a value up to the
  // newline, with inner spaces kept; "PPI 500\nX a b" gives ("PPI", "500") and ("X", "a b").
  while (*iptr != '\0') {
    int n = 0;
    while (*iptr != '\0' && *iptr != ' ' && *iptr != '\t') {
      if (n < MAX_FETLENGTH - 1) name[n++] = *iptr;
      ++iptr;
    }
    name[n] = '\0';

    while (*iptr != '\0' && (*iptr == ' ' || *iptr == '\t')) ++iptr;

    int v = 0;
    while (*iptr != '\0' && *iptr != '\n') {
      if (v < MAX_FETLENGTH - 1) value[v++] = *iptr;
      ++iptr;
    }
    value[v] = '\0';

    while (*iptr != '\0' && (*iptr == ' ' || *iptr == '\t' || *iptr == '\n')) ++iptr;

    // This happens only when the string begins with a space or tab, because the skip above always
    // leaves a name character for later lines.
    if (n == 0) {
      report(sink, "ERROR : string2fet : empty name string found\n");
      free_fet(fet);
      return -2;
    }
    // An empty value is stored as null; a repeated name keeps its last value.
    if (int ret = updatefet_ret(name, v == 0 ? nullptr : value, fet, sink)) {
      free_fet(fet);
      return ret;
    }
  }
  *ofet = fet;
  return 0;
}

int find_nistcom_wsq(Fet** onistcom, const std::uint8_t* idata, std::size_t ilen,
                     DiagnosticSink& sink) {
  static constexpr char kNistCom[] = "NIST_COM";
  const std::uint8_t* cur = idata;
  const std::uint8_t* const end = idata == nullptr ? nullptr : idata + ilen;
  std::uint16_t marker;
  // The data must begin with SOI; the scan then goes segment by segment. Reaching SOB means no
  // NIST_COM came before the first block, which yields null and success.
  if (int ret = getc_marker_wsq(&marker, SOI_WSQ, cur, end, sink)) return ret;
  for (;;) {
    if (int ret = getc_marker_wsq(&marker, ANY_WSQ, cur, end, sink)) return ret;
    if (marker == SOB_WSQ) {
      *onistcom = nullptr;
      return 0;
    }
    if (marker == COM_WSQ) {
      // The eight bytes after the length are compared only when the segment
      // content holds them and they lie inside the buffer.
      const std::size_t avail = static_cast<std::size_t>(end - cur);
      bool is_nistcom = false;
      // cur sits at the segment's two-byte length, which counts itself, so 2 + 8 covers the length
      // plus the eight tag bytes; other COM segments are skipped like any segment.
      if (avail >= 2 + 8) {
        const unsigned seg_len = (static_cast<unsigned>(cur[0]) << 8) | cur[1];
        is_nistcom = seg_len >= 2 + 8 && std::memcmp(cur + 2, kNistCom, 8) == 0;
      }
      if (is_nistcom) {
        char* comment = nullptr;
        // Only the first NIST_COM segment is parsed; getc_comment consumes it through cur.
        if (int ret = getc_comment(&comment, cur, end, sink)) return ret;
        Fet* fet = nullptr;
        const int ret = string2fet(&fet, comment, sink);
        std::free(comment);
        if (ret) return ret;
        *onistcom = fet;
        return 0;
      }
    }
    if (int ret = getc_skip_marker_segment(marker, cur, end, sink)) return ret;
  }
}

// *oppi is -1 when there is no NIST_COM segment or PPI has no value; a missing PPI entry is an
// error, and a non-numeric value gives 0.
int ppi_from_nistcom(int* oppi, const std::uint8_t* idata, std::size_t ilen, DiagnosticSink& sink) {
  Fet* nistcom = nullptr;
  if (int ret = find_nistcom_wsq(&nistcom, idata, ilen, sink)) return ret;
  if (nistcom == nullptr) {
    *oppi = -1;
    return 0;
  }
  char* value = nullptr;
  if (int ret = extractfet_ret(&value, "PPI", nistcom, sink)) {
    free_fet(nistcom);
    return ret;
  }
  *oppi = value == nullptr ? -1 : decimal_value(value);
  std::free(value);
  free_fet(nistcom);
  return 0;
}

}  // namespace trelvo::wsq
