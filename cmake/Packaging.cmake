# What `cmake --install` puts under the prefix, and the package CPack makes
# of it (bash scripts/package.sh makes both packages).
#
# Linux: the lzx tool, the static libraries with their public headers, a
# CMake package config (find_package(lzx CONFIG) gives lzx::codec, the
# decoder; lzx::encoder, the packer; lzx::archive, the reader;
# lzx::writer; lzx::salvage, for damaged archives; and lzx::ready, the
# stdio and malloc tables) and a pkg-config file; packed as
# lzx-VERSION-linux-ARCH.tar.gz and lzx_VERSION_ARCH.deb.
#
# 32-bit Windows: what a player user needs and nothing else, the plug-in
# module and lzx.exe, stripped, with README.txt and LICENSE.txt in Windows
# line ends so that Notepad shows them as lines; packed as
# tovrin-lzx-VERSION-win32.zip.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CPACK_PACKAGE_VENDOR "the Tovrin LZX plugin authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

if(WIN32)
  set(_player_files "${CMAKE_BINARY_DIR}/player-package")
  configure_file(cmake/README-win32.txt.in "${_player_files}/README.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE "${_player_files}/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)

  # The import library is of no use to the player, which loads by name:
  # it goes to a component that the package leaves out.
  install(TARGETS tovrin_lzx
    RUNTIME DESTINATION . COMPONENT player
    ARCHIVE DESTINATION lib COMPONENT import_library EXCLUDE_FROM_ALL)
  if(TARGET lzx_tool)
    install(TARGETS lzx_tool RUNTIME DESTINATION . COMPONENT player)
  endif()
  install(FILES "${_player_files}/README.txt" "${_player_files}/LICENSE.txt"
    DESTINATION . COMPONENT player)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME tovrin-lzx)
  set(CPACK_PACKAGE_FILE_NAME "tovrin-lzx-${PROJECT_VERSION}-win32")
else()
  set(_lzx_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/lzx")
  set(_lzx_include_dir "${CMAKE_INSTALL_INCLUDEDIR}/lzx")

  set(_lzx_libraries lzx_codec lzx_encoder lzx_archive lzx_writer lzx_salvage lzx_ready)

  # Position-independent, so that the static libraries also link into
  # someone's shared object (a player's plug-in, a language binding), not
  # only into programs. Their symbols are hidden: they stay out of that
  # shared object's exports, and the compiler reaches the decoder's tables
  # directly instead of through the global offset table, which cost the
  # decoding loop 8% more instructions (callgrind, lzx test on 12 MB of
  # text and code: 63.8 against 59.1 million; hidden, the same 59.1 as a
  # build that is not position-independent).
  set_target_properties(${_lzx_libraries} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  # Each library names its public headers (PUBLIC_HEADER) where it is
  # defined; the headers it keeps to itself are not installed.
  install(TARGETS ${_lzx_libraries} EXPORT lzxTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${_lzx_include_dir}
    INCLUDES DESTINATION ${_lzx_include_dir})
  install(EXPORT lzxTargets NAMESPACE lzx:: DESTINATION ${_lzx_cmake_dir})

  configure_package_config_file(cmake/lzxConfig.cmake.in
    "${CMAKE_BINARY_DIR}/lzxConfig.cmake" INSTALL_DESTINATION ${_lzx_cmake_dir})
  write_basic_package_version_file("${CMAKE_BINARY_DIR}/lzxConfigVersion.cmake"
    COMPATIBILITY SameMinorVersion)
  install(FILES "${CMAKE_BINARY_DIR}/lzxConfig.cmake" "${CMAKE_BINARY_DIR}/lzxConfigVersion.cmake"
    DESTINATION ${_lzx_cmake_dir})

  # pkg-config takes the prefix from the .pc file's own place, so that an
  # unpacked tarball works wherever it lands.
  string(REGEX REPLACE "[^/]+" ".." LZX_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  configure_file(cmake/lzx.pc.in "${CMAKE_BINARY_DIR}/lzx.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/lzx.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  # The tool with its manual page and its bash completion, which bash
  # loads on demand from this folder when the command is first completed.
  if(TARGET lzx_tool)
    configure_file(tools/lzx/lzx.1.in "${CMAKE_BINARY_DIR}/lzx.1" @ONLY)
    install(TARGETS lzx_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES "${CMAKE_BINARY_DIR}/lzx.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES tools/lzx/lzx.bash-completion
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME lzx)
  endif()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lzx)

  # The same tree as a tarball to unpack anywhere, and as a Debian package
  # (lzx_VERSION_ARCH.deb) that installs it under /usr.
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_NAME lzx)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _arch)
  set(CPACK_PACKAGE_FILE_NAME "lzx-${PROJECT_VERSION}-linux-${_arch}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list, test, extract and create LZX archives")
  set(CPACK_PACKAGE_DESCRIPTION "The lzx tool reads and writes LZX archives, the archives of the
Amiga, and recovers what damaged ones still hold. With it come the LZX
libraries (reader, writer, decoder, packer, salvage) as static libraries
with C headers, found by CMake's find_package(lzx) or by pkg-config.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_VENDOR}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
