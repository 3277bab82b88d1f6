/*
 * Gives the layout rows of tagged image records, empty where none.
 */
#include "model/records.h"

namespace trelvo {

const std::string& TaggedImageRecord::row(int number) const {
  static const std::string empty;
  return number == layout::kNoRow ? empty : table.value(number);
}

}  // namespace trelvo
