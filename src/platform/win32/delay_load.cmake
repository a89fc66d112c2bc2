# Delay-loaded imports for the system DLLs that are not known DLLs (see dll_search.cpp): the loader
# resolves a static import before any of our code runs, beside the executable first; a delay-loaded
# one is loaded at its first call, after the entry point has limited the search to System32.
#
# tessaly_delay_load_system_dlls(<target> <import library>...) makes a delay-import library for each
# named mingw-w64 import library (libversion.a -> VERSION.dll) and puts them ahead of the toolchain's in
# the target's library search, so that every -lversion of the target and of its dependencies (Qt,
# libcurl, the platform layer) links the delay-loaded form. The link must then start at
# TessalyWinMainCRTStartup or TessalyMainCRTStartup (dll_search.cpp).
function(tessaly_delay_load_system_dlls target)
  get_filename_component(binutils_dir ${CMAKE_NM} DIRECTORY)
  string(REGEX REPLACE "nm(\\.exe)?$" "dlltool" dlltool_guess ${CMAKE_NM})
  find_program(TESSALY_DLLTOOL NAMES ${dlltool_guess} dlltool HINTS ${binutils_dir} REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-delayload)
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN LISTS ARGN)
    find_library(TESSALY_IMPORT_LIBRARY_${name} NAMES ${name} REQUIRED)
    set(import_library ${TESSALY_IMPORT_LIBRARY_${name}})
    execute_process(COMMAND ${TESSALY_DLLTOOL} --identify-strict --identify ${import_library}
                    OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    # The functions the import library exports ("T name"); data imports cannot be delay-loaded.
    execute_process(COMMAND ${CMAKE_NM} ${import_library} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_@]*" exports "${symbols}")
    list(TRANSFORM exports REPLACE "^[0-9a-fA-F]+ T " "  ")
    list(REMOVE_DUPLICATES exports)
    list(JOIN exports "\n" exports)
    file(WRITE ${dir}/${name}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${TESSALY_DLLTOOL} --input-def ${dir}/${name}.def --dllname ${dll}
                            --output-delaylib ${dir}/lib${name}.a
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  target_link_options(${target} PRIVATE -L${dir})
endfunction()
