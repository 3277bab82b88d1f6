// The Code and Description columns of every record type the library reads.
#include <array>
#include <memory>
#include <utility>

#include "layout/layout.h"

namespace trelvo::layout {

namespace {

// A named row for build(): its field number, Code and Description, handed to Dictionary::set.
struct Row {
  int row;
  const char* code;
  const char* description;
};

// An inclusive range of rows that build() hands to Dictionary::setNumbered. Each row in it gets
// its own number as Code and this shared Description.
struct NumberedRange {
  int first;
  int last;
  const char* description;
};

// kReserved and kUserDefined are the Descriptions shared by the numbered ranges. setNumbered
// copies the text into each dictionary, so these pointers need not outlive it.
constexpr const char* kReserved = "Reserved for future definition";
constexpr const char* kUserDefined = "User-defined field";

// Builds one dictionary of `rows` rows. Row 0, the header, is included, so the last field is rows
// - 1. Ranges go in before named rows because setNumbered erases every named row it covers: a
// named row inside a range survives only if it is set after that range.
DictionaryPtr build(int rows, std::initializer_list<NumberedRange> ranges,
                    std::initializer_list<Row> named) {
  // The constructor clamps a negative row count to 0 and fills row 0 with the header texts "Code"
  // and "Description".
  auto d = std::make_shared<Dictionary>(rows);
  // Ranges apply in list order. Where two overlap, the later one wins, because numbered() searches
  // from the latest range back.
  for (const auto& r : ranges) d->setNumbered(r.first, r.last, r.description);
  for (const auto& r : named) d->set(r.row, r.code, r.description);
  // The index is built last because set and setNumbered both drop it. The result is handed out as
  // a pointer to const, so nothing changes after indexing.
  d->buildIndex();
  return d;
}

// One row per line: the tables stay as they are read.
// clang-format off
DictionaryPtr type1Dictionary() {
  // 19 rows hold the header and fields 1 to 18. There is no range, so any row not listed, and any
  // row at or past 19, reads as an empty Code and Description.
  return build(19, {},
               {{1, "LEN", "Logical record length"},
                {2, "VER", "Version number"},
                {3, "CNT", "File content"},
                {4, "TOT", "Type of transaction"},
                {5, "DAT", "Date"},
                {6, "PRY", "Priority"},
                {7, "DAI", "Destination agency identifier"},
                {8, "ORI", "Originating agency identifier"},
                {9, "TCN", "Transaction control number"},
                {10, "TCR", "Transaction control reference"},
                {11, "NSR", "Native scanning resolution"},
                {12, "NTR", "Nominal transmitting resolution"},
                {13, "DOM", "Domain name"},
                {14, "GMT", "Greenwich mean time"},
                {15, "DCS", "Directory of character sets"},
                {16, "APS", "Application profile speci" "fications"},
                {17, "ANM", "Agency names"},
                {18, "GNS", "Geographic name set"}});
}

DictionaryPtr type2Dictionary() {
  // 16384 rows hold fields 1 to 16383. The range first numbers them all as user-defined, then the
  // named rows replace fields 1 to 74, 80, 83 and 85. Fields such as 75 or 81 keep their number as
  // Code: code(75) is "75", description(75) is "User-defined field", and findCode("75") finds row
  // 75 through its number.
  return build(
      16384, {{1, 16383, kUserDefined}},
      {{1, "LEN", "Logical record length"},
       {2, "IDC", "Image designation character"},
       {3, "SYS", "System information"},
       {4, "DAR", "Date of record"},
       {5, "DLU", "Date of last update"},
       {6, "SCT", "Send copy to"},
       {7, "CNO", "Case number"},
       {8, "SQN", "Sequence number"},
       {9, "MID", "Latent identifier"},
       {10, "CRN", "Criminal reference number"},
       {11, "ORN", "Other reference number"},
       {12, "MN1", "Miscellaneous identification number"},
       {13, "MN2", "Miscellaneous identification number"},
       {14, "MN3", "Miscellaneous identification number"},
       {15, "MN4", "Miscellaneous identification number"},
       {16, "MN5", "Miscellaneous identification number"},
       {17, "FNU", "Finger number"},
       {18, "FIB", "Fingerprint identification byte"},
       {19, "DPR", "Date fingerprinted"},
       {20, "TOF", "Time of fingerprinting"},
       {21, "RFP", "Reason fingerprinted"},
       {22, "POA", "Place of arrest"},
       {23, "OBU", "Owning bureau"},
       {24, "DON", "Date of notice"},
       {25, "SIM", "Station inputting latent"},
       {26, "QLM", "Quality measure"},
       {27, "CCP", "Coarse classification of patterns"},
       {28, "FCP", "Fine classification of patterns"},
       {29, "NLF", "Nominal file"},
       {30, "NAM", "Name"},
       {31, "MNA", "Maiden name"},
       {32, "ADD", "Address"},
       {33, "TRU", "True identity"},
       {34, "AKA", "Aliases"},
       {35, "DOB", "Date of birth"},
       {36, "DBR", "Date of birth range"},
       {37, "POB", "Place of birth"},
       {38, "NAT", "Nationality"},
       {39, "SEX", "Sex"},
       {40, "COL", "Color"},
       {41, "HGT", "Height"},
       {42, "BLD", "Build"},
       {43, "HAI", "Hair"},
       {44, "FAC", "Face"},
       {45, "LAN", "Languages spoken"},
       {46, "PHO", "Photograph number"},
       {47, "PSP", "Passport number"},
       {48, "MAR", "Marks etc"},
       {49, "OCC", "Occupation"},
       {50, "WNG", "Warning"},
       {51, "MDO", "Modus operandi"},
       {52, "GAC", "Geographical area of crime"},
       {53, "GSA", "Geographical search area"},
       {54, "OTY", "Offence type"},
       {55, "DOO", "Date of offence"},
       {56, "DOR", "Date of offence range"},
       {57, "DSR", "Date of offence search range"},
       {58, "TOO", "Time of offence"},
       {59, "TOR", "Time of offence range"},
       {60, "TSR", "Time of offence search range"},
       {61, "TLM", "Time limit"},
       {62, "ICP", "ICPO/GS"},
       {63, "INF", "Additional information"},
       {64, "RLS", "Respondents list"},
       {65, "COU", "Recipient countries"},
       {66, "RES", "Result"},
       {67, "ALF", "Alert flag"},
       {68, "TCF", "Target criminal flag"},
       {69, "IDF", "Identified flag"},
       {70, "MPF", "Latent priority flag"},
       {71, "TUF", "Tie up flag"},
       {72, "RNK", "Rank"},
       {73, "DSG", "Date signature"},
       {74, "ERM", "Status/Error message field"},
       {80, "BRT", "Broadcast request to"},
       {83, "FPR", "Finger present"},
       {85, "ARI", "Additional response information"}});
}

DictionaryPtr fingerprintBinary() {
  // Fields 1 to 8 of the binary fingerprint records. dictionaryFor shares this one object among
  // Types 3 to 6.
  return build(9, {},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "IMP", "Impression type"},
                {4, "FGP", "Finger position"},
                {5, "ISR", "Image scanning resolution"},
                {6, "HLL", "Horizontal line length"},
                {7, "VLL", "Vertical line length"},
                {8, "GCA", "Grayscale compression algorithm"}});
}

