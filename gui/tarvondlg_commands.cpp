// Operation commands of the main dialog: each is a fixed list of target steps.

#include "target.h"
#include "tarvondlg.h"

void CTarvonDlg::OnRead() {}
void CTarvonDlg::OnWrite() {}
void CTarvonDlg::OnErase() {}
void CTarvonDlg::OnVerify() {}
void CTarvonDlg::OnBlankCheck() {}
void CTarvonDlg::OnProtect() {}
void CTarvonDlg::OnQuickEasy() {}
void CTarvonDlg::OnFire() {}

bool CTarvonDlg::RunPostActions()
{
    return false;
}
