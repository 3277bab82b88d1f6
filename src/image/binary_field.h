// The bytes of a record's image field, as they stand in the file buffer.
#pragma once

#include "model/nist_file.h"

namespace trelvo {

// The address of the image bytes of the record of `type` and `idc` (for a
// minutiae record: of its finger image), remembered for the next call; null
// when there is none. A failed lookup reports its message on every call.
unsigned char* binaryField(NistFile& f, int type, int idc);
int binaryFieldSize(NistFile& f, int type, int idc);

}  // namespace trelvo