DictionaryPtr type7Dictionary() {
  // 10 rows, holding the header and fields 1 to 9 of the Type-7 record.
  return build(10, {},
               {{1, "LEN", "Logical Record Length"},
                {2, "IDC", "Image Designation Character"},
                {3, "IMT", "Image Type"},
                {4, "IMD", "Image Description"},
                {5, "PCN", "Pattern Classification"},
                {6, "IMR", "Image Capture Resolution"},
                {7, "HLL", "Horizontal Line Length"},
                {8, "VLL", "Vertical Line Length"},
                {9, "GCA", "Gray-scale Compression Algorithm"}});
}

DictionaryPtr type8Dictionary() {
  // 8 rows, holding the header and fields 1 to 7, with no range.
  return build(8, {},
               {{1, "LEN", "Logical Record Length"},
                {2, "IDC", "Image designation character"},
                {3, "SIG", "Signature type"},
                {4, "SRT", "Signature representation type"},
                {5, "ISR", "Image scanning resolution"},
                {6, "HLL", "Horizontal line length"},
                {7, "VLL", "Vertical line length"}});
}

// The empty rows give findCode("") a match. buildIndex tries row 0 (named, the header) and then
// the row after each named row. Row 13 is the first unset row, so findCode("") returns 13.
DictionaryPtr type9Dictionary() {
  // Rows 13-998 (vendor-defined fields) have neither Code nor Description.
  return build(999, {},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "IMP", "Impression type"},
                {4, "FMT", "Minutiae format"},
                {5, "OFR", "Originating fingerprint reading system"},
                {6, "FGP", "Finger position"},
                {7, "FPC", "Fingerprint pattern classification"},
                {8, "CRP", "Core position"},
                {9, "DLT", "Delta(s) position"},
                {10, "MIN", "Number of minutiae"},
                {11, "RDG", "Minutiae ridge count indicator"},
                {12, "MRC", "Minutiae and ridge count data"}});
}

