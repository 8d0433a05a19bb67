# Unity builds: a target's sources compiled in batches of about
# VANTOREL_UNITY_BATCH files, so the project headers every unit includes are
# parsed, and their inline code instantiated and optimised, once per batch
# instead of once per file.
#
# A batch holds files of one module folder (as core/LAYERS and
# python/src/LAYERS list them) in path order, so every batch object belongs to
# one module and the link-level layer check can read it. A folder is cut into
# batches of equal size rather than full ones and a remainder, so no batch lags
# at the end of a two-core build.
#
# A file with compile options, definitions or include directories of its own
# stays out of every batch (CMake's rule); so does one marked
# SKIP_UNITY_BUILD_INCLUSION.
option(VANTOREL_UNITY "Compile the library and the extension in batches of files" ON)
set(VANTOREL_UNITY_BATCH 10 CACHE STRING "Files per unity batch")

function(vantorel_unity_batches target root)
  if(NOT VANTOREL_UNITY)
    return()
  endif()
  set(batch ${VANTOREL_UNITY_BATCH})
  set(folders "")
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH rel ${root} ${file})
    get_filename_component(folder "${rel}" DIRECTORY)
    if(folder STREQUAL "")
      set(folder "top")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND files_${key} ${file})
    list(APPEND folders ${key})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key IN LISTS folders)
    list(SORT files_${key})
    list(LENGTH files_${key} n)
    math(EXPR parts "(${n} + ${batch} - 1) / ${batch}")
    set(i 0)
    foreach(file IN LISTS files_${key})
      math(EXPR part "${i} * ${parts} / ${n}")
      set_source_files_properties(${file} PROPERTIES UNITY_GROUP "${key}_${part}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
