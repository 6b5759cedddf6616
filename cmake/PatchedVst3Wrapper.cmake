# JUCE's VST 3 wrapper, mended. Every plug-in compiles a copy of the wrapper and of the
# juce_VST3Common.h it includes, each with its patches from cmake/patches applied in order
# (each patch says in its header what it mends); configuring fails if a patch no longer
# applies to the installed JUCE.

find_program(ORVO_PATCH_PROGRAM patch REQUIRED)

set(orvo_wrapper_dir ${PROJECT_BINARY_DIR}/juce_vst3_wrapper)
file(MAKE_DIRECTORY ${orvo_wrapper_dir})

# orvo_patched_copy(<original> <copy> <patch>...): the original with the patches applied, at
# <copy>; only a changed result touches the copy, so a new configure rebuilds no wrapper.
function(orvo_patched_copy original copy)
    set(patches)
    foreach(name IN LISTS ARGN)
        list(APPEND patches ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/${name})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${original} ${patches})
    file(COPY_FILE ${original} ${copy}.new)
    foreach(patch IN LISTS patches)
        # The originals keep their CRLF line ends; --binary matches them byte for byte.
        execute_process(
            COMMAND ${ORVO_PATCH_PROGRAM} --binary --fuzz=0 --forward --batch
                    --no-backup-if-mismatch --reject-file=- ${copy}.new ${patch}
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE ${copy}.new ${copy})
            message(FATAL_ERROR "${patch} does not apply to ${original} (after the patches before it):\n${output}")
        endif()
    endforeach()
    file(COPY_FILE ${copy}.new ${copy} ONLY_IF_DIFFERENT)
    file(REMOVE ${copy}.new)
endfunction()

# The wrapper includes the header as "juce_VST3Common.h", which finds the copy beside it.
orvo_patched_copy(${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h
                  ${orvo_wrapper_dir}/juce_VST3Common.h
                  juce-vst3-common-mapping.patch
                  juce-vst3-common-parts.patch)
set(orvo_wrapper_copy ${orvo_wrapper_dir}/juce_audio_plugin_client_VST3.cpp)
orvo_patched_copy(${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
                  ${orvo_wrapper_copy}
                  juce-vst3-state-trailer.patch
                  juce-vst3-state-stream.patch
                  juce-vst3-setup-rate.patch
                  juce-vst3-process-parts.patch
                  juce-vst3-finite-values.patch)

# Swap the source in JUCE's VST 3 client target, which every juce_add_plugin VST3 target links.
set(orvo_wrapper_entry ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)
get_target_property(orvo_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND orvo_vst3_sources ${orvo_wrapper_entry} orvo_entry_index)
if(orvo_entry_index EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 no longer compiles ${orvo_wrapper_entry}")
endif()
list(REMOVE_AT orvo_vst3_sources ${orvo_entry_index})
list(APPEND orvo_vst3_sources ${orvo_wrapper_copy})
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${orvo_vst3_sources}")
# The copy's own includes ("../utility/...") resolve from the original's directory.
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE ${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3)
