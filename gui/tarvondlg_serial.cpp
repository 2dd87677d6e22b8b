// Serialization and calibration fields of the main dialog.

#include "tarvondlg.h"

void CTarvonDlg::OnCalibrationEnable() {}
void CTarvonDlg::OnSerializationEnable() {}

bool CTarvonDlg::CheckRanges()
{
    return true;
}

bool CTarvonDlg::ApplyCalibrationAndSerial()
{
    return false;
}

void CTarvonDlg::AdvanceSerial() {}
