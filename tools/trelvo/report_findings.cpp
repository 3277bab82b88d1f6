#include "report_findings.h"

namespace trelvo_cli {

std::vector<ReportFinding> validatorFindings() { return {}; }

}  // namespace trelvo_cli
