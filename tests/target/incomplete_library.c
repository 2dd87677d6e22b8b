/* A library of today's generation with what a flash programmer needs but
   without a run operation; with OMIT_RESET or OMIT_IDENTIFY it is not good
   enough to drive a probe (OMIT_IDENTIFY also takes the pair that replaces
   identify). */
#include <stdio.h>

#include "msp430.h"

void MSP430_HIL_MEMAP(void) {}
int32_t MSP430_Initialize(char* port, int32_t* version) { (void)port; *version = 1; return 0; }
int32_t MSP430_FET_FwUpdate(char* f, MSP430_FwNotifyFunc c, int32_t h) { (void)f; (void)c; (void)h; return 0; }
int32_t MSP430_GetExtVoltage(int32_t* v, int32_t* s) { *v = 0; *s = 36; return 0; }
int32_t MSP430_GetCurVCCT(int32_t* v) { *v = 0; return 0; }
int32_t MSP430_VCC(int32_t v) { (void)v; return 0; }
int32_t MSP430_Configure(int32_t m, int32_t v) { (void)m; (void)v; return 0; }
#ifndef OMIT_IDENTIFY
int32_t MSP430_OpenDevice(char* d, char* p, int32_t l, int32_t c, int32_t s) { (void)d; (void)p; (void)l; (void)c; (void)s; return 0; }
/* The record of an MSP430G2553: the magic, the entry's name and its main memory. */
int32_t MSP430_GetFoundDevice(char* b, int32_t c)
{
    static const unsigned char record[70] = {[0] = 0x55, [1] = 0xAA, [4] = 'M', 'S', 'P', '4', '3', '0', 'G', '2', 'x', 'x', '3',
                                             [36] = 0x00, 0xC0, [66] = 0xFF, 0xFF};
    for (int32_t i = 0; i < c && i < (int32_t)sizeof record; ++i)
        b[i] = (char)record[i];
    return 0;
}
#endif
int32_t MSP430_Erase(int32_t t, int32_t a, int32_t l) { (void)t; (void)a; (void)l; return 0; }
int32_t MSP430_EraseCheck(int32_t a, int32_t l) { (void)a; (void)l; return 0; }
int32_t MSP430_Memory(int32_t a, char* b, int32_t c, int32_t r) { (void)a; (void)b; (void)c; (void)r; return 0; }
#ifndef OMIT_RESET
/* Says how it was called, for the programs' tests. */
int32_t MSP430_Reset(int32_t m, int32_t e, int32_t r) { printf("MSP430_Reset(%d, %d, %d)\n", m, e, r); fflush(stdout); return 0; }
#endif
int32_t MSP430_Secure(void) { return 0; }
int32_t MSP430_Close(int32_t v) { (void)v; return 0; }
int32_t MSP430_Error_Number(void) { return 0; }
const char* MSP430_Error_String(int32_t n) { (void)n; return "no error"; }
