# Windows x64 build (cross-compiled with MinGW-w64, see cmake/mingw-w64-x86_64.cmake).
# Included after OrvoJuce.cmake and OrvoTargets.cmake when WIN32.

if(NOT MINGW)
    message(FATAL_ERROR "The Windows build is set up for MinGW-w64 GCC only")
endif()

# GoogleTest and the benchmark are host tools; the Windows modules have their own test
# program (tests/windows), run under Wine.
set(ORVO_BUILD_TESTS OFF)
set(ORVO_BUILD_BENCHMARK OFF)

# Self-contained modules: the C and C++ runtimes and winpthread are linked in, so a module
# imports only Windows system libraries.
add_link_options(-static -static-libgcc -static-libstdc++)

# Debian's JUCE has no bundled zlib, libpng or libjpeg. zlib comes from the MinGW sysroot;
# libpng and libjpeg are static builds in ORVO_MINGW_PREFIX (scripts/setup-windows.sh).
find_library(ORVO_MINGW_ZLIB NAMES libz.a REQUIRED)
find_library(ORVO_MINGW_PNG NAMES libpng16.a libpng.a REQUIRED)
find_library(ORVO_MINGW_JPEG NAMES libjpeg.a REQUIRED)
find_path(ORVO_MINGW_PNG_INCLUDE png.h REQUIRED)
find_path(ORVO_MINGW_JPEG_INCLUDE NAMES jpeglib.h jpegint.h REQUIRED)

# JUCE's config links a bare `z`, which would pick the import library of zlib1.dll.
get_target_property(orvo_core_libs juce_core INTERFACE_LINK_LIBRARIES)
list(TRANSFORM orvo_core_libs REPLACE "^z$" "${ORVO_MINGW_ZLIB}")
set_target_properties(juce_core PROPERTIES INTERFACE_LINK_LIBRARIES "${orvo_core_libs}")

foreach(lib IN ITEMS orvo_juce orvo_juce_host)
    target_include_directories(${lib} SYSTEM PRIVATE
        ${CMAKE_CURRENT_LIST_DIR}/windows/include
        ${ORVO_MINGW_PNG_INCLUDE}
        ${ORVO_MINGW_JPEG_INCLUDE})
    target_compile_definitions(${lib} PRIVATE
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)
    target_link_libraries(${lib} PUBLIC ${ORVO_MINGW_PNG} ${ORVO_MINGW_JPEG} ${ORVO_MINGW_ZLIB})
endforeach()

# Nothing in the Windows build hosts plug-ins.
set_target_properties(orvo_juce_host PROPERTIES EXCLUDE_FROM_ALL TRUE)

set(ORVO_WINDOWS_FILES ${CMAKE_CURRENT_LIST_DIR}/windows)

# orvo_windows_plugin(<Name> <x.y.z>): the module's version resource and its exports.
function(orvo_windows_plugin name file_version)
    if(NOT file_version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "${name}: FILE_VERSION must be x.y.z, got '${file_version}'")
    endif()
    set(ORVO_RC_NAME ${name})
    set(ORVO_RC_VERSION ${file_version})
    set(ORVO_RC_VERSION_LIST "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
    set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    configure_file(${ORVO_WINDOWS_FILES}/VersionInfo.rc.in ${rc_file} @ONLY)
    target_sources(${name}_VST3 PRIVATE ${rc_file})
    # The module exports exactly the three VST 3 entry points.
    target_sources(${name}_VST3 PRIVATE ${ORVO_WINDOWS_FILES}/vst3-exports.def)
endfunction()
