# Delay-loaded imports for the system DLLs (see dll_search.cpp): the loader resolves a static import before
# any of our code runs, beside the executable first for a DLL that is not a known DLL (and under Wine also
# for the DLLs that its own known DLLs import); a delay-loaded one is loaded at its first call, after the
# entry point has limited the search to System32.
#
# tessaly_delay_load_system_dlls(<target> <import library>...) makes a delay-import library for each
# named mingw-w64 import library (libversion.a -> VERSION.dll; a library of several API sets gives each its
# own) and puts a library of the same name ahead of the toolchain's in the target's library search, so that
# every -lversion of the target and of its dependencies (Qt, libcurl, the platform layer) links the
# delay-loaded form. Members of an import library that are code of their own (ws2_32's getaddrinfo
# fall-backs, shell32's CLSIDs) are carried over. The link must then start at TessalyWinMainCRTStartup or TessalyMainCRTStartup.
function(tessaly_delay_load_system_dlls target)
  get_filename_component(binutils_dir ${CMAKE_NM} DIRECTORY)
  string(REGEX REPLACE "nm(\\.exe)?$" "dlltool" dlltool_guess ${CMAKE_NM})
  string(REGEX REPLACE "nm(\\.exe)?$" "ar" ar_guess ${CMAKE_NM})
  find_program(TESSALY_DLLTOOL NAMES ${dlltool_guess} dlltool HINTS ${binutils_dir} REQUIRED)
  find_program(TESSALY_AR NAMES ${ar_guess} ${CMAKE_AR} ar HINTS ${binutils_dir} REQUIRED)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-delayload)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN LISTS ARGN)
    find_library(TESSALY_IMPORT_LIBRARY_${name} NAMES ${name} REQUIRED)
    set(import_library ${TESSALY_IMPORT_LIBRARY_${name}})
    execute_process(COMMAND ${CMAKE_NM} -A --defined-only ${import_library}
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${TESSALY_AR} t ${import_library}
                    OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" members "${members}")

    # An exported function X has its thunk and __imp_X in one member; data imports cannot be delay-loaded.
    string(REGEX MATCHALL "[^\n:]+:[0-9a-fA-F]+ [A-Za-z] __imp_[^\n]+" imports "${symbols}")
    set(import_members "")
    set(exports ";")
    foreach(line IN LISTS imports)
      string(REGEX MATCH "^([^:]+):[0-9a-fA-F]+ [A-Za-z] __imp_(.+)$" _ "${line}")
      list(APPEND import_members ${CMAKE_MATCH_1})
      string(APPEND exports "${CMAKE_MATCH_1}:${CMAKE_MATCH_2};")
    endforeach()
    # The import descriptors' head and tail members.
    string(REGEX MATCHALL "[^\n:]+:[0-9a-fA-F]+ [A-Za-z] [^\n]*(_head_|_iname)[^\n]*" descriptors "${symbols}")
    foreach(line IN LISTS descriptors)
      string(REGEX MATCH "^([^:]+):" _ "${line}")
      list(APPEND import_members ${CMAKE_MATCH_1})
    endforeach()

    # The DLL of each export: the library's one DLL, or the one its member is named after ("libapi-ms-win-
    # core-winrt-l1-1-0s00001.o", as dlltool names them) where the library has several.
    execute_process(COMMAND ${TESSALY_DLLTOOL} --identify ${import_library}
                    OUTPUT_VARIABLE dlls OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" dlls "${dlls}")
    list(LENGTH dlls dll_count)
    string(REGEX MATCHALL "[^\n:]+:[0-9a-fA-F]+ T [^\n]+" functions "${symbols}")
    set(def_files "")
    foreach(line IN LISTS functions)
      string(REGEX MATCH "^([^:]+):[0-9a-fA-F]+ T (.+)$" _ "${line}")
      set(member ${CMAKE_MATCH_1})
      set(function ${CMAKE_MATCH_2})
      string(FIND "${exports}" ";${member}:${function};" found)
      if(found EQUAL -1)
        continue()
      endif()
      if(dll_count EQUAL 1)
        set(dll ${dlls})
      elseif(member MATCHES "^lib(.+)s[0-9]+\\.o$")
        set(dll ${CMAKE_MATCH_1}.dll)
      else()
        message(FATAL_ERROR "${import_library}: no DLL for ${function} (member ${member})")
      endif()
      string(MAKE_C_IDENTIFIER ${dll} def_name)
      if(NOT def_name IN_LIST def_files)
        list(APPEND def_files ${def_name})
        set(def_${def_name}_dll ${dll})
        set(def_${def_name}_exports "")
      endif()
      string(APPEND def_${def_name}_exports "  ${function}\n")
    endforeach()

    set(parts "")
    foreach(def_name IN LISTS def_files)
      file(WRITE ${dir}/${def_name}.def "LIBRARY ${def_${def_name}_dll}\nEXPORTS\n${def_${def_name}_exports}")
      # A fixed prefix for the library's member and symbol names: dlltool's default holds its process id,
      # which changes the order of the import tables from one build to the next.
      execute_process(COMMAND ${TESSALY_DLLTOOL} --input-def ${dir}/${def_name}.def --dllname ${def_${def_name}_dll}
                              --output-delaylib ${dir}/${def_name}.a --temp-prefix ${def_name}
                      WORKING_DIRECTORY ${dir} COMMAND_ERROR_IS_FATAL ANY)
      list(APPEND parts ${def_name}.a)
    endforeach()
    # The import library's name stands for the delay-import parts and the members of its own code: a linker
    # script, which GNU ld takes in place of a library.
    list(REMOVE_DUPLICATES import_members)
    set(own_members ${members})
    if(import_members)
      list(REMOVE_ITEM own_members ${import_members})
    endif()
    if(own_members)
      set(work ${dir}/${name}.own)
      file(MAKE_DIRECTORY ${work})
      execute_process(COMMAND ${TESSALY_AR} x ${import_library} ${own_members} WORKING_DIRECTORY ${work}
                      COMMAND_ERROR_IS_FATAL ANY)
      list(TRANSFORM own_members PREPEND ${work}/)
      execute_process(COMMAND ${TESSALY_AR} rcs ${dir}/${name}_own.a ${own_members} COMMAND_ERROR_IS_FATAL ANY)
      list(APPEND parts ${name}_own.a)
    endif()
    list(TRANSFORM parts PREPEND "\"")
    list(TRANSFORM parts APPEND "\"")
    list(JOIN parts " " parts)
    file(WRITE ${dir}/lib${name}.a "INPUT(${parts})\n")
  endforeach()
  # ld sorts the import tables' sections by name and then by the path of their file: the libraries are
  # named relative to the build folder, where Ninja links, so that the folder does not change the order
  # (the absolute path after it serves generators that link elsewhere). The linker scripts name them
  # bare, for ld to find them in this search path.
  file(RELATIVE_PATH relative_dir ${CMAKE_BINARY_DIR} ${dir})
  target_link_options(${target} PRIVATE -L${relative_dir} -L${dir})
endfunction()
