# Installs the library, its headers, a CMake package (find_package(veskapiext) gives
# veskapiext::veskapiext) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS veskapiext veskapi_wx
  EXPORT veskapiextTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/veskapi DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/data)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/veskapiext)
endif()

install(EXPORT veskapiextTargets
  NAMESPACE veskapiext::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veskapiext)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veskapiextConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veskapiextConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veskapiext)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veskapiextConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veskapiextConfig.cmake ${PROJECT_BINARY_DIR}/veskapiextConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/veskapiext)

# wxWidgets ships no pkg-config file: carry its flags in ours, since the public headers use wx.
list(TRANSFORM wxWidgets_INCLUDE_DIRS PREPEND "-I" OUTPUT_VARIABLE _wx_inc)
list(TRANSFORM wxWidgets_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE _wx_def)
string(JOIN " " VESKAPI_PC_WX_CFLAGS ${_wx_inc} ${_wx_def} ${wxWidgets_CXX_FLAGS})
string(JOIN " " VESKAPI_PC_WX_LIBS ${wxWidgets_LIBRARIES})
# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH VESKAPI_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/veskapiext.pc.in ${PROJECT_BINARY_DIR}/veskapiext.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/veskapiext.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
