#include "programming_session.h"
#include "targetops.h"

void programming_session::finish()
{
    const std::string& letters = opts.post_actions;
    const auto has = [&](char c) { return letters.find(c) != std::string::npos; };

    out << "Executing post-session actions: ";
    int32_t method = 0;
    int32_t run_flag = 0;
    if (has('s'))
    {
        method |= MSP430_RESET_PUC;
        out << "soft reset, ";
    }
    if (has('h'))
    {
        method |= MSP430_RESET_RST;
        out << "hard reset, ";
    }
    if (has('v'))
    {
        method |= MSP430_RESET_VCC;
        out << "power cycle, ";
    }
    if (has('r'))
    {
        run_flag = 1;
        out << "run device";
    }
    if (method == 0 && run_flag == 0)
    {
        // Nothing asked for: the chip and the connection stay as they are.
        out << "none\n" << std::flush;
        return;
    }
    out << "\n" << std::flush;

    const TargetOps& ops = GetTargetOps();
    if (secured)
    {
        // Every reset ends by taking JTAG again, which the blown fuse now
        // refuses: the chip starts afresh when it is next powered up.
        out << "The chip is secured: its reset and run are left to the next power-up.\n" << std::flush;
        if (ops.Close(0) != 0)
            report_error("Cannot close the JTAG connection", true);
        out << "JTAG connection closed.\n" << std::flush;
        return;
    }
    // A reset needs a method: running without one is the library's run
    // operation (free run, probe let go), where the library has it.
    const int32_t status = method == 0 && ops.Run != nullptr ? ops.Run(MSP430_RUN_FREE, 1)
                                                             : ops.Reset(method, run_flag, run_flag);
    if (status != 0)
        report_error("Cannot configure the device", true);
    stop_point();
    if (ops.Close(0) != 0)
        report_error("Cannot close the JTAG connection", true);
    out << "JTAG connection closed.\n" << std::flush;
}
