#pragma once
// The window title while the simulated probe and chip are the target, as in
// every test that does not name another library.

#include <QString>

inline QString SimTitle(const QString& strTitle)
{
    return strTitle + " (simulated probe)";
}
