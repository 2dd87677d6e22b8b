// What debugger clients get beyond a flash programmer: run and stop, the CPU
// registers, and the breakpoint unit. The simulated CPU executes nothing,
// so these calls only move the chip between running and halted and keep
// the registers a client reads and writes.

#include <gtest/gtest.h>

#include "chip_state.h"
#include "msp430_values.h"
#include "probe_session.h"
#include "sim_test_support.h"

namespace {

using namespace msp430sim;

class Debugger : public testing::Test
{
protected:
    void SetUp() override
    {
        m_chip = new_chip(simtest::Layout("MSP430G2553", 0xC000, 0x4000, 0x1000, 0x100));
        m_chip.code[0x3FFE] = 0x34;  // reset vector 0xC234
        m_chip.code[0x3FFF] = 0xC2;
        int32_t version = 0;
        ASSERT_EQ(m_probe.initialize(m_chip, "USB", &version), 0);
        ASSERT_EQ(m_probe.vcc(m_chip, 3000), 0);
        ASSERT_EQ(m_probe.open_device(m_chip, "DEVICE_UNKNOWN", "", 0, 0, 0), 0);
    }

    bool Running()
    {
        int32_t state = -1, cycles = -1;
        EXPECT_EQ(m_probe.state(m_chip, &state, 0, &cycles), 0);
        EXPECT_EQ(cycles, 0);
        return state == MSP430_STATE_RUNNING;
    }

    chip_state m_chip;
    probe_session m_probe;
};

TEST_F(Debugger, OpeningTheDeviceHaltsItAtTheResetVector)
{
    EXPECT_FALSE(m_chip.cpu_running);
    int32_t registers[16];
    std::fill(std::begin(registers), std::end(registers), -7);
    ASSERT_EQ(m_probe.registers(m_chip, registers, 0xFFFF, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(registers[kPc], 0xC234);
    EXPECT_EQ(registers[kSp], 0x0400);  // the top of RAM
    EXPECT_EQ(registers[kSr], 0);
}

struct RunCase
{
    int32_t mode;
    int32_t error;  // 0: accepted
    bool running;   // afterwards
};

class Run : public Debugger, public testing::WithParamInterface<RunCase>
{
};

TEST_P(Run, ModesAsDebuggersUseThem)
{
    const RunCase& c = GetParam();
    EXPECT_EQ(m_probe.run(m_chip, c.mode, 0), c.error == 0 ? 0 : kFailure);
    if (c.error != 0)
    {
        EXPECT_EQ(m_probe.last_error(), c.error);
    }
    EXPECT_EQ(m_chip.cpu_running, c.running);
    EXPECT_EQ(Running(), c.running);
}

INSTANTIATE_TEST_SUITE_P(Cases, Run,
                         testing::Values(RunCase{1, 0, true},   // free run
                                         RunCase{2, 0, false},  // one step, and stopped again
                                         RunCase{3, 0, true},   // until a breakpoint, which never comes
                                         RunCase{0, 0, false},  // modes it does not know: nothing
                                         RunCase{4, 0, false}));

TEST_F(Debugger, StopHaltsARunningCpuAndDeviceAccessDoesToo)
{
    ASSERT_EQ(m_probe.run(m_chip, 1, 1), 0);
    EXPECT_TRUE(Running());
    int32_t state = -1, cycles = -1;
    ASSERT_EQ(m_probe.state(m_chip, &state, 1, &cycles), 0);
    EXPECT_EQ(state, MSP430_STATE_STOPPED);
    EXPECT_FALSE(m_chip.cpu_running);

    char buffer[2];
    ASSERT_EQ(m_probe.run(m_chip, 1, 1), 0);
    ASSERT_EQ(m_probe.memory(m_chip, 0xC000, buffer, 2, MSP430_MEMORY_READ), 0);
    EXPECT_FALSE(m_chip.cpu_running);

    ASSERT_EQ(m_probe.reset(m_chip, MSP430_RESET_RST, 1, 1), 0);
    EXPECT_TRUE(m_chip.cpu_running);
    // Running while running is refused.
    EXPECT_NE(m_probe.run(m_chip, 1, 1), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_ALREADY_RUNNING);
    ASSERT_EQ(m_probe.reset(m_chip, MSP430_RESET_RST, 0, 0), 0);  // neither released nor executing: halted
    EXPECT_FALSE(m_chip.cpu_running);
    ASSERT_EQ(m_probe.reset(m_chip, MSP430_RESET_RST, 1, 0), 0);  // executing with JTAG kept
    EXPECT_TRUE(m_chip.cpu_running);

    EXPECT_NE(m_probe.state(m_chip, nullptr, 0, &cycles), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
}

TEST_F(Debugger, RegistersNamedByTheMaskAreWrittenAndReadBack)
{
    int32_t written[16] = {};
    for (int i = 0; i < 16; ++i)
        written[i] = 0x1000 + i;
    written[5] = 0x123456;  // wider than the 20-bit registers
    ASSERT_EQ(m_probe.registers(m_chip, written, 0x0021, MSP430_MEMORY_WRITE), 0);  // PC and R5 only
    int32_t read[16];
    std::fill(std::begin(read), std::end(read), -1);
    ASSERT_EQ(m_probe.registers(m_chip, read, 0x0031, MSP430_MEMORY_READ), 0);  // PC, R4, R5
    EXPECT_EQ(read[kPc], 0x1000);
    EXPECT_EQ(read[4], 0);
    EXPECT_EQ(read[5], 0x23456);
    EXPECT_EQ(read[1], -1);  // not in the mask: untouched
    EXPECT_EQ(m_chip.registers[kSp], 0x0400);

    // A reset brings the reset state back.
    ASSERT_EQ(m_probe.reset(m_chip, MSP430_RESET_PUC, 0, 0), 0);
    ASSERT_EQ(m_probe.registers(m_chip, read, 0xFFFF, MSP430_MEMORY_READ), 0);
    EXPECT_EQ(read[kPc], 0xC234);
    EXPECT_EQ(read[5], 0);

    for (auto [mask, rw] : {std::pair{0x10000, 1}, {-1, 1}, {0xFFFF, 2}})
    {
        EXPECT_NE(m_probe.registers(m_chip, read, mask, rw), 0) << mask << "," << rw;
        EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
    }
}

TEST_F(Debugger, BreakpointsGetHandlesButAreNeverHit)
{
    ASSERT_EQ(m_probe.eem_init(m_chip), 0);
    char parameters[64] = {};
    uint16_t first = 0, second = 0;
    ASSERT_EQ(m_probe.eem_set_breakpoint(m_chip, &first, parameters), 0);
    ASSERT_EQ(m_probe.eem_set_breakpoint(m_chip, &second, parameters), 0);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    uint16_t again = first;  // changing a breakpoint keeps its handle
    ASSERT_EQ(m_probe.eem_set_breakpoint(m_chip, &again, parameters), 0);
    EXPECT_EQ(again, first);
    ASSERT_EQ(m_probe.run(m_chip, 3, 0), 0);
    EXPECT_TRUE(Running());
    EXPECT_NE(m_probe.eem_set_breakpoint(m_chip, nullptr, parameters), 0);
    EXPECT_EQ(m_probe.last_error(), MSP430_ERR_PARAMETER);
}

}  // namespace
