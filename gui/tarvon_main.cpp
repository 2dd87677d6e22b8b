#include <iostream>

#include "libraryselection.h"
#include "tarvon.h"

int main(int argc, char** argv)
{
    if (CTarvonCommandLine::FromArguments(argc, argv).PrintHelpOrVersion(std::cout))
        return 0;
    // A station's setting that says nothing it was meant to is named at once.
    ReportTargetSettingProblems(std::cerr, "Tarvon");
    CTarvonApp app(argc, argv);
    app.InitInstance();
    return app.ExitCode();
}
