#pragma once
// The values of the debug-interface library that our programs and our
// simulated probe pass and rely on: modes, types, method bits, supply states,
// error numbers, the chip's fixed addresses and the layout of the device
// record. Valid for both generations of the library; only the width of its
// integers differs.

enum
{
    // MSP430_Configure modes and values.
    MSP430_CONFIGURE_VERIFICATION = 0,  // (0, 1) verification on; today's library has no such mode
    MSP430_CONFIGURE_EMULATION = 1,
    MSP430_CONFIGURE_LOCKED_SEGMENT = 5,  // (5, 1) the locked information segment is writable, (5, 0) locked
    MSP430_CONFIGURE_INTERFACE = 8,       // (8, value) with one of the interface values below
    MSP430_CONFIGURE_RAM_PRESERVE = 10,
    MSP430_CONFIGURE_UNLOCK_BSL = 11,
    MSP430_CONFIGURE_INTERFACE_SPEED = 15,

    MSP430_INTERFACE_JTAG = 0,
    MSP430_INTERFACE_SPY_BI_WIRE = 1,
    MSP430_INTERFACE_JTAG_ON_SBW_CHIP = 2,  // what the programmers send for four-wire JTAG
    MSP430_INTERFACE_AUTOMATIC = 3,

    // MSP430_Erase types.
    MSP430_ERASE_SEGMENTS = 0,
    MSP430_ERASE_MAIN = 1,
    MSP430_ERASE_ALL = 2,  // main and information memory, not the protected area
    MSP430_ERASE_TOTAL = 3,

    // MSP430_Memory direction.
    MSP430_MEMORY_WRITE = 0,
    MSP430_MEMORY_READ = 1,

    // MSP430_Reset method bits.
    MSP430_RESET_PUC = 1,
    MSP430_RESET_RST = 2,
    MSP430_RESET_VCC = 4,
    MSP430_RESET_FORCE = 8,

    // MSP430_Run modes.
    MSP430_RUN_FREE = 1,
    MSP430_RUN_SINGLE_STEP = 2,
    MSP430_RUN_TO_BREAKPOINT = 3,

    // MSP430_State answers.
    MSP430_STATE_STOPPED = 0,
    MSP430_STATE_RUNNING = 1,

    // MSP430_GetExtVoltage states (also error numbers of the same meaning).
    MSP430_SUPPLY_NONE = 36,
    MSP430_SUPPLY_LOW = 37,
    MSP430_SUPPLY_OK = 38,
    MSP430_SUPPLY_HIGH = 39,

    // The target supply the programmers switch on (MSP430_VCC, millivolts)
    // when the target has none of its own.
    MSP430_PROGRAMMING_VCC = 3000,

    // Version words of MSP430_Initialize that are no version.
    MSP430_FIRMWARE_OUTDATED = -1,  // the probe's firmware must be updated
    MSP430_PROBE_IN_BOOTLOADER = -2,
    MSP430_FIRMWARE_MISMATCH = -3,  // likewise: the firmware does not match the library

    // MSP430_Error_Number answers.
    MSP430_ERR_NONE = 0,
    MSP430_ERR_INITIALIZE = 1,
    MSP430_ERR_PARAMETER = 3,
    MSP430_ERR_FIND_DEVICE = 4,
    MSP430_ERR_UNKNOWN_DEVICE = 5,  // OpenDevice found no chip it knows
    MSP430_ERR_READ_MEMORY = 6,
    MSP430_ERR_WRITE_MEMORY = 7,
    MSP430_ERR_VCC = 10,
    MSP430_ERR_RESET = 11,
    MSP430_ERR_ERASE = 14,
    MSP430_ERR_VERIFY = 28,
    MSP430_ERR_BLOW_FUSE = 29,
    MSP430_ERR_FUSE_BLOWN = 30,
    MSP430_ERR_NOT_SUPPORTED = 34,
    MSP430_ERR_COMMUNICATION = 35,
    MSP430_ERR_PROBE_BOOTLOADER = 56,
    MSP430_ERR_NO_PROBE = 57,
    MSP430_ERR_PROBE_IN_USE = 58,
    MSP430_ERR_ALREADY_RUNNING = 59,
    MSP430_ERR_BSL_LOCKED = 62,      // a write into the locked boot loader
    MSP430_ERR_WRONG_PASSWORD = 64,  // OpenDevice without the chip's JTAG password
    MSP430_ERR_INTERNAL = 68,
    MSP430_ERR_LEGACY_DEVICE = 88,  // OpenDevice found an old silicon revision the library refuses
    MSP430_ERR_UPDATE_MODULE = 75,  // FET_FwUpdate could not use its file
    MSP430_ERR_SPEED = 84,  // interface speed not supported
    MSP430_ERR_PARALLEL_PORT = 91,
    MSP430_ERR_WRONG_ARCHITECTURE = 92,
    MSP430_ERR_NO_DEVICE_DATABASE = 98,
    // Error_String's answer for a number it does not know: 99 from 3.15 on
    // (92 in 3.5, 91 in 3.4, which has no parallel-port error).
    MSP430_ERR_INVALID_NUMBER = 99,
    MSP430_ERR_INVALID_NUMBER_3_4 = 91,

