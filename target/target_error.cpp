#include "target_error.h"

TargetError TakeTargetError(const TargetOps& ops)
{
    TargetError error;
    error.nNumber = ops.Error_Number();
    const char* pszText = ops.Error_String(error.nNumber);
    error.strText = pszText ? pszText : "";
    return error;
}

bool SwitchVerificationOn(const TargetOps& ops, TargetError& error)
{
    if (ops.Configure(MSP430_CONFIGURE_VERIFICATION, 1) == 0)
        return true;
    error = TakeTargetError(ops);
    return error.nNumber == MSP430_ERR_PARAMETER;
}

BlankCheckResult CheckBlank(const TargetOps& ops, int32_t nAddress, int32_t nLength, TargetError& error)
{
    if (ops.EraseCheck(nAddress, nLength) == 0)
        return BlankCheckResult::Blank;
    error = TakeTargetError(ops);
    return error.nNumber == MSP430_ERR_VERIFY ? BlankCheckResult::NotBlank : BlankCheckResult::Failed;
}
