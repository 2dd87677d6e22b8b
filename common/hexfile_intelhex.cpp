#include "hexfile.h"

int CHexFile::ReadIntelHex(std::string, unsigned char*, unsigned char*, int*, int*) { return 0; }
int CHexFile::WriteIntelHex(std::string, const unsigned char*, const unsigned char*) { return 0; }
