# Precompiled headers: the third-party headers that nearly every unit of a target includes
# (wxWidgets and log4cxx through the library's public headers, OpenSSL in the platform, GoogleTest
# in the tests) are parsed once per target instead of once per unit. Each unit still includes what
# it uses; the precompiled set only makes that cheaper.
option(VESKAPI_PRECOMPILE_HEADERS "Precompile the third-party headers most units include" ON)

set(VESKAPI_PCH_STD <algorithm> <cstdint> <cstring> <functional> <map> <memory> <optional> <string>
  <utility> <vector>)
# Through include/veskapi/*.h: wxString, wxDateTime, wxList and the class loggers.
set(VESKAPI_PCH_LIBRARY ${VESKAPI_PCH_STD} <wx/string.h> <wx/datetime.h> <wx/object.h> <wx/list.h>
  <wx/arrstr.h> <log4cxx/logger.h>)
set(VESKAPI_PCH_PLATFORM ${VESKAPI_PCH_STD} <mutex> <openssl/evp.h> <openssl/x509.h> <openssl/x509v3.h>
  <openssl/err.h> <openssl/objects.h>)
set(VESKAPI_PCH_TESTS ${VESKAPI_PCH_LIBRARY} <gtest/gtest.h>)

# veskapi_precompile(target header...): the headers precompiled for the target's units.
function(veskapi_precompile target)
  if(VESKAPI_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# veskapi_precompile_reuse(target owner): the target's units use the owner's precompiled headers
# (both must be compiled with the same options, e.g. two test programs).
function(veskapi_precompile_reuse target owner)
  if(VESKAPI_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()