    // Fixed facts of every MSP430 that the programs pass or rely on.
    MSP430_RESET_VECTOR_SIZE = 2,  // with MSP430_RESET_VECTOR: the address and length of a whole-memory erase
    MSP430_ERASED_BYTE = 0xFF,     // what erased flash reads

    // The device record that MSP430_GetFoundDevice copies (packed, little
    // endian, today's generation): byte offsets of its fields. 3.15 copies
    // 184 bytes, 3.5 copied 112; what lies beyond offset 74 is no client's
    // business.
    MSP430_DEVICE_RECORD_SIZE = 184,
    MSP430_DEVICE_RECORD_SIZE_3_5 = 112,
    MSP430_DEVICE_RECORD_MAGIC = 0xAA55,  // u16 at 0
    MSP430_DEVICE_ID = 2,                 // u16
    MSP430_DEVICE_NAME = 4,               // 32 bytes, zero-terminated
    MSP430_DEVICE_NAME_SIZE = 32,
    MSP430_DEVICE_MAIN_START = 36,  // u16 fields from here
    MSP430_DEVICE_INFO_START = 38,
    MSP430_DEVICE_RAM_END = 40,
    MSP430_DEVICE_BREAKPOINTS = 42,
    MSP430_DEVICE_EMULATION = 44,
    MSP430_DEVICE_CLOCK_CONTROL = 46,
    MSP430_DEVICE_LCD_START = 48,
    MSP430_DEVICE_LCD_END = 50,
    MSP430_DEVICE_VCC_MIN = 52,
    MSP430_DEVICE_VCC_MAX = 54,
    MSP430_DEVICE_TEST_VPP = 56,
    MSP430_DEVICE_RAM_START = 58,
    MSP430_DEVICE_RAM2_START = 60,
    MSP430_DEVICE_RAM2_END = 62,
    MSP430_DEVICE_INFO_END = 64,
    MSP430_DEVICE_MAIN_END = 66,   // u32 (8 bytes in the older generation)
    MSP430_DEVICE_BSL_START = 70,  // u16
    MSP430_DEVICE_BSL_END = 72,    // u16
};

// Fixed addresses of the MSP430 families. The first families (F1xx, F2xx,
// F4xx, G2xx) keep their boot loader below 0x1000 and their identification
// at the top of it; the families with a device descriptor have their
// information memory from 0x1800 on.
enum
{
    MSP430_RESET_VECTOR = 0xFFFE,  // u16, little endian: where the CPU starts after a reset

    MSP430_FIRST_FAMILIES_ID = 0x0FF0,  // 16 bytes of identification in the boot ROM
    MSP430_FIRST_FAMILIES_RAM = 0x0200,
    MSP430_FIRST_FAMILIES_BSL_START = 0x0C00,
    MSP430_FIRST_FAMILIES_BSL_END = 0x0FFF,

    MSP430_DESCRIPTOR_INFO_START = 0x1800,  // information memory from here on: a descriptor family
    MSP430_DESCRIPTOR = 0x1A00,             // the device descriptor
    MSP430_DESCRIPTOR_ID = 0x1A04,          // u16, little endian: its device id word
    MSP430_DESCRIPTOR_FAMILIES_RAM = 0x1C00,
    MSP430_DESCRIPTOR_FAMILIES_BSL_START = 0x1000,
    MSP430_DESCRIPTOR_FAMILIES_BSL_END = 0x17FF,
};
