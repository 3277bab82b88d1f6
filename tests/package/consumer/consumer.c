/* Loads a transaction and prints what it holds, through the installed header and library. */
#include <Trelvo.h>
#include <stdio.h>

int main(int argc, char** argv) {
  static const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 99};
  if (argc != 2) return 2;
  SetTrelvoErrorReportMode(0);
  if (ReadNISTFromFile(argv[1]) != 1) {
    fprintf(stderr, "%s\n", ReadTrelvoLastErrorMessage());
    return 1;
  }
  printf("version %s\n", ReadRecordTxtField(1, 0, 2, NULL));
  for (unsigned i = 0; i < sizeof types / sizeof types[0]; ++i)
    if (CheckIfRecordTypeExists(types[i])) printf("Type-%d: %d\n", types[i], types[i] == 1 ? 1 : ReadNumberOfRecords(types[i]));
  return 0;
}
