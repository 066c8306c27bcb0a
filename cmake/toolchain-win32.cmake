# Cross build for 32-bit Windows: the shipping build (build/win32, configured without tests)
# and its test tree (build/win32-test, run under Wine's 32-bit half).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SETRIX_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
