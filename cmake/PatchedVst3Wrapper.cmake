# JUCE's VST 3 wrapper reads the length of the private data it appends to every state block
# and trusts it. Every plug-in compiles a copy of the wrapper with cmake/patches applied;
# configuring fails if the patch no longer applies to the installed JUCE.

find_program(ORVO_PATCH_PROGRAM patch REQUIRED)

set(orvo_wrapper_original ${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)
set(orvo_wrapper_patch ${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-state-trailer.patch)
set(orvo_wrapper_dir ${PROJECT_BINARY_DIR}/juce_vst3_wrapper)
set(orvo_wrapper_copy ${orvo_wrapper_dir}/juce_audio_plugin_client_VST3.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${orvo_wrapper_original} ${orvo_wrapper_patch})

# The original file keeps its CRLF line ends; --binary matches them byte for byte.
file(MAKE_DIRECTORY ${orvo_wrapper_dir})
execute_process(
    COMMAND ${ORVO_PATCH_PROGRAM} --binary --fuzz=0 --forward --batch --silent
            --no-backup-if-mismatch --reject-file=- --output=${orvo_wrapper_copy}.new
            ${orvo_wrapper_original} ${orvo_wrapper_patch}
    RESULT_VARIABLE orvo_patch_result
    OUTPUT_VARIABLE orvo_patch_output
    ERROR_VARIABLE orvo_patch_output)
if(NOT orvo_patch_result EQUAL 0)
    file(REMOVE ${orvo_wrapper_copy}.new ${orvo_wrapper_copy})
    message(FATAL_ERROR "${orvo_wrapper_patch} does not apply to ${orvo_wrapper_original}:\n${orvo_patch_output}")
endif()
# Only a changed result touches the copy, so a new configure rebuilds no wrapper.
file(COPY_FILE ${orvo_wrapper_copy}.new ${orvo_wrapper_copy} ONLY_IF_DIFFERENT)
file(REMOVE ${orvo_wrapper_copy}.new)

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
