// The render path of the image records (CreateHBITMAPfromRecordBinaryField).
#pragma once

#include "frame/nist_file.h"

namespace trelvo {

// Decodes the picture of every record of an image record type (3-8, 10,
// 13-17, 99) into the record's image_bitmap, at 24 bits per pixel, and sets
// the type's images_decoded flag. Messages of unknown or unsupported
// compression values are reported; decoder failures leave the picture empty.
void DecodeRecordImages(NistFile& f, int type);

}  // namespace trelvo
