#include "hexfile.h"

int CHexFile::ReadBinary(std::string, unsigned char*, unsigned char*, int*, int*) { return 0; }
int CHexFile::WriteBinary(std::string, const unsigned char*, const unsigned char*) { return 0; }
