// The checks of the file a NistFile holds (its current bytes, edits
// included): what the exported check function and the report build on.
#pragma once

#include "model/nist_file.h"
#include "validate/check.h"

namespace trelvo::validate {

// An empty report (edition 2011, no finding) when the NistFile holds no file.
Report checkFile(const NistFile& file, const Options& options = {});

}  // namespace trelvo::validate
