#pragma once
// The vendor's library the tests compare with. Where none was built, the
// tests that need it skip and say so; in CI (CI=true) they fail instead.

#include <cstdlib>
#include <cstring>
#include <string>

inline std::string VendorLibraryPath()
{
    return VENDOR_LIBRARY;
}

#define REQUIRE_VENDOR_LIBRARY()                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (VendorLibraryPath().empty() || !std::filesystem::exists(VendorLibraryPath()))                           \
        {                                                                                                    \
            const char* pszCi = std::getenv("CI");                                                           \
            if (pszCi != nullptr && std::strcmp(pszCi, "true") == 0)                                         \
                FAIL() << "CI=true, but the vendor's library was not built (ZELKON_VENDOR_LIBRARY)";         \
            GTEST_SKIP() << "SKIPPED: the vendor's library was not built (ZELKON_VENDOR_LIBRARY)";           \
        }                                                                                                    \
    } while (false)