DictionaryPtr type10Dictionary() {
  // Rows 0 to 998 exist. The ranges cover every field the named rows leave out, so no row is
  // empty, buildIndex records no empty Code, and findCode("") returns -1. A range given past the
  // last row would stop at 998 anyway, since setNumbered clamps `last` to rows - 1.
  return build(999, {{14, 19, kReserved}, {31, 39, kReserved}, {44, 199, kReserved}, {200, 998, kUserDefined}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "IMT", "Image type"},
                {4, "SRC", "Source agency / ORI"},
                {5, "PHD", "Photo date"},
                {6, "HLL", "Horizontal line length"},
                {7, "VLL", "Vertical line length"},
                {8, "SLC", "Scale units"},
                {9, "HPS", "Horizontal pixel scale"},
                {10, "VPS", "Vertical pixel scale"},
                {11, "CGA", "Compression algorithm"},
                {12, "CSP", "Colorspace"},
                {13, "SAP", "Subject acquisition profile"},
                {20, "POS", "Subject pose"},
                {21, "POA", "Pose offset angle"},
                {22, "PXS", "Photo description"},
                {23, "PAS", "Photo acquisition source"},
                {24, "SQS", "Subject quality score"},
                {25, "SPA", "Subject pose angles"},
                {26, "SXS", "Subject facial description"},
                {27, "SEC", "Subject eye color"},
                {28, "SHC", "Subject hair color"},
                {29, "FFP", "Facial feature points"},
                {30, "DMM", "Device monitoring mode"},
                {40, "SMT", "NCIC designation code"},
                {41, "SMS", "SMT size"},
                {42, "SMD", "MT descriptors"},
                {43, "COL", "Color"}});
}

DictionaryPtr type13Dictionary() {
  // Named fields 20 and 24 sit in the gaps between the reserved ranges, so setNumbered never
  // erases them. Rows 200 to 998 take their number as Code: code(250) is "250", with "User-defined
  // field" as its Description.
  return build(999, {{18, 19, kReserved}, {21, 23, kReserved}, {25, 199, kReserved}, {200, 998, kUserDefined}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "IMP", "Impression type"},
                {4, "SRC", "Source agency / ORI"},
                {5, "LCD", "Latent capture date"},
                {6, "HLL", "Horizontal line length"},
                {7, "VLL", "Vertical line length"},
                {8, "SLC", "Scale units"},
                {9, "HPS", "Horizontal pixel scale"},
                {10, "VPS", "Vertical pixel scale"},
                {11, "CGA", "Compression algorithm"},
                {12, "BPX", "Bits per pixel"},
                {13, "FGP", "Finger / Palm position"},
                {14, "SPD", "Search position descriptors"},
                {15, "PPC", "Print position coordinates"},
                {16, "SHPS", "Scanned horizontal pixel scale"},
                {17, "SVPS", "Scanned vertical pixel scale"},
                {20, "COM", "Comment"},
                {24, "LQM", "Latent quality metric"}});
}

