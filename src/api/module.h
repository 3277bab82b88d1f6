// The one module-wide file that the C interface implies: the library holds
// exactly one NIST file at a time. Only the exported functions (and tests
// that look behind them) reach it, through this accessor; everything else
// gets the file it works on as a parameter.
#pragma once

#include "model/nist_file.h"

namespace trelvo {

NistFile& moduleFile();

}  // namespace trelvo
