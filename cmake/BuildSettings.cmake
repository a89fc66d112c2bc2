# The product's addresses, analytics keys and setup identifier are build settings; they reach the
# code only through the generated header build_settings.h.
set(TESSALY_PRODUCT_URL "https://www.tessaly.app" CACHE STRING "Product web site root (https, no trailing slash)")
set(TESSALY_COMPANY_URL "https://www.vornhal.com" CACHE STRING "Vendor web site root (https, no trailing slash)")
set(TESSALY_SERVICE_URL "https://service.vornhal.com" CACHE STRING "Vendor service server root (action processor, remote API)")
set(TESSALY_GA4_HOST "https://www.google-analytics.com" CACHE STRING "GA4 collection host (scheme and host)")
set(TESSALY_GA4_MEASUREMENT_ID "G-TS4QM8K2VX" CACHE STRING "GA4 measurement identifier")
set(TESSALY_GA4_API_SECRET "Wq7tLzDkNe2sXa9HbMu4Pc" CACHE STRING "GA4 Measurement Protocol API secret")
set(TESSALY_INNO_SETUP_APP_ID "{6E1F3A52-9B4C-4D7E-A8F0-2C5B7D9E1A34}" CACHE STRING "Product setup application identifier")
set(TESSALY_SUPPORT_EMAIL "support@vornhal.com" CACHE STRING "Vendor support e-mail address")
set(TESSALY_PROGRAM_ID "com.vornhal.tessaly" CACHE STRING "Product identifier in reverse-domain form")
option(TESSALY_ALLOW_HTTP_LINKS "Accept plain http download links (demo and tests; releases keep https only)" OFF)
# The end-to-end fault tests shorten the road's retry countdown and the transfers' low-speed limit through
# environment variables, and the accessibility test, which runs as root, opens the policy pages in a
# stand-in browser (TESSALY_TEST_NOT_ELEVATED=1); builds without this setting have no such code.
option(TESSALY_TEST_TIMINGS "Test builds: TESSALY_TEST_RETRY_SECONDS and TESSALY_TEST_LOW_SPEED_SECONDS shorten the road's waits, TESSALY_TEST_NOT_ELEVATED=1 opens web pages as root" OFF)
set(TESSALY_REGISTRY_ROOT "/var/lib/tessaly/registry" CACHE STRING "POSIX only: folder that stands in for the machine-wide registry")
# Empty: no online ads are fetched and only the built-in pictures rotate.
set(TESSALY_ADS_URL "" CACHE STRING "Online ad server address with its query (\"?\" and a field); empty for none")
set(TESSALY_ADS_COUNT "3" CACHE STRING "How many online ads to fetch at start-up")
# An update link comes from the command line, which anyone can write: it must name one of these hosts.
# By default the hosts of the vendor's web site and service server.
string(REGEX REPLACE "^[a-zA-Z]+://([^/:]+).*$" "\\1" tessaly_company_host "${TESSALY_COMPANY_URL}")
string(REGEX REPLACE "^[a-zA-Z]+://([^/:]+).*$" "\\1" tessaly_service_host "${TESSALY_SERVICE_URL}")
set(TESSALY_DOWNLOAD_HOSTS "" CACHE STRING "The vendor's download hosts that update links may name, separated by \";\" (empty: the hosts of TESSALY_COMPANY_URL and TESSALY_SERVICE_URL)")
set(TESSALY_DOWNLOAD_HOSTS_EFFECTIVE "${TESSALY_DOWNLOAD_HOSTS}")
if(TESSALY_DOWNLOAD_HOSTS_EFFECTIVE STREQUAL "")
  set(TESSALY_DOWNLOAD_HOSTS_EFFECTIVE "${tessaly_company_host};${tessaly_service_host}")
endif()
# A setup program is a few hundred MiB: a server that sends more is not sending one.
set(TESSALY_MAX_DOWNLOAD_SIZE "4294967296" CACHE STRING "Largest setup program download in bytes")
# The downloaded setup program runs elevated: on Windows it must carry an Authenticode signature whose
# signing certificate allows code signing and whose whole subject is this distinguished name
# ("CN=Name, O=Organisation\, Inc., C=DE": every attribute of the subject, in any order; see
# src/platform/platform.h). Empty turns the check off, which only the demo build (plain http links
# allowed) may do. Linux has no code signatures: its builds never check.
set(TESSALY_SETUP_PUBLISHER "CN=Vornhal, O=Vornhal" CACHE STRING "Setup program's signer: the signing certificate's whole subject as a distinguished name (\"CN=Name, O=Organisation, C=DE\"); empty: no check (demo only)")
if(WIN32 AND TESSALY_SETUP_PUBLISHER STREQUAL "" AND NOT TESSALY_ALLOW_HTTP_LINKS)
  message(FATAL_ERROR "An empty TESSALY_SETUP_PUBLISHER runs downloaded setup programs unchecked; only the demo build (TESSALY_ALLOW_HTTP_LINKS=ON) may do that")
endif()
if(WIN32)
  # A C string in the header: the name's escaping backslashes and its quotes must reach the code as typed.
  string(REPLACE "\\" "\\\\" TESSALY_SETUP_PUBLISHER_CHECKED "${TESSALY_SETUP_PUBLISHER}")
  string(REPLACE "\"" "\\\"" TESSALY_SETUP_PUBLISHER_CHECKED "${TESSALY_SETUP_PUBLISHER_CHECKED}")
else()
  set(TESSALY_SETUP_PUBLISHER_CHECKED "")
  if(NOT TESSALY_SETUP_PUBLISHER STREQUAL "")
    message(STATUS "TESSALY_SETUP_PUBLISHER: no code signatures on this system; the setup program is not checked")
  endif()
endif()

set(TESSALY_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(TESSALY_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(TESSALY_VERSION_RELEASE ${PROJECT_VERSION_PATCH})
set(TESSALY_VERSION_BUILD ${PROJECT_VERSION_TWEAK})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(tessaly_settings INTERFACE)
target_include_directories(tessaly_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
