// One QApplication for the pane's test classes; each class runs in turn and
// any failure fails the executable.

#include "pane_fixture.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int nFailed = 0;
    nFailed += RunHexEditDataTests(argc, argv);
    nFailed += RunHexEditEditingTests(argc, argv);
    nFailed += RunAddressStaticTests(argc, argv);
    return nFailed == 0 ? 0 : 1;
}
