#include "bsl_family.h"

#include <cctype>
#include <string>

#include "asciicase.h"

namespace msp430sim {

namespace {

// The part number after "MSP430" and its letters: MSP430FR2433 -> "2433".
std::string part_number(const std::string& model)
{
    const std::string upper = ToUpperAscii(model);
    size_t i = upper.rfind("MSP430", 0) == 0 ? 6 : 0;
    while (i < upper.size() && std::isalpha(static_cast<unsigned char>(upper[i])))
        ++i;
    return upper.substr(i);
}

}  // namespace

bsl_model boot_loader_model(const chip_layout& layout)
{
    bsl_model model;
    const std::string number = part_number(layout.model);
    if (layout.fram)
    {
        model.kind = bsl_kind::fram;
        model.version = {0x00, 0x08, 0x30, 0x70};  // TI, FRAM API, eUSCI UART
        if (number.rfind('5', 0) == 0 || number.rfind('6', 0) == 0)
            model.mass_erase_reply = false;  // FR5xx/FR6xx: erases code only, resets without a word
        else if (number.rfind('4', 0) == 0 || number.rfind("20", 0) == 0 || number.rfind("21", 0) == 0)
            model.mass_erase_command = false;  // FR4xx, FR20xx, FR21xx
        else
            model.mass_erase_info = true;  // FR23xx..FR26xx: answer, and erase information memory too
        return model;
    }
    if (layout.descriptor)
    {
        model.kind = bsl_kind::flash5xx;
        model.version = {0x00, 0x07, 0x08, 0x04};  // TI, interpreter 7, flash API 8, Timer_A UART
        return model;
    }
    model.kind = bsl_kind::rom;
    model.rom_version = number.rfind('2', 0) == 0 ? 0x0212 : 0x0161;
    return model;
}

}  // namespace msp430sim