DictionaryPtr type14Dictionary() {
  // The range {19, 19} reserves the single field 19, between the named fields 18 and 20.
  return build(999, {{19, 19, kReserved}, {26, 29, kReserved}, {31, 199, kReserved}, {200, 998, kUserDefined}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "IMP", "Impression type"},
                {4, "SRC", "Source agency"},
                {5, "TCD", "Tenprint capture date"},
                {6, "HLL", "Horizontal line length"},
                {7, "VLL", "Vertical line length"},
                {8, "SLC", "Scale units"},
                {9, "HPS", "Horizontal pixel scale"},
                {10, "VPS", "Vertical pixel scale"},
                {11, "CGA", "Compression algorithm"},
                {12, "BPX", "Bits per pixel"},
                {13, "FGP", "Finger position"},
                {14, "PPD", "Print position descriptors"},
                {15, "PPC", "Print position coordinates"},
                {16, "SHPS", "Scanned horizontal pixel scale"},
                {17, "SVPS", "Scanned vertical pixel scale"},
                {18, "AMP", "Amputated or bandaged"},
                {20, "COM", "Comment"},
                {21, "SEG", "Finger segment position(s)"},
                {22, "NQM", "NIST quality metric"},
                {23, "SQM", "Segmentation quality metric"},
                {24, "FQM", "Fingerprint quality metric"},
                {25, "ASEG", "Alternate finger segment position(s)"},
                {30, "DMM", "Device monitoring mode"}});
}

DictionaryPtr type15Dictionary() {
  // The six ranges leave gaps at fields 1 to 13, 16, 17, 20, 24 and 30, which are exactly the rows
  // the named entries fill.
  return build(999,
               {{14, 15, kReserved}, {18, 19, kReserved}, {21, 23, kReserved}, {25, 29, kReserved},
                {31, 199, kReserved}, {200, 998, kUserDefined}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "IMP", "Impression type"},
                {4, "SRC", "Source agency/ORI"},
                {5, "PCD", "Palmprint capture date"},
                {6, "HLL", "Horizontal line length"},
                {7, "VLL", "Vertical line length"},
                {8, "SLC", "Scale units"},
                {9, "HPS", "Horizontal pixel scale"},
                {10, "VPS", "Vertical pixel scale"},
                {11, "CGA", "Compression algorithm"},
                {12, "BPX", "Bits per pixel"},
                {13, "PLP", "Palmprint position"},
                {16, "SHPS", "Scanned horizontal pixel scale"},
                {17, "SVPS", "Scanned vertical pixel scale"},
                {20, "COM", "Comment"},
                {24, "PQM", "Palmprint quality metric"},
                {30, "DMM", "Device monitoring mode"}});
}

DictionaryPtr type16Dictionary() {
  // The same row plan as Type 15, with the Type-16 Codes and Descriptions in the same rows.
  return build(999,
               {{14, 15, kReserved}, {18, 19, kReserved}, {21, 23, kReserved}, {25, 29, kReserved},
                {31, 199, kReserved}, {200, 998, kUserDefined}},
               {{1, "LEN", "Logical Record Length"},
                {2, "IDC", "Image Designation Character"},
                {3, "UDI", "User-Defined Image"},
                {4, "SRC", "Source Agency / ORI"},
                {5, "UTD", "User-Defined Testing Date"},
                {6, "HLL", "Horizontal Line Length"},
                {7, "VLL", "Vertical Line Length"},
                {8, "SLC", "Scale Units"},
                {9, "HPS", "Horizontal Pixel Scale"},
                {10, "VPS", "Vertical Pixel Scale"},
                {11, "CGA", "Compression Algorithm"},
                {12, "BPX", "Bits Per Pixel"},
                {13, "CSP", "Color Space"},
                {16, "SHPS", "Scanned Horizontal Pixel Scale"},
                {17, "SVPS", "Scanned Vertical Pixel Scale"},
                {20, "COM", "Comment"},
                {24, "UQS", "User-Defined Testing Image Quality Score"},
                {30, "DMM", "Device Monitoring Mode"}});
}

