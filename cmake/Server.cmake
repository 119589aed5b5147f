# The maker's web server: the update check asks its "api" folder, the account page lies at its
# root. Release builds use the maker's https address; test and CI builds set a loopback one.
# A folder configured with the tests defaults to a loopback address where nothing answers, so
# that running them never reaches beyond this machine; release builds turn the tests off.
if(MERAXTOR_BUILD_TESTS)
    set(_meraxtorDefaultServerRoot "http://127.0.0.1:9")
else()
    set(_meraxtorDefaultServerRoot "https://www.norvanesela.com")
endif()
set(MERAXTOR_SERVER_ROOT "${_meraxtorDefaultServerRoot}" CACHE STRING
    "Root address of the maker's web server (https, or http on a loopback host for tests)")
message(STATUS "Update server: ${MERAXTOR_SERVER_ROOT}")

if(NOT MERAXTOR_SERVER_ROOT MATCHES "^https://[^/]+" AND NOT MERAXTOR_SERVER_ROOT MATCHES "^http://(127\\.[0-9.]+|localhost|\\[::1\\])(:[0-9]+)?(/.*)?$")
    message(FATAL_ERROR "MERAXTOR_SERVER_ROOT must be an https address, or plain http on a loopback host")
endif()

if(MERAXTOR_BUILD_TESTS AND NOT MERAXTOR_SERVER_ROOT MATCHES "^http://(127\\.|localhost|\\[::1\\])")
    message(WARNING "The tests are built with the server address ${MERAXTOR_SERVER_ROOT}; "
                    "test builds should set -DMERAXTOR_SERVER_ROOT=http://127.0.0.1:9")
endif()

# Only the one file that builds the addresses sees the setting, so changing it recompiles little.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/Source/UpdateCheck.cpp TARGET_DIRECTORY Meraxtor
             APPEND PROPERTY COMPILE_DEFINITIONS "MERAXTOR_SERVER_ROOT=\"${MERAXTOR_SERVER_ROOT}\"")
