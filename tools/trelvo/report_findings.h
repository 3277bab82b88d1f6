// Findings shown by the report: at the top of the page (counted by severity)
// and beside the field each concerns, linked both ways.
#pragma once

#include <string>
#include <vector>

namespace trelvo_cli {

struct ReportFinding {
  std::string rule;      // identifier of the rule, e.g. "IMG-SIZE"
  std::string severity;  // "error" or "warning"
  int type = 0;          // record it concerns: type ...
  int idc = -1;          // ... and IDC as ReadIDCofRecord gives it (-1 for Type-1)
  int field = 0;         // field number, 0 for the record as a whole
  std::string message;   // one sentence, plain text
};

// The findings of the validator on the loaded file. None while the tool has
// no validator: the report then shows only its own image checks.
std::vector<ReportFinding> validatorFindings();

}  // namespace trelvo_cli
