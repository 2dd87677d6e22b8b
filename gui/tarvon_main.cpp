#include "tarvon.h"

int main(int argc, char** argv)
{
    CTarvonApp app(argc, argv);
    app.InitInstance();
    return 0;
}
