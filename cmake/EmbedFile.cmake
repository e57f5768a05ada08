# Compiles files into a library as byte arrays: ostx_embed_file(target file symbol) adds a
# source defining `extern const unsigned char symbol[]` and `extern const size_t symbol_size`
# (declare both in a header of your own). The file may be made by a custom command; the array
# is written again whenever it changes.
set(OSTX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFileWrite.cmake")

function(ostx_embed_file target file symbol)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embed-${symbol}.cpp")
    add_custom_command(OUTPUT "${out}"
                       COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out}
                               -DSYMBOL=${symbol} -P "${OSTX_EMBED_SCRIPT}"
                       DEPENDS "${file}" "${OSTX_EMBED_SCRIPT}"
                       COMMENT "Embedding ${symbol}" VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    # The generated file stands alone: it is never batched with the library's own sources.
    set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
