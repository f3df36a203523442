# Third-party packages, all from Debian 12. Each is wrapped so that targets link one name.

find_package(wxWidgets 3.1 REQUIRED COMPONENTS net xml base)
# CMake's FindwxWidgets gives variables only: wrap them in one interface target.
if(NOT TARGET veskapi_wx)
  add_library(veskapi_wx INTERFACE)
  target_include_directories(veskapi_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(veskapi_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(veskapi_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(veskapi_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()

find_package(log4cxx 1.0 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
# The platform's HTTP client (CRL and OCSP).
find_package(CURL REQUIRED)
# Its name lookups (c-ares, MIT): asynchronous, so that each ends with its call's deadline.
pkg_check_modules(CARES REQUIRED IMPORTED_TARGET libcares)
# The XML reader checks documents with expat (the parser under wxXmlDocument) before loading them.
find_package(EXPAT REQUIRED)
# The card layer drives PKCS#11 modules directly; only the standard's header is needed (the module
# itself is loaded at run time).
find_package(PkgConfig REQUIRED)
pkg_check_modules(P11KIT REQUIRED IMPORTED_TARGET p11-kit-1)
if(NOT TARGET veskapi_pkcs11_headers)
  add_library(veskapi_pkcs11_headers INTERFACE)
  target_include_directories(veskapi_pkcs11_headers SYSTEM INTERFACE ${P11KIT_INCLUDE_DIRS})
endif()
# The PDF family reads and writes documents with PoDoFo 0.9.8; its pkg-config file has no version.
pkg_check_modules(PODOFO REQUIRED IMPORTED_TARGET libpodofo)
# Visible signatures draw text in every script: fonts found through fontconfig, lines laid out by
# the bidirectional algorithm (FriBidi, LGPL), shaped and cut to subsets by HarfBuzz (MIT).
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
# Lines are broken where the Unicode line breaking algorithm allows, a word too long for its line
# between grapheme clusters: both by ICU's break iterators.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
# The TIFF family reads the signature tag with libtiff; the image conversion of the PDF
# utilities reads TIFF through it too, and PNG through libpng.
find_package(TIFF REQUIRED)
find_package(PNG REQUIRED)
# Images become Flate streams of the converted PDF through zlib itself, and the PDF reader
# inflates the many small Flate streams of a document with one zlib state of its own.
find_package(ZLIB REQUIRED)
# The De-Mail family reads message structure with gmime 3 (LGPL).
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
