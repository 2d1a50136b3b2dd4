# GoogleTest for the cross tree, built from the sources Debian's libgtest-dev
# installs (the installed libraries are for the build machine). The tests are
# run under wine from the native tree (tests/windows), so the cross tree never
# runs a test program: discovery is left to test time, which never comes here.
set(TVMEX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TVMEX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# The win32 thread model of mingw's GCC 12 has no std::mutex and
# std::condition_variable, of which GoogleTest builds its Notification; ours
# uses a Windows event instead.
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/gtest_win32_notification.h>")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
