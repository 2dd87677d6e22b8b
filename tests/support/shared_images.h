#pragma once
// The real-world images of ../shared/images. Where the folder is missing,
// the tests that read it skip and say so; in CI (CI=true) they fail instead,
// so that a CI run never passes without them.

#include <cstdlib>
#include <cstring>

inline bool SharedImagesRequired()
{
    const char* pszCi = std::getenv("CI");
    return pszCi != nullptr && std::strcmp(pszCi, "true") == 0;
}

// For Google Test bodies: ends the test unless the image at path exists.
#define REQUIRE_SHARED_IMAGE(path)                                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (!std::filesystem::exists(path))                                                                  \
        {                                                                                                    \
            if (SharedImagesRequired())                                                                      \
                FAIL() << "CI=true, but the shared image is missing: " << (path);                            \
            GTEST_SKIP() << "SKIPPED: the shared images are not present: " << (path);                        \
        }                                                                                                    \
    } while (false)