DictionaryPtr type17Dictionary() {
  // Fields 200 to 998 use their own text, "User-Defined Fields", instead of kUserDefined. As a
  // result, description(200) differs from the user-defined rows of the other types.
  return build(999, {{27, 29, kReserved}, {31, 199, kReserved}, {200, 998, "User-Defined Fields"}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {3, "FID", "Feature identifier"},
                {4, "SRC", "Source agency/ORI"},
                {5, "ICD", "Iris capture date"},
                {6, "HLL", "Horizontal Line Length"},
                {7, "VLL", "Vertical line length"},
                {8, "SLC", "Scale units"},
                {9, "HPS", "Horizontal pixel scale"},
                {10, "VPS", "Vertical pixel scale"},
                {11, "CGA", "Compression algorithm"},
                {12, "BPX", "Bits per pixel"},
                {13, "CSP", "Color space"},
                {14, "RAE", "Rotation angle of eye"},
                {15, "RAU", "Rotation uncertainty"},
                {16, "IPC", "Image property code"},
                {17, "DUI", "Device unique identifier"},
                {18, "GUI", "Global unique identifier"},
                {19, "MMS", "Make/Model/Serial number"},
                {20, "ECL", "Eye color"},
                {21, "COM", "Comment"},
                {22, "SHPS", "Scanned horizontal pixel scale"},
                {23, "SVPS", "Scanned vertical pixel scale"},
                {24, "IQS", "Image quality score"},
                {25, "ALS", "Acquisition lighting spectrum"},
                {26, "IRD", "Iris diameter"},
                {30, "DMM", "Device monitoring mode"}});
}

// Row 3 falls in no range and has no named entry, so code(3) and description(3) are empty.
// findCode("") therefore returns 3, the first row after the named row 2.
DictionaryPtr type99Dictionary() {
  // Row 3 has neither Code nor Description.
  return build(999, {{6, 99, kReserved}, {105, 199, kReserved}, {200, 998, kUserDefined}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Image designation character"},
                {4, "SRC", "Source agency / ORI"},
                {5, "BCD", "Biometric creation date"},
                {100, "HDV", "CBEFF header version"},
                {101, "BTY", "Biometric type"},
                {102, "BDQ", "Biometric data quality"},
                {103, "BFO", "BDB format owner"},
                {104, "BFT", "BDB format type"}});
}

// clang-format on

// Records of the types without a layout: every tagged record starts with
// its LEN and IDC; the other fields go by their numbers.
DictionaryPtr genericDictionary() {
  // 1000 rows, so field 999 exists here, unlike in the 999-row types. Fields 3 to 999 get their
  // number as Code and an empty Description: code(7) is "7" while description(7) is "".
  return build(1000, {{3, 999, ""}},
               {{1, "LEN", "Logical record length"},
                {2, "IDC", "Information designation character"}});
}

}  // namespace

// Returns the dictionary of record type `type`. It is built once, on the first call, and shared by
// every record of that type.
const DictionaryPtr& dictionaryFor(int type) {
  // A function-local static is initialized exactly once. C++ makes concurrent first calls wait for
  // that single initialization.
  static const std::array<DictionaryPtr, 100> dictionaries = [] {
    std::array<DictionaryPtr, 100> d{};
    d[1] = type1Dictionary();
    d[2] = type2Dictionary();
    // One object serves Types 3 to 6, so their dictionary pointers compare equal.
    const auto fingerprint = fingerprintBinary();
    for (int t = 3; t <= 6; ++t) d[static_cast<std::size_t>(t)] = fingerprint;
    d[7] = type7Dictionary();
    d[8] = type8Dictionary();
    d[9] = type9Dictionary();
    d[10] = type10Dictionary();
    d[13] = type13Dictionary();
    d[14] = type14Dictionary();
    d[15] = type15Dictionary();
    d[16] = type16Dictionary();
    d[17] = type17Dictionary();
    d[99] = type99Dictionary();
    const auto generic = genericDictionary();
    // The loop starts at 2, so slot 0 stays null. Slots already filled are kept, which leaves the
    // generic dictionary in slots 11, 12 and 18 to 98.
    for (std::size_t t = 2; t < d.size(); ++t)
      if (!d[t]) d[t] = generic;
    return d;
  }();
  // A type outside 0 to 99 gets a reference to this null pointer, and type 0 gets the null slot 0.
  // Callers must check for null before use.
  static const DictionaryPtr none;
  // The returned reference stays valid for the whole process, since both statics live that long.
  return type >= 0 && type < 100 ? dictionaries[static_cast<std::size_t>(type)] : none;
}

}  // namespace trelvo::layout
