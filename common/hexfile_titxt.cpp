#include "hexfile.h"

int CHexFile::ReadTiTxt(std::string, unsigned char*, unsigned char*, int*, int*) { return 0; }
int CHexFile::WriteTiTxt(std::string, const unsigned char*, const unsigned char*) { return 0; }
