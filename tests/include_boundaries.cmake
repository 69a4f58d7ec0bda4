# Fails when a source includes across a boundary between the library's layers:
# document/ rests on nothing above it (the host model's C header aside), utf/
# on document/ alone, model/ and materials/ stand side by side, resources/
# below ui/, the core reaches the host model only through its C header, and
# the preview draws documents alone: nothing of the host model, the tools or
# the dialog.
# Run as: cmake -DSOURCE_DIR=<source tree> -P include_boundaries.cmake

# Every quoted include of the sources under FOLDERS, as "file: included" entries.
function(quoted_includes out folders)
  set(found "")
  foreach(folder ${folders})
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(source ${sources})
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
      file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        list(APPEND found "${name}: ${included}")
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

quoted_includes(from_document "document")
list(FILTER from_document EXCLUDE REGEX ": (document/[^/]+|host/ms_model\\.h)$")

quoted_includes(from_utf "utf")
list(FILTER from_utf EXCLUDE REGEX ": (document|utf)/[^/]+$")

quoted_includes(from_model "model")
list(FILTER from_model INCLUDE REGEX ": materials/")

quoted_includes(from_materials "materials")
list(FILTER from_materials INCLUDE REGEX ": model/")

quoted_includes(from_resources "resources")
list(FILTER from_resources INCLUDE REGEX ": ui/")

quoted_includes(from_preview "preview")
list(FILTER from_preview INCLUDE REGEX ": (host|tools|resources|ui|plugin|cli)/")

quoted_includes(from_core "document;utf;model;materials;files;tools;resources;ui;plugin;preview")
list(FILTER from_core INCLUDE REGEX ": host/")
list(FILTER from_core EXCLUDE REGEX ": host/ms_model\\.h$")

set(faults ${from_document} ${from_utf} ${from_model} ${from_materials} ${from_resources} ${from_preview} ${from_core})
if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "includes across a layer boundary:\n  ${listed}")
endif()
