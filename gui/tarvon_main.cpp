#include <iostream>

#include "tarvon.h"

int main(int argc, char** argv)
{
    if (CTarvonCommandLine::FromArguments(argc, argv).PrintHelpOrVersion(std::cout))
        return 0;
    CTarvonApp app(argc, argv);
    app.InitInstance();
    return app.ExitCode();
}
