/*
 * Converts each validator finding on the loaded file into a ReportFinding, naming its severity and
 * putting the subfield and item, when set, before its message.
 */
#include "report_findings.h"

#include "checking.h"

namespace trelvo_cli {

std::vector<ReportFinding> validatorFindings() {
  namespace v = trelvo::validate;
  std::vector<ReportFinding> out;
  for (const v::Finding& f : checkLoadedFile().findings) {
    ReportFinding r;
    r.rule = f.rule;
    r.severity = v::severityName(f.severity);
    r.type = f.record_type;
    r.idc = f.record_type == 1 ? -1 : f.idc;
    r.field = f.field;
    r.message = f.expected;
    if (f.subfield > 0) {
      // For subfield 2, item 3 this gives "Subfield 2, item 3: " before the expected text; with
      // item 0 the item part is left out.
      r.message = "Subfield " + std::to_string(f.subfield) +
                  (f.item > 0 ? ", item " + std::to_string(f.item) : "") + ": " + r.message;
    }
    if (!f.value.empty()) r.message += " Found \"" + f.value + "\".";
    out.push_back(r);
  }
  return out;
}

}  // namespace trelvo_cli
