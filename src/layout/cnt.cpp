/*
 * Splits a CNT text into entries in one pass: digits accumulate, US ends the type text, RS ends
 * the IDC text and the entry.
 */
#include "layout/cnt.h"

#include "layout/layout.h"
#include "platform/text.h"

namespace trelvo::layout {

int CntEntry::type() const { return toIntOr(type_text, -1); }
int CntEntry::idc() const { return toIntOr(idc_text, 0); }

std::vector<CntEntry> readCnt(std::string_view cnt) {
  std::vector<CntEntry> entries;
  std::string accumulator;
  CntEntry entry;
  for (std::size_t i = 0; i < cnt.size(); ++i) {
    const char c = cnt[i];
    bool complete = false;
    if (c >= '0' && c <= '9') {
      accumulator += c;
    } else if (c == US) {
      entry.type_text = std::move(accumulator);
      accumulator.clear();
    } else if (c == RS) {
      entry.idc_text = std::move(accumulator);
      accumulator.clear();
      complete = true;
    }
    // A last character that is not a separator closes the pending entry: "1 US 2 RS 4 US 7" gives
    // (1, 2) and (4, 7).
    if (!complete && i + 1 == cnt.size() && c != US && c != RS) {
      entry.idc_text = std::move(accumulator);
      accumulator.clear();
      complete = true;
    }
    if (complete) {
      entries.push_back(std::move(entry));
      // Reset, so an entry without its own US keeps an empty type.
      entry = CntEntry{};
    }
  }
  return entries;
}

}  // namespace trelvo::layout
