// The main of every test program (setrix_link_test_main, cmake/SetrixTesting.cmake): GoogleTest's
// own start and run, and a listing (--gtest_list_tests) that ends with a line of its own.
//
// A program killed from outside under Wine (the out-of-memory killer, an emulator that died) can
// end with 0 having printed only part of its listing, and CTest would keep that part as the
// program's tests. The last line says the listing is whole; the test runs require it
// (wine_run_checked, scripts/wine-env). CMake's listing parser takes it for a suite with no
// test, so it names no test of its own.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Spelled the same in scripts/wine-env (setrix_listing_end).
constexpr char kListingEnd[] = "(end of the listing)";

}  // namespace

int main(int argc, char** argv) {
    std::printf("Running main() from %s\n", __FILE__);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && GTEST_FLAG_GET(list_tests)) {
        std::printf("%s\n", kListingEnd);
        std::fflush(stdout);
    }
    return result;
}
